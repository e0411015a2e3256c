// A wait for another program's lock on the archive, shown as long work is: the progress window
// with Cancel, once the wait has lasted the platform's ProgressDelay (half a second in the window),
// naming the file and whether that program is reading or changing it. Cancel ends the wait as if
// its time were up. A wait inside other work (the load of an archive) shows in that work's window,
// and that window's Cancel ends it.
#pragma once

#include "platform/win.h"

// Once, for the main window, before the first archive is opened.
void ShowLockWaitsIn(HWND window);
