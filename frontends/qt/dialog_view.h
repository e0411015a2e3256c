// One window of the stand-in drawn with Qt Widgets: a top-level widget of the template's size, its
// menu bar, and one widget per control at the place the template gives it. The view shows what the
// stand-in holds and turns what the user does into Input for the front end; it never calls the
// program.
#pragma once

#include <QFont>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "frontends/qt/control_views.h"
#include "frontends/qt/font_units.h"
#include "platform/frontend.h"

class QDrag;
class QMouseEvent;
class QListView;
class QMimeData;
class QAction;
class QMenu;
class QMenuBar;
class QScreen;
struct Window;

namespace frontends::qt {

class DialogView : public QWidget, private ControlHost {
 public:
  // post receives the user's actions, tagged with this view's dialog.
  DialogView(Window* dialog, QWidget* ownerView, std::function<void(const platform::Input&)> post);
  ~DialogView() override;

  Window* dialog() const { return dialog_; }
  BaseUnits units() const { return units_; }
  QWidget* client() const { return client_; }
  QMenuBar* menuBar() const { return menuBar_; }
  // The widget that draws a control of this dialog, or nullptr.
  QWidget* WidgetOf(const Window* control) const;

  void MarkDirty(const Window* control);
  // The program moved a control.
  void MarkMoved(const Window* control);
  // Where a list item's tooltip comes from (the program, through the stand-in); without it, or
  // when it gives nothing, the item's own text.
  void SetTipSource(std::function<std::string(HWND list, int item)> tips) { tips_ = std::move(tips); }
  // Where the files of a drag out of a list come from (the program, through the stand-in), each
  // ended by a zero byte; without it, or when it gives none, nothing is dragged.
  void SetDragSource(std::function<std::string(HWND list)> drags) { drags_ = std::move(drags); }
  // Told of each drag out of a list just before Qt runs it.
  void SetDragStarting(std::function<void(QDrag&)> starting) { dragStarting_ = std::move(starting); }
  // Told once a drag out of a list has ended, dropped or not.
  void SetDragEnded(std::function<void(HWND list)> ended) { dragEnded_ = std::move(ended); }
  // Where the pointer's shape over the dialog's own surface comes from (the program, through the
  // stand-in): a LoadCursorA id.
  void SetCursorSource(std::function<int(HWND dialog, int x, int y)> cursors) { cursors_ = std::move(cursors); }
  // What a drag out of list carries: the program's files as URLs, or nullptr for no drag.
  QMimeData* DragData(const Window* list) override;
  // Whether the user may resize the window (a sizing border in the template).
  bool resizable() const { return resizable_; }
  void MarkTitleDirty() { titleDirty_ = true; }
  // The program changed the menu bar.
  void MarkMenuDirty();
  void SetPendingFocus(const Window* control) { pendingFocus_ = control; }
  // Brings every widget up to what the stand-in holds now.
  void Refresh();
  // Shows the window the first time it waits for the user, where the template places it, or
  // where SetPlacement said.
  void Present();
  // Where the window is to stand when it is not maximised, and whether it is maximised; a place
  // off every screen is moved onto the nearest.
  void SetPlacement(const QRect& normal, bool maximized);
  // Where it stands when not maximised.
  QRect PlacementRect() const;
  void SetBusy(bool busy);
  bool busy() const { return busy_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dragLeaveEvent(QDragLeaveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void BuildMenu();
  // Left or Right in an open menu whose neighbour is on the other menu bar: true once it is open.
  bool MenuArrow(QMenu& menu, int key);
  void KeepTextsInsideGroupBoxes();
  // Grows a window with a sizing border so that its viewers' longest lines fit.
  void WidenForLongestLines(const QScreen* screen);
  void UpdateDefaultButton();
  void GiveLabelsTheirBuddies();
  void ClientMouse(QMouseEvent& event);
  void ClientResized();
  // Puts a moved control at the stand-in's place for it, and copies its state in.
  void RefreshControl(ControlView& control);

  // What the controls ask of the view.
  QWidget* View() override;
  void Post(platform::Input input) override;
  bool Syncing() const override;
  void DragStarting(QDrag& drag) override;
  void DragEnded(Window* list) override;
  std::string Tip(Window* list, int row) override;
  void ListSelected(ListControl& list) override;
  void Covered(const QRect& area) override;

  Window* dialog_;
  std::function<void(const platform::Input&)> post_;
  QFont font_;
  BaseUnits units_;
  QWidget* client_ = nullptr;
  QMenuBar* menuBar_ = nullptr;
  // Every menu of both bars, left to right.
  std::vector<std::pair<QMenuBar*, QAction*>> menuOrder_;
  std::vector<std::unique_ptr<ControlView>> controls_;  // in template order
  std::unordered_map<const Window*, std::size_t> index_;
  bool titleDirty_ = true;
  bool menuDirty_ = false;
  bool anyDirty_ = true;
  const Window* pendingFocus_ = nullptr;
  bool presented_ = false;
  QRect placement_;  // null: the template's
  bool placedMaximized_ = false;
  bool busy_ = false;
  bool syncing_ = false;  // set while the view copies the stand-in's state, whose signals are no input
  bool resizable_ = false;
  std::function<std::string(HWND list, int item)> tips_;
  std::function<std::string(HWND list)> drags_;
  std::function<void(QDrag&)> dragStarting_;
  std::function<void(HWND list)> dragEnded_;
  std::function<int(HWND dialog, int x, int y)> cursors_;
  bool mouseHeld_ = false;
  bool dragging_ = false;  // files are dragged over the window
  QPoint dragPoint_;
};

// The title as Qt must be given it: Qt reads "[*]" as a placeholder and "[*][*]" as the text "[*]".
QString WindowTitleText(const std::string& title);
// Keys that are the program's to handle rather than a control's: function keys, Delete, and
// anything with Ctrl or Alt held. The virtual key and the modifiers (FCONTROL, FALT, FSHIFT), or
// false.
bool ProgramKey(const QKeyEvent& event, int& virtualKey, int& modifiers);
}  // namespace frontends::qt
