// The controls of a dialog as its view draws them, a class per kind: each makes the widget its kind
// needs and copies the stand-in's state into it. The view keeps them in template order and asks
// every one the same few things; where it needs one kind (the buttons for the default one, the
// group boxes for their titles) it asks for that class, so no order of tests decides what a
// control is.
#pragma once

#include <QRect>

#include <memory>
#include <string>
#include <vector>

#include "frontends/qt/font_units.h"
#include "platform/frontend.h"

class QDrag;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListView;
class QMimeData;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTextBrowser;
class QWidget;
struct Window;

namespace frontends::qt {

class ListBoxItemModel;
class ListControl;

// What a control needs of the view it is in. The view itself is the context of every connection
// and the filter of every key, as it was when the view built its controls itself.
class ControlHost {
 public:
  virtual QWidget* View() = 0;
  // The user's action, dropped while the view copies the stand-in's state.
  virtual void Post(platform::Input input) = 0;
  virtual bool Syncing() const = 0;
  // A list's drag out: what it carries (nullptr for none), told as it starts and once it ended.
  virtual QMimeData* DragData(const Window* list) = 0;
  virtual void DragStarting(QDrag& drag) = 0;
  virtual void DragEnded(Window* list) = 0;
  virtual std::string Tip(Window* list, int row) = 0;
  // The user changed a list's selection.
  virtual void ListSelected(ListControl& list) = 0;
  // A picture now covers area: the text it stands in for is not there to be scrolled or focused.
  virtual void Covered(const QRect& area) = 0;

 protected:
  ~ControlHost() = default;
};

class ControlView {
 public:
  virtual ~ControlView() = default;
  Window* window() const { return window_; }
  QWidget* widget() const { return widget_; }
  // Copies what the stand-in holds now into the widget.
  virtual void Refresh() = 0;
  // Puts the widget at rect, in the client area's pixels.
  virtual void Place(QRect rect);
  // A control the keyboard reaches: a list, a button, an edit box or a viewer.
  virtual bool TakesFocus() const { return false; }

  bool dirty = true;
  bool moved = false;

 protected:
  ControlView(Window* window, QWidget* widget) : window_(window), widget_(widget) {}

 private:
  Window* window_;
  QWidget* widget_;
};

// The control's widget, made in client at the place its template gives in units.
std::unique_ptr<ControlView> MakeControlView(Window* window, QWidget* client, ControlHost& host, BaseUnits units);

class ListControl : public ControlView {
 public:
  ListControl(Window* window, QWidget* client, ControlHost& host);
  QListView* list() const { return list_; }
  // Selects rows in the view, as the stand-in has them.
  void Select(const std::vector<int>& rows);
  void Refresh() override;
  bool TakesFocus() const override { return true; }

 private:
  QListView* list_;
  ListBoxItemModel* model_;
};

class ButtonControl : public ControlView {
 public:
  ButtonControl(Window* window, QWidget* client, ControlHost& host);
  QPushButton* button() const { return button_; }
  void Refresh() override;
  bool TakesFocus() const override { return true; }

 private:
  QPushButton* button_;
};

// A one-line edit box.
class EditControl : public ControlView {
 public:
  EditControl(Window* window, QWidget* client, ControlHost& host);
  void Refresh() override;
  bool TakesFocus() const override { return true; }

 private:
  QLineEdit* edit_;
};

// A multi-line edit box: a viewer of text or a hex dump, or of the rich text the program hands it.
class ViewerControl : public ControlView {
 public:
  ViewerControl(Window* window, QWidget* client);
  QPlainTextEdit* text() const { return text_; }
  void Refresh() override;
  void Place(QRect rect) override;
  bool TakesFocus() const override { return true; }

 private:
  void RefreshRichText();

  QPlainTextEdit* text_;
  QTextBrowser* rich_ = nullptr;
};

class ProgressControl : public ControlView {
 public:
  ProgressControl(Window* window, QWidget* client);
  void Refresh() override;

 private:
  QProgressBar* bar_;
};

class GroupControl : public ControlView {
 public:
  GroupControl(Window* window, QWidget* client);
  // Where its inside begins, below its title, counted from its own top left.
  QRect Inside() const;
  // Its frame reaches this much higher than the template says, for its title.
  void GrowUp(int pixels);
  void Refresh() override;
  void Place(QRect rect) override;

 private:
  QGroupBox* group_;
  int growUp_ = 0;
};

// A label: text as the template aligns it, or one line cut in the middle (a path, the file at work).
class LabelControl : public ControlView {
 public:
  LabelControl(Window* window, QWidget* client);
  QLabel* label() const { return label_; }
  bool oneLine() const { return oneLine_; }
  void Refresh() override;
  void Place(QRect rect) override;

 private:
  QLabel* label_;
  bool oneLine_ = false;
};

// One of the system's icons, which the program names once the dialog is up.
class IconControl : public ControlView {
 public:
  IconControl(Window* window, QWidget* client);
  void Refresh() override;

 private:
  QLabel* icon_;
};

// A picture the program hands over as the bytes of an image file.
class PictureControl : public ControlView {
 public:
  PictureControl(Window* window, QWidget* client, ControlHost& host);
  void Refresh() override;

 private:
  QLabel* picture_;
  ControlHost& host_;
};

}  // namespace frontends::qt
