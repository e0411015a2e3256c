// What a front end is to the stand-in: the source of the user's next action, the place where
// message boxes and file dialogs are shown, and the watcher of every change the program makes.
#pragma once

#include <chrono>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/win.h"

namespace platform {

// One thing the user does in the window in front.
struct Input {
  // Key: a key with modifiers (Enter and Escape have kinds of their own). ContextMenu: a right
  // click on a control. Drop: files dropped on the window. Size: the user resized the window.
  // Mouse: the left button pressed, moved or let go on the dialog itself, not on a control.
  // DragOver, DragLeave: files dragged over the window, or away from it without a drop.
  enum class Kind {
    Click,
    Menu,
    Select,
    DoubleClick,
    Type,
    Enter,
    Escape,
    Close,
    Key,
    ContextMenu,
    Drop,
    Size,
    Mouse,
    DragOver,
    DragLeave,
    FileChanged
  };
  Kind kind = Kind::Click;
  // Button, menu command, list or edit box; Enter: the focused control; Key: the virtual key;
  // ContextMenu: the control.
  int id = 0;
  // Select: the positions to select, in any order; ContextMenu: the point in the dialog's client
  // area (none from the keyboard); Size: the new client width and height in pixels; Mouse,
  // DragOver and Drop: the point in the dialog's client area (a drop without one lands in its
  // middle).
  std::vector<int> items;
  // DoubleClick: the position; Key: the modifiers held (FCONTROL, FALT, FSHIFT); Size:
  // SIZE_RESTORED or SIZE_MAXIMIZED; Mouse: WM_LBUTTONDOWN, WM_MOUSEMOVE or WM_LBUTTONUP.
  int item = -1;
  // Type: the text; Drop: the paths, each ended by a zero byte, as a drop handle holds them;
  // FileChanged: the path of a watched file that another program changed (or replaced).
  std::string text;
};

// One item of a popup menu the program shows; a separator has id 0 and no text.
struct PopupMenuItem {
  std::string text;
  int id = 0;
};

// What a file dialog is asked for, and what the user confirmed.
struct FileDialogRequest {
  bool save = false;
  HWND owner = nullptr;
  std::string title;
  std::vector<std::pair<std::string, std::string>> filters;  // description, pattern
  int filterIndex = 1;                                       // 1-based
  std::string initialDirectory;                              // where it opens; empty: the current one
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
  // The user's next action in dialog, a modeless window that long work pumps (PumpDialog), if the
  // user has done one: false at once when not. Only dialog's input counts; any other is dropped.
  virtual bool PollInput(HWND dialog, Input& input) {
    (void)dialog, (void)input;
    return false;
  }
  // How long work runs before it shows its progress window; negative for never.
  virtual std::chrono::milliseconds ProgressDelay() const { return std::chrono::milliseconds(-1); }
  // Shows a message box; returns IDOK, IDYES or IDNO.
  virtual int ShowMessageBox(HWND owner, const std::string& text, const std::string& caption, UINT type) = 0;
  // Shows an Open or Save dialog; true when the user confirmed, with request.chosen filled.
  virtual bool ShowFileDialog(FileDialogRequest& request) = 0;
  // Shows a popup menu at a point of the owner's client area (both -1: by the focused control);
  // returns the chosen item's id, or 0 when the user dismissed it.
  virtual int ShowPopupMenu(HWND owner, const std::vector<PopupMenuItem>& items, int x, int y) {
    (void)owner, (void)items, (void)x, (void)y;
    return 0;
  }

  virtual void DialogOpened(HWND /*dialog*/) {}
  virtual void DialogEnded(HWND /*dialog*/, INT_PTR /*result*/) {}
  // A dialog's title changed to a different text.
  virtual void TitleChanged(HWND /*dialog*/) {}
  // A control's text, items or selection changed.
  virtual void ControlChanged(HWND /*control*/) {}
  virtual void FocusChanged(HWND /*control*/) {}
  // A control's place changed (MoveWindow).
  virtual void ControlMoved(HWND /*control*/) {}
  // The program began (true) or finished (false) long work; see platform::SetBusy.
  virtual void BusyChanged(bool /*busy*/) {}
  // The item of a list box under a point of the list's client area, as the list shows its items
  // now, or -1. By default every item is a line of the dialog's font, the first at the top.
  virtual int ItemFromPoint(HWND list, POINT at);
  // The program changed a dialog's menu bar (DrawMenuBar).
  virtual void MenuChanged(HWND /*dialog*/) {}
  // The program put text on the clipboard (CF_TEXT, lines ending in CR LF).
  virtual void ClipboardChanged(const std::string& /*text*/) {}
  // Opens a file with the program the system has for its type (ShellExecuteA's "open"); false when
  // there is none or it could not be started.
  virtual bool OpenWithSystem(const std::string& /*path*/) { return false; }
  // Watches a file for changes another program makes to it, each told as a FileChanged input;
  // until UnwatchFile.
  virtual void WatchFile(const std::string& /*path*/) {}
  // A top-level window's place when not maximised, and whether it is maximised. By default the
  // window stands at the origin, as large as its client area, and is never maximised; a front end
  // that draws windows says where it has them. SetPlacement returns false when the front end
  // leaves the new size to the stand-in (which then tells the window, as after a resize).
  virtual bool GetPlacement(HWND dialog, RECT& normal, bool& maximized);
  virtual bool SetPlacement(HWND dialog, const RECT& normal, bool maximized);
  virtual void UnwatchFile(const std::string& /*path*/) {}

  // The user's settings, which the program keeps as registry values under HKEY_CURRENT_USER: a
  // value by its key's path (below HKEY_CURRENT_USER, backslashes between the names) and its name.
  // By default they are kept in memory, for the run alone; a front end keeps them where the user's
  // settings live.
  virtual bool ReadSetting(const std::string& key, const std::string& name, std::string& value);
  virtual void WriteSetting(const std::string& key, const std::string& name, const std::string& value);
  virtual void DeleteSetting(const std::string& key, const std::string& name);

 private:
  std::map<std::pair<std::string, std::string>, std::string> settings_;  // by key and name
};

void SetFrontEnd(FrontEnd* frontEnd);
FrontEnd* CurrentFrontEnd();

// The user's action, as Windows would turn it into messages to the dialog.
void DeliverInput(HWND dialog, const Input& input);

}  // namespace platform
