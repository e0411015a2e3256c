// Who may watch the program's own dialogs open and end: the scripted Windows front end, which
// prints them in its transcript.
#pragma once

#include "platform/windows/win.h"

namespace platform::win32 {

class DialogWatcher {
 public:
  virtual ~DialogWatcher() = default;
  // The dialog exists, with its controls, and is about to get WM_INITDIALOG.
  virtual void Opened(HWND dialog, int templateId) = 0;
  // A modal dialog has ended with result.
  virtual void Ended(HWND dialog, int templateId, INT_PTR result) = 0;
};

void SetDialogWatcher(DialogWatcher* watcher);

}  // namespace platform::win32
