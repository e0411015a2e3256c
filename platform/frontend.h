// What a front end is to the stand-in: the source of the user's next action, the place where
// message boxes and file dialogs are shown, and the watcher of every change the program makes.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/win.h"

namespace platform {

// One thing the user does in the window in front.
struct Input {
  enum class Kind { Click, Menu, Select, DoubleClick, Type, Enter, Escape, Close };
  Kind kind = Kind::Click;
  int id = 0;              // button, menu command, list or edit box; Enter: the focused control
  std::vector<int> items;  // Select: the positions to select, in any order
  int item = -1;           // DoubleClick: the position
  std::string text;        // Type
};

// What a file dialog is asked for, and what the user confirmed.
struct FileDialogRequest {
  bool save = false;
  HWND owner = nullptr;
  std::string title;
  std::vector<std::pair<std::string, std::string>> filters;  // description, pattern
  int filterIndex = 1;                                       // 1-based
  bool multiple = false;
  bool mustExist = false;
  std::string initialName;
  // Filled by the front end on confirmation: every chosen path, absolute or relative to the current
  // directory, all in one folder.
  std::vector<std::string> chosen;
};

// Thrown by a front end when the user has gone (the script ended, the window system closed): the
// program ends as if the main window had been closed.
struct UserGone {};

class FrontEnd {
 public:
  virtual ~FrontEnd() = default;

  // Waits for the user's next action in dialog, the window in front.
  virtual Input NextInput(HWND dialog) = 0;
  // Shows a message box; returns IDOK, IDYES or IDNO.
  virtual int ShowMessageBox(HWND owner, const std::string& text, const std::string& caption,
                             UINT type) = 0;
  // Shows an Open or Save dialog; true when the user confirmed, with request.chosen filled.
  virtual bool ShowFileDialog(FileDialogRequest& request) = 0;

  virtual void DialogOpened(HWND /*dialog*/) {}
  virtual void DialogEnded(HWND /*dialog*/, INT_PTR /*result*/) {}
  // A dialog's title changed to a different text.
  virtual void TitleChanged(HWND /*dialog*/) {}
  // A control's text, items or selection changed.
  virtual void ControlChanged(HWND /*control*/) {}
  virtual void FocusChanged(HWND /*control*/) {}
  // The program began (true) or finished (false) long work; see platform::SetBusy.
  virtual void BusyChanged(bool /*busy*/) {}
};

void SetFrontEnd(FrontEnd* frontEnd);
FrontEnd* CurrentFrontEnd();

// The user's action, as Windows would turn it into messages to the dialog.
void DeliverInput(HWND dialog, const Input& input);

}  // namespace platform
