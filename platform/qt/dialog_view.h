// One window of the stand-in drawn with Qt Widgets: a top-level widget of the template's size, its
// menu bar, and one widget per control at the place the template gives it. The view shows what the
// stand-in holds and turns what the user does into Input for the front end; it never calls the
// program.
#pragma once

#include <QFont>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/frontend.h"
#include "platform/qt/dialog_units.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QListView;
class QMenuBar;
class QPushButton;
struct Window;

namespace platform::qt {

class ListBoxItemModel;

class DialogView : public QWidget {
 public:
  // post receives the user's actions, tagged with this view's dialog.
  DialogView(Window* dialog, QWidget* ownerView, std::function<void(const Input&)> post);
  ~DialogView() override;

  Window* dialog() const { return dialog_; }
  BaseUnits units() const { return units_; }
  QWidget* client() const { return client_; }
  QMenuBar* menuBar() const { return menuBar_; }
  // The widget that draws a control of this dialog, or nullptr.
  QWidget* WidgetOf(const Window* control) const;

  void MarkDirty(const Window* control);
  void MarkTitleDirty() { titleDirty_ = true; }
  void SetPendingFocus(const Window* control) { pendingFocus_ = control; }
  // Brings every widget up to what the stand-in holds now.
  void Refresh();
  // Shows the window the first time it waits for the user, where the template places it.
  void Present();
  void SetBusy(bool busy);
  bool busy() const { return busy_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  struct Control {
    Window* window = nullptr;
    QWidget* widget = nullptr;
    QListView* list = nullptr;
    ListBoxItemModel* model = nullptr;
    QPushButton* button = nullptr;
    QLabel* label = nullptr;
    QLineEdit* edit = nullptr;
    QGroupBox* group = nullptr;
    bool oneLine = false;  // a label that shows one line, elided
    bool dirty = true;
  };

  void BuildMenu();
  void KeepTextsInsideGroupBoxes();
  void UpdateDefaultButton();
  void BuildControl(Window* window);
  void RefreshControl(Control& control);
  void RefreshList(Control& control);
  void UserSelected(Control& control);
  void Post(Input input);

  Window* dialog_;
  std::function<void(const Input&)> post_;
  QFont font_;
  BaseUnits units_;
  QWidget* client_ = nullptr;
  QMenuBar* menuBar_ = nullptr;
  std::vector<Control> controls_;
  std::unordered_map<const Window*, std::size_t> index_;
  bool titleDirty_ = true;
  bool anyDirty_ = true;
  const Window* pendingFocus_ = nullptr;
  bool presented_ = false;
  bool busy_ = false;
  bool syncing_ = false;  // set while the view copies the stand-in's state, whose signals are no input
};

// The title as Qt must be given it: Qt reads "[*]" as a placeholder and "[*][*]" as the text "[*]".
QString WindowTitleText(const std::string& title);
// The list's selected rows in order, as the view has them.
std::vector<int> SelectedRows(const QListView& view);

}  // namespace platform::qt
