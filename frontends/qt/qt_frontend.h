// The Qt front end: every window of the stand-in drawn with Qt Widgets, the user's clicks, keys and
// menu choices handed back as Input, message boxes and file dialogs shown with Qt's own.
//
// The program waits for input in its modal loops; NextInput runs a local Qt event loop until a
// widget has produced an Input and returns it, so the program's logic never runs inside a Qt
// signal handler. Changes the program makes are collected and drawn before the next wait.
#pragma once

#include <QObject>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/frontend.h"

class QDrag;
class QEventLoop;
class QFileDialog;
class QFileSystemWatcher;
class QMenu;
class QMessageBox;
class QString;
class QWidget;

namespace frontends::qt {

class DialogView;
class InputDropper;

class QtFrontEnd : public platform::FrontEnd {
 public:
  QtFrontEnd();
  ~QtFrontEnd() override;
  QtFrontEnd(const QtFrontEnd&) = delete;
  QtFrontEnd& operator=(const QtFrontEnd&) = delete;

  platform::Input NextInput(HWND dialog) override;
  bool PollInput(HWND dialog, platform::Input& input) override;
  std::chrono::milliseconds ProgressDelay() const override { return progressDelay; }
  int ShowMessageBox(HWND owner, const std::string& text, const std::string& caption, UINT type) override;
  bool ShowFileDialog(platform::FileDialogRequest& request) override;
  int ShowPopupMenu(HWND owner, const std::vector<platform::PopupMenuItem>& items, int x, int y) override;

  void DialogOpened(HWND dialog) override;
  void DialogEnded(HWND dialog, INT_PTR result) override;
  void TitleChanged(HWND dialog) override;
  void ControlChanged(HWND control) override;
  void FocusChanged(HWND control) override;
  void ControlMoved(HWND control) override;
  void BusyChanged(bool busy) override;
  void MenuChanged(HWND dialog) override;
  void ClipboardChanged(const std::string& text) override;
  // The desktop's program for the file's type (QDesktopServices, xdg-open on Linux).
  bool OpenWithSystem(const std::string& path) override;
  // A QFileSystemWatcher on the file and its folder, so that a program that saves by writing a new
  // file over the old one is heard as well.
  void WatchFile(const std::string& path) override;
  void UnwatchFile(const std::string& path) override;
  // The view's place on the screen when not maximised (its geometry, the frame left out).
  bool GetPlacement(HWND dialog, RECT& normal, bool& maximized) override;
  bool SetPlacement(HWND dialog, const RECT& normal, bool maximized) override;
  int ItemFromPoint(HWND list, POINT at) override;
  // The user's settings, in Qt's settings of the program (on Linux ~/.config/Parcelscope).
  bool ReadSetting(const std::string& key, const std::string& name, std::string& value) override;
  void WriteSetting(const std::string& key, const std::string& name, const std::string& value) override;
  void DeleteSetting(const std::string& key, const std::string& name) override;

  // The view that draws a dialog, or nullptr once it has ended.
  DialogView* ViewOf(const Window* dialog) const;

  // Seams for tests: called, inside the event loop, each time the program waits for input in a
  // dialog, and once a message box or file dialog is up.
  std::function<void(HWND dialog)> onWaiting;
  std::function<void(QMessageBox& box)> onMessageBox;
  std::function<void(QFileDialog& dialog)> onFileDialog;
  std::function<void(QMenu& menu)> onPopupMenu;
  // Each time long work lets its window take the user's input, once the window is drawn.
  std::function<void(HWND dialog)> onPumped;
  // A drag out of a list, as Qt is about to run it.
  std::function<void(QDrag& drag)> onDrag;
  // Instead of the desktop's program for a file: a test's, which returns whether it opened it.
  std::function<bool(const std::string& path)> onOpenWithSystem;
  // Qt's own widget dialog instead of the desktop's, so that a test can reach its widgets.
  bool widgetFileDialogs = false;
  // How long work runs before its progress window shows: half a second, as a person starts to
  // wonder then; a test may make it show at once.
  std::chrono::milliseconds progressDelay{500};

 private:
  void Post(Window* dialog, const platform::Input& input);
  void Flush();
  QWidget* OwnerWidget(HWND owner) const;
  void DestroyView(const Window* dialog);

  std::unordered_map<const Window*, std::unique_ptr<DialogView>> views_;
  std::vector<const Window*> order_;  // dialogs in the order their views were made
  std::unordered_set<DialogView*> dirty_;
  std::deque<std::pair<Window*, platform::Input>> queue_;
  QEventLoop* waiting_ = nullptr;
  bool busy_ = false;
  std::unique_ptr<QObject> dropper_;
  std::unique_ptr<QFileSystemWatcher> watcher_;
  std::vector<std::string> watched_;
  void WatchedPathChanged(const QString& path);
  unsigned waitCount_ = 0;
  // When a pumped window last had its events handled: the work it belongs to is not held up for
  // more than a few repaints a second.
  std::chrono::steady_clock::time_point lastPoll_{};
};

// How a message box of the program looks in Qt, and what its answer means to the program.
void ConfigureMessageBox(QMessageBox& box, const std::string& text, const std::string& caption, UINT type);
int MessageBoxAnswer(const QMessageBox& box, UINT type);

// A file dialog set up from the program's request, and the choice read back into it.
void ConfigureFileDialog(QFileDialog& dialog, const platform::FileDialogRequest& request, bool widgetDialog = true);
// Qt's widget dialog made to give its columns the room it is given, as it is resized.
void FollowFileDialogSize(QFileDialog& dialog);
void TakeFileDialogChoice(const QFileDialog& dialog, platform::FileDialogRequest& request);
// One filter pair as Qt's file dialog takes it: the program's description, then the patterns in
// the parentheses Qt reads them from, with Windows' "*.*" (every file) as Qt's "*".
QString QtNameFilter(const std::string& description, const std::string& pattern);

}  // namespace frontends::qt
