// Who may watch the program's own dialogs open and end: the scripted Windows front end, which
// prints them in its transcript.
#pragma once

#include <chrono>

#include "platform/windows/win.h"

namespace platform::win32 {

class DialogWatcher {
 public:
  virtual ~DialogWatcher() = default;
  // The dialog exists, with its controls, and is about to get WM_INITDIALOG; modeless for one made
  // by CreateDialogParamA, a window of long work that takes input only through PumpDialog.
  virtual void Opened(HWND dialog, int templateId, bool modeless) = 0;
  // A modal dialog has ended with result.
  virtual void Ended(HWND dialog, int templateId, INT_PTR result) = 0;
  // Long work is about to let its window take the user's input (platform::PumpDialog).
  virtual void Pumped(HWND dialog) { (void)dialog; }
};

void SetDialogWatcher(DialogWatcher* watcher);
// The watcher told of every PumpDialog, and how long work runs before it shows its progress window
// (negative: never).
void SetPumpWatcher(DialogWatcher* watcher);
void SetProgressDelay(std::chrono::milliseconds delay);

}  // namespace platform::win32
