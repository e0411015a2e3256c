// Files dragged over a window on Windows: the shell tells a window that only takes dropped files
// (DragAcceptFiles) nothing until the drop. A drop target of OLE's sees the whole drag, and tells
// the window where the pointer is as the program's own DFN_DRAGOVER and DFN_DRAGLEAVE; the drop
// itself arrives as WM_DROPFILES, with the point it was dropped at, as the shell would send it.
#pragma once

#include "platform/windows/win.h"

namespace platform::win32 {

// From now until the window goes; false when OLE could not be set up for it (the window then still
// takes dropped files the shell's way, without the notifications).
bool WatchDraggedFiles(HWND window);
// Before the window goes.
void StopWatchingDraggedFiles(HWND window);

}  // namespace platform::win32
