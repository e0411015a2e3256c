// The window of long work on Windows: how long the work runs before showing it, and the pump that
// lets it take its Cancel while the work goes on.
#include "platform/window.h"

#include "platform/windows/dialog_watch.h"

namespace platform {

namespace {

std::chrono::milliseconds Delay{500};
win32::DialogWatcher* Watcher = nullptr;

// The user's clicks and keys, and the mouse over the window frames: what, aimed at another window
// than the work's own, would start a second command in the middle of the first.
bool IsInput(UINT message) {
  return (message >= WM_KEYFIRST && message <= WM_KEYLAST) || (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST) ||
         (message >= WM_NCMOUSEMOVE && message <= WM_NCXBUTTONDBLCLK) || message == WM_SYSCOMMAND ||
         message == WM_DROPFILES;
}

}  // namespace

std::chrono::milliseconds ProgressDelay() { return Delay; }

void PumpDialog(HWND dialog) {
  if (dialog == nullptr || !IsWindow(dialog)) return;
  if (Watcher != nullptr) Watcher->Pumped(dialog);
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      // Not this loop's to take: the next loop out sees it again.
      PostQuitMessage(static_cast<int>(message.wParam));
      return;
    }
    const bool ours = message.hwnd == dialog || IsChild(dialog, message.hwnd);
    if (IsInput(message.message) && !ours) continue;
    if (IsWindow(dialog) && IsDialogMessageA(dialog, &message)) continue;
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
}

namespace win32 {
void SetProgressDelay(std::chrono::milliseconds delay) { Delay = delay; }
void SetPumpWatcher(DialogWatcher* watcher) { Watcher = watcher; }
}  // namespace win32

}  // namespace platform
