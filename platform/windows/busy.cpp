// Long work on Windows: the wait cursor while it runs, and the user's clicks and keys from that
// time dropped at its end instead of being carried out afterwards, as the program expects.
#include "platform/window.h"

#include "platform/windows/win.h"

namespace platform {

namespace {
int Depth = 0;
HCURSOR Before = nullptr;
}  // namespace

void SetBusy(bool busy) {
  if (busy) {
    if (Depth++ == 0) Before = SetCursor(LoadCursorA(nullptr, IDC_WAIT));
    return;
  }
  if (Depth == 0 || --Depth != 0) return;
  MSG message;
  while (PeekMessageA(&message, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE)) {
  }
  while (PeekMessageA(&message, nullptr, WM_MOUSEFIRST, WM_MOUSELAST, PM_REMOVE)) {
  }
  SetCursor(Before != nullptr ? Before : LoadCursorA(nullptr, IDC_ARROW));
}

}  // namespace platform
