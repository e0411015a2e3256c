#include "frontends/qt/control_views.h"

#include <QDrag>
#include <QFontDatabase>
#include <QGroupBox>
#include <QImage>
#include <QItemSelection>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QTextBrowser>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <utility>

#include "frontends/qt/list_model.h"
#include "frontends/qt/text_codec.h"
#include "platform/window.h"
#include "resources/resources.h"

namespace frontends::qt {

namespace {

// A list whose drag carries what its dialog view makes of the program's files.
class DragListView : public QListView {
 public:
  DragListView(QWidget* parent, std::function<QMimeData*()> data, std::function<void(QDrag&)> starting,
               std::function<void()> ended)
      : QListView(parent), data_(std::move(data)), starting_(std::move(starting)), ended_(std::move(ended)) {}

 protected:
  void startDrag(Qt::DropActions) override {
    QMimeData* data = data_ ? data_() : nullptr;
    if (data == nullptr) return;
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    if (starting_) starting_(*drag);
    drag->exec(Qt::CopyAction, Qt::CopyAction);
    // Dropped or not, the program is done with what it wrote for the drag.
    if (ended_) ended_();
  }

 private:
  std::function<QMimeData*()> data_;
  std::function<void(QDrag&)> starting_;
  std::function<void()> ended_;
};

// A group box that says where its inside begins, below its title.
class FrameGroupBox : public QGroupBox {
 public:
  using QGroupBox::QGroupBox;
  QRect Inside() const {
    QStyleOptionGroupBox option;
    initStyleOption(&option);
    return style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxContents, this);
  }
};

QItemSelection SelectionOf(const QAbstractItemModel* model, const std::vector<int>& rows) {
  QItemSelection selection;
  std::size_t i = 0;
  while (i < rows.size()) {
    std::size_t j = i;
    while (j + 1 < rows.size() && rows[j + 1] == rows[j] + 1) ++j;
    selection.select(model->index(rows[i], 0), model->index(rows[j], 0));
    i = j + 1;
  }
  return selection;
}

// Dialog units round down; a line must still fit whole, descenders included.
QRect WithWholeLine(QRect rect, const QLabel& label) {
  const int needed = label.fontMetrics().height() + 2 * label.frameWidth();
  if (rect.height() < needed) rect.setHeight(needed);
  return rect;
}

}  // namespace

void ControlView::Place(QRect rect) { widget_->setGeometry(rect); }

std::unique_ptr<ControlView> MakeControlView(Window* w, QWidget* client, ControlHost& host, BaseUnits units) {
  std::unique_ptr<ControlView> c;
  switch (w->control) {
    case platform::ControlKind::ListBox:
      c = std::make_unique<ListControl>(w, client, host);
      break;
    case platform::ControlKind::PushButton:
    case platform::ControlKind::DefPushButton:
      c = std::make_unique<ButtonControl>(w, client, host);
      break;
    case platform::ControlKind::Edit:
      if (w->style & ES_MULTILINE) {
        c = std::make_unique<ViewerControl>(w, client);
      } else {
        c = std::make_unique<EditControl>(w, client, host);
      }
      break;
    case platform::ControlKind::Progress:
      c = std::make_unique<ProgressControl>(w, client);
      break;
    case platform::ControlKind::GroupBox:
      c = std::make_unique<GroupControl>(w, client);
      break;
    case platform::ControlKind::Static: {
      const DWORD type = w->style & SS_TYPEMASK;
      if (type == SS_ICON) {
        c = std::make_unique<IconControl>(w, client);
      } else if (type == SS_BITMAP) {
        c = std::make_unique<PictureControl>(w, client, host);
      } else {
        c = std::make_unique<LabelControl>(w, client);
      }
      break;
    }
  }
  c->Place(DialogRect(w->x, w->y, w->cx, w->cy, units));
  if (w->id != -1) c->widget()->setObjectName(QStringLiteral("control-%1").arg(w->id));
  if (c->TakesFocus()) c->widget()->setFocusPolicy((w->style & WS_TABSTOP) ? Qt::StrongFocus : Qt::ClickFocus);
  return c;
}

ListControl::ListControl(Window* w, QWidget* client, ControlHost& host)
    : ControlView(w,
                  // The files of a drag out come from the program, which writes them where a file
                  // manager can read them.
                  new DragListView(
                      client, [&host, w] { return host.DragData(w); },
                      [&host](QDrag& drag) { host.DragStarting(drag); }, [&host, w] { host.DragEnded(w); })),
      list_(static_cast<QListView*>(widget())) {
  QListView* view = list_;
  view->setDragEnabled(true);
  view->setDragDropMode(QAbstractItemView::DragOnly);
  model_ = new ListBoxItemModel(w, view);
  view->setModel(model_);
  // Every row is one line of the same font, so the view never measures a hundred thousand.
  view->setUniformItemSizes(true);
  view->setSelectionMode(w->list->multiple() ? QAbstractItemView::ExtendedSelection
                                             : QAbstractItemView::SingleSelection);
  view->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // A name too long for the list keeps its start and its end (the extension); the tooltip has
  // the whole of it.
  view->setTextElideMode(Qt::ElideMiddle);
  view->setHorizontalScrollBarPolicy((w->style & WS_HSCROLL) ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
  view->setVerticalScrollBarPolicy((w->style & WS_VSCROLL) ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
  if (!(w->style & WS_BORDER)) view->setFrameShape(QFrame::NoFrame);
  QObject::connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, host.View(),
                   [this, &host] { host.ListSelected(*this); });
  QObject::connect(view, &QAbstractItemView::doubleClicked, host.View(), [&host, w](const QModelIndex& index) {
    if (!host.Syncing() && index.isValid())
      host.Post(platform::Input{platform::Input::Kind::DoubleClick, w->id, {}, index.row(), {}});
  });
  // A right click is the program's: it shows the list's menu, if it has one. From the keyboard
  // (the Menu key, Shift+F10) the menu is asked for without a point, so that it is the menu of the
  // list's selection rather than of whatever row lies under some corner: the view's filter sees
  // those keys.
  view->setContextMenuPolicy(Qt::CustomContextMenu);
  view->setProperty("programId", w->id);
  view->installEventFilter(host.View());
  QObject::connect(
      view, &QWidget::customContextMenuRequested, host.View(), [&host, w, view, client](const QPoint& at) {
        const QPoint inClient = view->viewport()->mapTo(client, at);
        host.Post(platform::Input{platform::Input::Kind::ContextMenu, w->id, {inClient.x(), inClient.y()}, -1, {}});
      });
  model_->SetTipSource([&host, w](int row) { return host.Tip(w, row); });
}

void ListControl::Select(const std::vector<int>& rows) {
  list_->selectionModel()->select(SelectionOf(model_, rows), QItemSelectionModel::ClearAndSelect);
}

void ListControl::Refresh() {
  const bool refilled = model_->Refresh();
  const std::vector<int> wanted = window()->list->SelectedItems();
  if (!refilled && wanted == SelectedRows(*list_)) return;
  QItemSelectionModel* selection = list_->selectionModel();
  Select(wanted);
  if (!window()->list->multiple() && !wanted.empty()) {
    // A list box that selects one item also moves its caret there and scrolls it into view.
    const QModelIndex at = model_->index(wanted.front(), 0);
    selection->setCurrentIndex(at, QItemSelectionModel::NoUpdate);
    list_->scrollTo(at);
  } else if (refilled && !wanted.empty()) {
    // The program refilled the list and chose an item in it: the user is to see that item.
    const QModelIndex at = model_->index(wanted.front(), 0);
    selection->setCurrentIndex(at, QItemSelectionModel::NoUpdate);
    list_->scrollTo(at);
  }
}

ButtonControl::ButtonControl(Window* w, QWidget* client, ControlHost& host)
    : ControlView(w, new QPushButton(DecodeText(w->text), client)), button_(static_cast<QPushButton*>(widget())) {
  button_->setAutoDefault(false);
  button_->setDefault(w->control == platform::ControlKind::DefPushButton);
  button_->installEventFilter(host.View());
  const int id = w->id;
  QObject::connect(button_, &QPushButton::clicked, host.View(), [&host, id] {
    host.Post(platform::Input{platform::Input::Kind::Click, id, {}, -1, {}});
  });
}

void ButtonControl::Refresh() { button_->setText(DecodeText(window()->text)); }

EditControl::EditControl(Window* w, QWidget* client, ControlHost& host)
    : ControlView(w, new QLineEdit(DecodeText(w->text), client)), edit_(static_cast<QLineEdit*>(widget())) {
  edit_->setFrame((w->style & WS_BORDER) != 0);
  // Alt and a letter is the dialog's (a marked letter), never typing.
  edit_->installEventFilter(host.View());
  const int id = w->id;
  QObject::connect(edit_, &QLineEdit::textEdited, host.View(), [&host, id](const QString& typed) {
    if (!host.Syncing()) host.Post(platform::Input{platform::Input::Kind::Type, id, {}, -1, EncodeText(typed)});
  });
}

void EditControl::Refresh() {
  const QString text = DecodeText(window()->text);
  // Only a change by the program is copied in, so the caret stays where the user typed.
  if (edit_->text() != text) edit_->setText(text);
}

ViewerControl::ViewerControl(Window* w, QWidget* client)
    : ControlView(w, new QPlainTextEdit(client)), text_(static_cast<QPlainTextEdit*>(widget())) {
  // A viewer of text or a hex dump: columns line up only in a fixed-pitch font.
  text_->setReadOnly((w->style & ES_READONLY) != 0);
  // A read-only box still takes the keys that move through it, Ctrl+Home and Ctrl+End among
  // them, as a Windows edit box does.
  if (w->style & ES_READONLY) {
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  }
  text_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  text_->setLineWrapMode((w->style & (WS_HSCROLL | ES_AUTOHSCROLL)) ? QPlainTextEdit::NoWrap
                                                                    : QPlainTextEdit::WidgetWidth);
  if (!(w->style & WS_BORDER)) text_->setFrameShape(QFrame::NoFrame);
}

void ViewerControl::Refresh() {
  const Window& w = *window();
  if (w.copyDataKind == kRichTextData && !w.copyData.empty()) {
    RefreshRichText();
    return;
  }
  QString text = DecodeText(w.text);
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  if (text_->toPlainText() != text) {
    text_->setPlainText(text);
    // As the program left it: at the start, nothing selected.
    text_->moveCursor(QTextCursor::Start);
  }
}

void ViewerControl::RefreshRichText() {
  // The same box, drawn from the rich text the program handed it instead of its plain text.
  const Window& w = *window();
  if (rich_ == nullptr) {
    rich_ = new QTextBrowser(text_->parentWidget());
    rich_->setObjectName(text_->objectName() + QStringLiteral("-rich"));
    rich_->setOpenLinks(false);
    rich_->setFocusPolicy(text_->focusPolicy());
    text_->hide();
  }
  rich_->setGeometry(text_->geometry());
  const QString html = QString::fromUtf8(w.copyData.data(), static_cast<qsizetype>(w.copyData.size()));
  if (rich_->toHtml() != html) rich_->setHtml(html);
  rich_->show();
}

void ViewerControl::Place(QRect rect) {
  ControlView::Place(rect);
  if (rich_) rich_->setGeometry(rect);
}

ProgressControl::ProgressControl(Window* w, QWidget* client)
    : ControlView(w, new QProgressBar(client)), bar_(static_cast<QProgressBar*>(widget())) {
  // As Windows draws its bar: no text in it; the program says elsewhere what is at work.
  bar_->setTextVisible(false);
  bar_->setFocusPolicy(Qt::NoFocus);
}

void ProgressControl::Refresh() {
  bar_->setRange(window()->rangeLow, window()->rangeHigh);
  bar_->setValue(window()->position);
}

GroupControl::GroupControl(Window* w, QWidget* client)
    : ControlView(w, new FrameGroupBox(DecodeText(w->text), client)), group_(static_cast<QGroupBox*>(widget())) {
  group_->setFocusPolicy(Qt::NoFocus);
}

QRect GroupControl::Inside() const { return static_cast<const FrameGroupBox*>(group_)->Inside(); }

void GroupControl::GrowUp(int pixels) {
  growUp_ = pixels;
  group_->setGeometry(group_->geometry().adjusted(0, -pixels, 0, 0));
}

void GroupControl::Refresh() { group_->setTitle(DecodeText(window()->text)); }

void GroupControl::Place(QRect rect) { ControlView::Place(rect.adjusted(0, -growUp_, 0, 0)); }

LabelControl::LabelControl(Window* w, QWidget* client)
    : ControlView(w, new QLabel(client)), label_(static_cast<QLabel*>(widget())) {
  label_->setTextFormat(Qt::PlainText);
  const DWORD type = w->style & SS_TYPEMASK;
  Qt::Alignment align = Qt::AlignLeft;
  if (type == SS_CENTER) align = Qt::AlignHCenter;
  if (type == SS_RIGHT) align = Qt::AlignRight;
  if ((w->style & SS_PATHELLIPSIS) && !(w->style & SS_SUNKEN)) {
    // A name that changes as the work goes on, such as the file at work: one line, cut in the
    // middle, so both the folder it starts with and its own name stay readable.
    label_->setAlignment(align | Qt::AlignVCenter);
    label_->setWordWrap(false);
    oneLine_ = true;
  } else if (w->style & SS_SUNKEN) {
    // A sunken label is a field showing one value, such as a folder's path: one line, cut in the
    // middle when too long, so both its start and the folder at its end stay readable.
    label_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    label_->setLineWidth(1);
    label_->setAlignment(align | Qt::AlignVCenter);
    label_->setWordWrap(false);
    label_->setIndent(label_->fontMetrics().horizontalAdvance(QLatin1Char('x')) / 2);
    oneLine_ = true;
  } else {
    label_->setAlignment(align | Qt::AlignTop);
    label_->setWordWrap(type == 0 || type == SS_CENTER || type == SS_RIGHT);
  }
}

void LabelControl::Refresh() {
  const QString text = DecodeText(window()->text);
  if (oneLine_) {
    const int room = label_->contentsRect().width() - label_->indent();
    label_->setText(label_->fontMetrics().elidedText(text, Qt::ElideMiddle, room));
    label_->setToolTip(text);
    return;
  }
  // A label that names the control after it shows its marked letter, which gives that control the
  // focus with Alt; one that names none shows its text without the marks.
  label_->setText(label_->buddy() ? text : StripMnemonics(text));
}

void LabelControl::Place(QRect rect) { ControlView::Place(oneLine_ ? WithWholeLine(rect, *label_) : rect); }

IconControl::IconControl(Window* w, QWidget* client)
    : ControlView(w, new QLabel(client)), icon_(static_cast<QLabel*>(widget())) {
  icon_->setTextFormat(Qt::PlainText);
  icon_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

void IconControl::Refresh() {
  const int id = window()->icon;
  QStyle::StandardPixmap kind = QStyle::SP_CustomBase;
  if (id == static_cast<int>(reinterpret_cast<std::uintptr_t>(IDI_WARNING))) kind = QStyle::SP_MessageBoxWarning;
  if (id == static_cast<int>(reinterpret_cast<std::uintptr_t>(IDI_INFORMATION))) {
    kind = QStyle::SP_MessageBoxInformation;
  }
  if (kind == QStyle::SP_CustomBase) {
    icon_->clear();
    icon_->setObjectName(QStringLiteral("control-%1").arg(window()->id));
    return;
  }
  const int size = std::min(icon_->width(), icon_->height());
  icon_->setPixmap(icon_->style()->standardIcon(kind, nullptr, icon_).pixmap(QSize(size, size)));
  // Tests and tools read which icon it is.
  icon_->setProperty(
      "systemIcon", kind == QStyle::SP_MessageBoxWarning ? QStringLiteral("warning") : QStringLiteral("information"));
}

PictureControl::PictureControl(Window* w, QWidget* client, ControlHost& host)
    : ControlView(w, new QLabel(client)), picture_(static_cast<QLabel*>(widget())), host_(host) {
  picture_->setTextFormat(Qt::PlainText);
  // Draws nothing, and covers nothing, until it has a picture.
  picture_->setAlignment(Qt::AlignCenter);
  picture_->setAutoFillBackground(true);
  picture_->hide();
}

void PictureControl::Refresh() {
  const std::vector<char>& bytes = window()->copyData;
  QImage image;
  if (!bytes.empty()) {
    image = QImage::fromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<int>(bytes.size()));
  }
  if (image.isNull()) {
    picture_->clear();
    picture_->hide();
    return;
  }
  QPixmap pixmap = QPixmap::fromImage(image);
  const QSize room = picture_->size();
  // A large picture is shown whole; a small one at its own size, not blown up.
  if (pixmap.width() > room.width() || pixmap.height() > room.height()) {
    pixmap = pixmap.scaled(room, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  }
  picture_->setPixmap(pixmap);
  picture_->setToolTip(QStringLiteral("%1 x %2").arg(image.width()).arg(image.height()));
  picture_->show();
  picture_->raise();
  host_.Covered(picture_->geometry());
}

}  // namespace frontends::qt
