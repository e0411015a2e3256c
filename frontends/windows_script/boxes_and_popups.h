// The system's message boxes and popup menus in front of the program's dialogs, answered from the
// script: a box's line once, then OK at once or the script's answer to Yes/No; a popup's line once,
// then the item the script picks, or Escape.
#pragma once

#include "platform/windows/win.h"

namespace frontends::windows_script {

// The message box in front of the program's dialogs, if one is up: a dialog of the thread that is
// none of the program's own.
HWND FrontBox();
// Whether box has had its answer and is closing.
bool BoxAnswered(HWND box);
// The box's line once, then OK, or the script's answer to Yes/No.
void HandleBox(HWND box);

// The popup menu up in its own loop (watched_dialogs.h), once it is drawn and until it is answered.
void HandlePopup();

}  // namespace frontends::windows_script
