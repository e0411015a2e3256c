#include "frontends/qt/dialog_view.h"

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFontDatabase>
#include <QGroupBox>
#include <QGuiApplication>
#include <QItemSelection>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTextBlock>
#include <QTextBrowser>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

#include "frontends/qt/list_model.h"
#include "frontends/qt/text_codec.h"
#include "platform/window.h"
#include "resources/resources.h"

namespace platform::qt {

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

Qt::WindowFlags FlagsFor(DWORD style) {
  Qt::WindowFlags flags = (style & WS_POPUP) ? Qt::Dialog : Qt::Window;
  // Only the frame parts the template asks for: no maximize box unless it says so.
  flags |= Qt::CustomizeWindowHint;
  if ((style & WS_CAPTION) == WS_CAPTION) flags |= Qt::WindowTitleHint;
  if (style & WS_SYSMENU) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
  if (style & WS_MINIMIZEBOX) flags |= Qt::WindowMinimizeButtonHint;
  if (style & WS_MAXIMIZEBOX) flags |= Qt::WindowMaximizeButtonHint;
  return flags;
}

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

}  // namespace

bool ProgramKey(const QKeyEvent& event, int& virtualKey, int& modifiers) {
  const Qt::KeyboardModifiers mods = event.modifiers() & ~Qt::KeypadModifier;
  modifiers = 0;
  if (mods & Qt::ControlModifier) modifiers |= FCONTROL;
  if (mods & Qt::AltModifier) modifiers |= FALT;
  if (mods & Qt::ShiftModifier) modifiers |= FSHIFT;
  const int key = event.key();
  virtualKey = 0;
  if (key >= Qt::Key_F1 && key <= Qt::Key_F12) {
    virtualKey = VK_F1 + (key - Qt::Key_F1);
  } else if (key == Qt::Key_Delete) {
    virtualKey = VK_DELETE;
  } else if ((modifiers & (FCONTROL | FALT)) != 0 &&
             ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9))) {
    virtualKey = 'A' + (key - Qt::Key_A);
    if (key >= Qt::Key_0 && key <= Qt::Key_9) virtualKey = '0' + (key - Qt::Key_0);
  }
  return virtualKey != 0;
}

QString WindowTitleText(const std::string& title) {
  QString text = DecodeText(title);
  text.replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
  return text;
}

std::vector<int> SelectedRows(const QListView& view) {
  std::vector<int> rows;
  if (view.selectionModel() == nullptr) return rows;
  for (const QItemSelectionRange& range : view.selectionModel()->selection()) {
    for (int row = range.top(); row <= range.bottom(); ++row) rows.push_back(row);
  }
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  return rows;
}

DialogView::DialogView(Window* dialog, QWidget* ownerView, std::function<void(const Input&)> post)
    : QWidget(ownerView, FlagsFor(dialog->style)),
      dialog_(dialog),
      post_(std::move(post)),
      font_(DialogFont()),
      units_(BaseUnitsOf(font_)) {
  setObjectName(QStringLiteral("dialog-%1").arg(dialog->id));
  // A modal dialog blocks the windows under it; the main window has none, and a window manager
  // told it is modal treats it as a dialog of nothing (no task-bar entry, odd stacking).
  if (dialog->modal && dialog->owner != nullptr) setWindowModality(Qt::ApplicationModal);

  // The stand-in places controls in pixels of this font.
  dialog->baseUnitX = units_.cx;
  dialog->baseUnitY = units_.cy;
  resizable_ = (dialog->style & WS_THICKFRAME) != 0;
  // Files dropped on any part of the window are the window's, once the program accepts them.
  setAcceptDrops(true);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // The template fixes the client area; the window is as large as that and its menu bar, no more.
  // A window with a sizing border starts at that size and grows from it.
  layout->setSizeConstraint(resizable_ ? QLayout::SetMinimumSize : QLayout::SetFixedSize);

  client_ = new QWidget(this);
  client_->setObjectName(QStringLiteral("client"));
  client_->setFont(font_);
  // The dialog's own surface between its controls takes the mouse, as a dialog window does: the
  // program may have a splitter there, and shows the pointer it wants over it.
  client_->installEventFilter(this);
  client_->setMouseTracking(true);
  const QSize templateSize(DialogX(dialog->cx, units_), DialogY(dialog->cy, units_));
  if (resizable_) {
    client_->setMinimumSize(templateSize);
    client_->resize(templateSize);
  } else {
    client_->setFixedSize(templateSize);
  }
  layout->addWidget(client_);

  BuildMenu();
  if (menuBar_) layout->setMenuBar(menuBar_);

  controls_.reserve(dialog->children.size());
  for (auto& child : dialog->children) BuildControl(child.get());
  // Group boxes only frame other controls: they stay behind them and never take their clicks.
  for (Control& c : controls_) {
    if (c.group) c.group->lower();
  }
  GiveLabelsTheirBuddies();
  KeepTextsInsideGroupBoxes();
  UpdateDefaultButton();
  Refresh();
}

DialogView::~DialogView() = default;

void DialogView::BuildMenu() {
  const MenuTag* menu = dialog_->Menu();
  if (menu == nullptr) return;
  if (menuBar_ == nullptr) {
    menuBar_ = new QMenuBar(this);
    menuBar_->setObjectName(QStringLiteral("menubar"));
  } else {
    // The program changed its menu: it is drawn again from what the stand-in holds now.
    if (QWidget* corner = menuBar_->cornerWidget(Qt::TopRightCorner)) {
      menuBar_->setCornerWidget(nullptr, Qt::TopRightCorner);
      corner->deleteLater();
    }
    for (QAction* action : menuBar_->actions()) {
      if (QMenu* old = action->menu()) old->deleteLater();
    }
    menuBar_->clear();
  }
  // Windows sets a right-justified popup, and those after it, at the far end of the bar. Qt has no
  // such item, so they go into a second bar in the right corner, unless the platform draws the
  // menu bar itself.
  QMenuBar* rightBar = nullptr;
  bool right = false;
  for (const MenuTag::Item& popup : menu->items) {
    if (!popup.popup) continue;
    right = right || popup.rightJustified;
    QMenuBar* bar = menuBar_;
    if (right && !menuBar_->isNativeMenuBar()) {
      if (rightBar == nullptr) {
        rightBar = new QMenuBar(menuBar_);
        rightBar->setObjectName(QStringLiteral("menubar-right"));
        menuBar_->setCornerWidget(rightBar, Qt::TopRightCorner);
      }
      bar = rightBar;
    }
    QMenu* m = bar->addMenu(DecodeText(popup.text));
    for (const MenuTag::Item& item : popup.popup->items) {
      if (item.id == 0 && item.text.empty()) {
        m->addSeparator();
        continue;
      }
      QAction* action = m->addAction(DecodeText(item.text));
      action->setObjectName(QStringLiteral("menu-%1").arg(item.id));
      const int id = item.id;
      connect(action, &QAction::triggered, this, [this, id] {
        Post(Input{Input::Kind::Menu, id, {}, -1, {}});
      });
    }
  }
  if (rightBar != nullptr) rightBar->show();
  // The arrow keys go from menu to menu across both bars, as along one bar: Right from the last
  // menu on the left opens Help, and Left from Help the last one before it.
  menuOrder_.clear();
  for (QMenuBar* bar : {menuBar_, rightBar}) {
    if (bar == nullptr) continue;
    for (QAction* action : bar->actions()) {
      if (action->menu() == nullptr) continue;
      menuOrder_.push_back({bar, action});
      action->menu()->installEventFilter(this);
    }
  }
}

bool DialogView::MenuArrow(QMenu& menu, int key) {
  if (key != Qt::Key_Left && key != Qt::Key_Right) return false;
  if (menu.activeAction() != nullptr && menu.activeAction()->menu() != nullptr && key == Qt::Key_Right) return false;
  const std::size_t n = menuOrder_.size();
  std::size_t at = n;
  for (std::size_t i = 0; i < n; ++i) {
    if (menuOrder_[i].second->menu() == &menu) at = i;
  }
  if (at == n || n < 2) return false;
  const std::size_t next = key == Qt::Key_Right ? (at + 1) % n : (at + n - 1) % n;
  // Along one bar Qt moves by itself.
  if (menuOrder_[next].first == menuOrder_[at].first) return false;
  QMenuBar* bar = menuOrder_[next].first;
  QAction* action = menuOrder_[next].second;
  menu.close();
  menuOrder_[at].first->setActiveAction(nullptr);
  QTimer::singleShot(0, bar, [bar, action] {
    bar->setFocus(Qt::ShortcutFocusReason);
    bar->setActiveAction(action);
  });
  return true;
}

void DialogView::MarkMenuDirty() {
  menuDirty_ = true;
  anyDirty_ = true;
}

void DialogView::BuildControl(Window* w) {
  Control c;
  c.window = w;
  const QString text = DecodeText(w->text);
  switch (w->control) {
    case ControlKind::ListBox: {
      // The files of a drag out come from the program, which writes them where a file manager can
      // read them.
      auto* view = new DragListView(
          client_, [this, w] { return DragData(w); },
          [this](QDrag& drag) {
            if (dragStarting_) dragStarting_(drag);
          },
          [this, w] {
            if (dragEnded_) dragEnded_(w);
          });
      view->setDragEnabled(true);
      view->setDragDropMode(QAbstractItemView::DragOnly);
      c.list = view;
      c.model = new ListBoxItemModel(w, view);
      view->setModel(c.model);
      // Every row is one line of the same font, so the view never measures a hundred thousand.
      view->setUniformItemSizes(true);
      view->setSelectionMode(w->list->multiple() ? QAbstractItemView::ExtendedSelection
                                                 : QAbstractItemView::SingleSelection);
      view->setEditTriggers(QAbstractItemView::NoEditTriggers);
      // A name too long for the list keeps its start and its end (the extension); the tooltip
      // has the whole of it.
      view->setTextElideMode(Qt::ElideMiddle);
      view->setHorizontalScrollBarPolicy((w->style & WS_HSCROLL) ? Qt::ScrollBarAsNeeded
                                                                : Qt::ScrollBarAlwaysOff);
      view->setVerticalScrollBarPolicy((w->style & WS_VSCROLL) ? Qt::ScrollBarAsNeeded
                                                                : Qt::ScrollBarAlwaysOff);
      if (!(w->style & WS_BORDER)) view->setFrameShape(QFrame::NoFrame);
      connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this,
              [this, w] { UserSelected(controls_[index_.at(w)]); });
      connect(view, &QAbstractItemView::doubleClicked, this, [this, w](const QModelIndex& index) {
        if (!syncing_ && index.isValid()) {
          Post(Input{Input::Kind::DoubleClick, w->id, {}, index.row(), {}});
        }
      });
      // A right click is the program's: it shows the list's menu, if it has one. From the keyboard
      // (the Menu key, Shift+F10) the menu is asked for without a point, so that it is the menu
      // of the list's selection rather than of whatever row lies under some corner.
      view->setContextMenuPolicy(Qt::CustomContextMenu);
      view->setProperty("programId", w->id);
      view->installEventFilter(this);
      connect(view, &QWidget::customContextMenuRequested, this, [this, w, view](const QPoint& at) {
        const QPoint inClient = view->viewport()->mapTo(client_, at);
        Post(Input{Input::Kind::ContextMenu, w->id, {inClient.x(), inClient.y()}, -1, {}});
      });
      c.model->SetTipSource([this, w](int row) { return tips_ ? tips_(w, row) : std::string(); });
      c.widget = view;
      break;
    }
    case ControlKind::PushButton:
    case ControlKind::DefPushButton: {
      auto* button = new QPushButton(text, client_);
      button->setAutoDefault(false);
      button->setDefault(w->control == ControlKind::DefPushButton);
      button->installEventFilter(this);
      const int id = w->id;
      connect(button, &QPushButton::clicked, this,
              [this, id] { Post(Input{Input::Kind::Click, id, {}, -1, {}}); });
      c.button = button;
      c.widget = button;
      break;
    }
    case ControlKind::Edit: {
      if (w->style & ES_MULTILINE) {
        // A viewer of text or a hex dump: columns line up only in a fixed-pitch font.
        auto* viewer = new QPlainTextEdit(client_);
        viewer->setReadOnly((w->style & ES_READONLY) != 0);
        // A read-only box still takes the keys that move through it, Ctrl+Home and Ctrl+End
        // among them, as a Windows edit box does.
        if (w->style & ES_READONLY) {
          viewer->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        }
        viewer->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        viewer->setLineWrapMode((w->style & (WS_HSCROLL | ES_AUTOHSCROLL)) ? QPlainTextEdit::NoWrap
                                                                          : QPlainTextEdit::WidgetWidth);
        if (!(w->style & WS_BORDER)) viewer->setFrameShape(QFrame::NoFrame);
        c.text = viewer;
        c.widget = viewer;
        break;
      }
      auto* edit = new QLineEdit(text, client_);
      edit->setFrame((w->style & WS_BORDER) != 0);
      // Alt and a letter is the dialog's (a marked letter), never typing.
      edit->installEventFilter(this);
      const int id = w->id;
      connect(edit, &QLineEdit::textEdited, this, [this, id](const QString& typed) {
        if (!syncing_) Post(Input{Input::Kind::Type, id, {}, -1, EncodeText(typed)});
      });
      c.edit = edit;
      c.widget = edit;
      break;
    }
    case ControlKind::Progress: {
      // As Windows draws its bar: no text in it; the program says elsewhere what is at work.
      auto* bar = new QProgressBar(client_);
      bar->setTextVisible(false);
      bar->setFocusPolicy(Qt::NoFocus);
      c.progress = bar;
      c.widget = bar;
      break;
    }
    case ControlKind::GroupBox: {
      auto* group = new FrameGroupBox(text, client_);
      group->setFocusPolicy(Qt::NoFocus);
      c.group = group;
      c.widget = group;
      break;
    }
    case ControlKind::Static: {
      auto* label = new QLabel(client_);
      label->setTextFormat(Qt::PlainText);
      const DWORD type = w->style & SS_TYPEMASK;
      if (type == SS_ICON) {
        // One of the system's icons, which the program names once the dialog is up.
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        c.icon = label;
        c.widget = label;
        break;
      }
      if (type == SS_BITMAP) {
        // Draws nothing, and covers nothing, until it has a picture.
        label->setAlignment(Qt::AlignCenter);
        label->setAutoFillBackground(true);
        label->hide();
        c.picture = label;
        c.widget = label;
        break;
      }
      Qt::Alignment align = Qt::AlignLeft;
      if (type == SS_CENTER) align = Qt::AlignHCenter;
      if (type == SS_RIGHT) align = Qt::AlignRight;
      if ((w->style & SS_PATHELLIPSIS) && !(w->style & SS_SUNKEN)) {
        // A name that changes as the work goes on, such as the file at work: one line, cut in the
        // middle, so both the folder it starts with and its own name stay readable.
        label->setAlignment(align | Qt::AlignVCenter);
        label->setWordWrap(false);
        c.oneLine = true;
      } else if (w->style & SS_SUNKEN) {
        // A sunken label is a field showing one value, such as a folder's path: one line, cut in
        // the middle when too long, so both its start and the folder at its end stay readable.
        label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        label->setLineWidth(1);
        label->setAlignment(align | Qt::AlignVCenter);
        label->setWordWrap(false);
        label->setIndent(label->fontMetrics().horizontalAdvance(QLatin1Char('x')) / 2);
        c.oneLine = true;
      } else {
        label->setAlignment(align | Qt::AlignTop);
        label->setWordWrap(type == 0 || type == SS_CENTER || type == SS_RIGHT);
      }
      c.label = label;
      c.widget = label;
      break;
    }
  }
  QRect rect = DialogRect(w->x, w->y, w->cx, w->cy, units_);
  if (c.oneLine) {
    // Dialog units round down; the line must still fit whole, descenders included.
    const int needed = c.label->fontMetrics().height() + 2 * c.label->frameWidth();
    if (rect.height() < needed) rect.setHeight(needed);
  }
  c.widget->setGeometry(rect);
  if (w->id != -1) c.widget->setObjectName(QStringLiteral("control-%1").arg(w->id));
  if (c.list || c.button || c.edit || c.text) {
    c.widget->setFocusPolicy((w->style & WS_TABSTOP) ? Qt::StrongFocus : Qt::ClickFocus);
  }
  index_[w] = controls_.size();
  controls_.push_back(c);
}

QWidget* DialogView::WidgetOf(const Window* control) const {
  auto it = index_.find(control);
  return it == index_.end() ? nullptr : controls_[it->second].widget;
}

QMimeData* DialogView::DragData(const Window* list) {
  const std::string files = drags_ ? drags_(const_cast<Window*>(list)) : std::string();
  QList<QUrl> urls;
  std::size_t at = 0;
  while (at < files.size()) {
    std::size_t end = files.find('\0', at);
    if (end == std::string::npos) end = files.size();
    if (end > at) {
      const QByteArray path(files.data() + at, static_cast<qsizetype>(end - at));
      urls << QUrl::fromLocalFile(QFile::decodeName(path));
    }
    at = end + 1;
  }
  if (urls.isEmpty()) return nullptr;
  auto* data = new QMimeData;
  data->setUrls(urls);
  return data;
}

void DialogView::MarkMoved(const Window* control) {
  auto it = index_.find(control);
  if (it == index_.end()) return;
  controls_[it->second].moved = true;
  controls_[it->second].dirty = true;
  anyDirty_ = true;
}

void DialogView::Place(Control& c) {
  const RECT& r = c.window->rect;
  QRect rect(r.left, r.top, r.right - r.left, r.bottom - r.top);
  if (c.oneLine) {
    const int needed = c.label->fontMetrics().height() + 2 * c.label->frameWidth();
    if (rect.height() < needed) rect.setHeight(needed);
  }
  if (c.group) rect.adjust(0, -c.growUp, 0, 0);
  c.widget->setGeometry(rect);
  if (c.rich) c.rich->setGeometry(rect);
}

void DialogView::ClientResized() {
  if (!resizable_ || syncing_) return;
  const QSize size = client_->size();
  const RECT& now = dialog_->rect;
  if (size.width() == now.right - now.left && size.height() == now.bottom - now.top) return;
  Post(Input{Input::Kind::Size, 0, {size.width(), size.height()}, isMaximized() ? 2 : 0, {}});
}

void DialogView::RefreshPicture(Control& c) {
  const std::vector<char>& bytes = c.window->copyData;
  QImage image;
  if (!bytes.empty()) {
    image = QImage::fromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<int>(bytes.size()));
  }
  if (image.isNull()) {
    c.picture->clear();
    c.picture->hide();
    return;
  }
  QPixmap pixmap = QPixmap::fromImage(image);
  const QSize room = c.picture->size();
  // A large picture is shown whole; a small one at its own size, not blown up.
  if (pixmap.width() > room.width() || pixmap.height() > room.height()) {
    pixmap = pixmap.scaled(room, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  }
  c.picture->setPixmap(pixmap);
  c.picture->setToolTip(QStringLiteral("%1 x %2").arg(image.width()).arg(image.height()));
  c.picture->show();
  c.picture->raise();
  // The text it stands in for is not there to be scrolled or focused behind it.
  for (Control& other : controls_) {
    if (other.text && c.widget->geometry().contains(other.widget->geometry())) other.widget->hide();
  }
}

void DialogView::RefreshIcon(Control& c) {
  QStyle::StandardPixmap kind = QStyle::SP_CustomBase;
  if (c.window->icon == static_cast<int>(reinterpret_cast<std::uintptr_t>(IDI_WARNING))) kind = QStyle::SP_MessageBoxWarning;
  if (c.window->icon == static_cast<int>(reinterpret_cast<std::uintptr_t>(IDI_INFORMATION))) {
    kind = QStyle::SP_MessageBoxInformation;
  }
  if (kind == QStyle::SP_CustomBase) {
    c.icon->clear();
    c.icon->setObjectName(QStringLiteral("control-%1").arg(c.window->id));
    return;
  }
  const int size = std::min(c.icon->width(), c.icon->height());
  c.icon->setPixmap(style()->standardIcon(kind, nullptr, c.icon).pixmap(QSize(size, size)));
  // Tests and tools read which icon it is.
  c.icon->setProperty("systemIcon", kind == QStyle::SP_MessageBoxWarning ? QStringLiteral("warning")
                                                                         : QStringLiteral("information"));
}

void DialogView::RefreshRichText(Control& c) {
  // The same box, drawn from the rich text the program handed it instead of its plain text.
  const Window& w = *c.window;
  if (c.rich == nullptr) {
    c.rich = new QTextBrowser(client_);
    c.rich->setObjectName(c.text->objectName() + QStringLiteral("-rich"));
    c.rich->setOpenLinks(false);
    c.rich->setFocusPolicy(c.text->focusPolicy());
    c.text->hide();
  }
  c.rich->setGeometry(c.text->geometry());
  const QString html = QString::fromUtf8(w.copyData.data(), static_cast<qsizetype>(w.copyData.size()));
  if (c.rich->toHtml() != html) c.rich->setHtml(html);
  c.rich->show();
}

void DialogView::GiveLabelsTheirBuddies() {
  // As in a Windows dialog, a label's marked letter belongs to the control that follows it in the
  // template and takes the focus; after the last control the search goes on from the first, as
  // the dialog manager's next tab stop does.
  for (std::size_t i = 0; i < controls_.size(); ++i) {
    Control& c = controls_[i];
    if (!c.label || c.oneLine || MnemonicLetter(DecodeText(c.window->text)).isNull()) continue;
    for (std::size_t step = 1; step < controls_.size(); ++step) {
      const Control& next = controls_[(i + step) % controls_.size()];
      if ((next.window->style & WS_TABSTOP) && (next.list || next.edit || next.text || next.button)) {
        c.label->setBuddy(next.widget);
        break;
      }
    }
  }
}

void DialogView::MarkDirty(const Window* control) {
  auto it = index_.find(control);
  if (it == index_.end()) return;
  controls_[it->second].dirty = true;
  anyDirty_ = true;
}

void DialogView::Refresh() {
  syncing_ = true;
  if (titleDirty_) {
    setWindowTitle(WindowTitleText(dialog_->text));
    titleDirty_ = false;
  }
  if (menuDirty_) {
    menuDirty_ = false;
    BuildMenu();
  }
  if (anyDirty_) {
    for (Control& c : controls_) {
      if (c.dirty) RefreshControl(c);
    }
    anyDirty_ = false;
  }
  if (pendingFocus_) {
    if (QWidget* w = WidgetOf(pendingFocus_)) w->setFocus(Qt::OtherFocusReason);
    pendingFocus_ = nullptr;
  }
  syncing_ = false;
}

void DialogView::RefreshControl(Control& c) {
  c.dirty = false;
  const Window& w = *c.window;
  if (c.moved) {
    c.moved = false;
    Place(c);
  }
  if (c.list) {
    RefreshList(c);
  } else if (c.picture) {
    RefreshPicture(c);
  } else if (c.progress) {
    c.progress->setRange(w.rangeLow, w.rangeHigh);
    c.progress->setValue(w.position);
  } else if (c.text) {
    if (w.copyDataKind == kRichTextData && !w.copyData.empty()) {
      RefreshRichText(c);
    } else {
      QString text = DecodeText(w.text);
      text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
      if (c.text->toPlainText() != text) {
        c.text->setPlainText(text);
        // As the program left it: at the start, nothing selected.
        c.text->moveCursor(QTextCursor::Start);
      }
    }
  } else if (c.edit) {
    const QString text = DecodeText(w.text);
    // Only a change by the program is copied in, so the caret stays where the user typed.
    if (c.edit->text() != text) c.edit->setText(text);
  } else if (c.label && c.oneLine) {
    const QString text = DecodeText(w.text);
    const int room = c.label->contentsRect().width() - c.label->indent();
    const QString shown = c.label->fontMetrics().elidedText(text, Qt::ElideMiddle, room);
    c.label->setText(shown);
    c.label->setToolTip(text);
  } else if (c.icon) {
    RefreshIcon(c);
  } else if (c.label) {
    // A label that names the control after it shows its marked letter, which gives that control
    // the focus with Alt; one that names none shows its text without the marks.
    c.label->setText(c.label->buddy() ? DecodeText(w.text) : StripMnemonics(DecodeText(w.text)));
  } else if (c.button) {
    c.button->setText(DecodeText(w.text));
  } else if (c.group) {
    c.group->setTitle(DecodeText(w.text));
  }
}

void DialogView::RefreshList(Control& c) {
  const bool refilled = c.model->Refresh();
  const std::vector<int> wanted = c.window->list->SelectedItems();
  if (!refilled && wanted == SelectedRows(*c.list)) return;
  QItemSelectionModel* selection = c.list->selectionModel();
  selection->select(SelectionOf(c.model, wanted), QItemSelectionModel::ClearAndSelect);
  if (!c.window->list->multiple() && !wanted.empty()) {
    // A list box that selects one item also moves its caret there and scrolls it into view.
    const QModelIndex at = c.model->index(wanted.front(), 0);
    selection->setCurrentIndex(at, QItemSelectionModel::NoUpdate);
    c.list->scrollTo(at);
  } else if (refilled && !wanted.empty()) {
    // The program refilled the list and chose an item in it: the user is to see that item.
    const QModelIndex at = c.model->index(wanted.front(), 0);
    selection->setCurrentIndex(at, QItemSelectionModel::NoUpdate);
    c.list->scrollTo(at);
  }
}

void DialogView::UserSelected(Control& c) {
  if (syncing_) return;
  std::vector<int> rows = SelectedRows(*c.list);
  if (!c.window->list->multiple() && rows.empty()) {
    // The user cannot empty a single-selection list box (Ctrl+click would in Qt): put it back.
    QTimer::singleShot(0, this, [this, w = c.window] {
      auto it = index_.find(w);
      if (it == index_.end()) return;
      syncing_ = true;
      Control& again = controls_[it->second];
      const std::vector<int> wanted = again.window->list->SelectedItems();
      again.list->selectionModel()->select(SelectionOf(again.model, wanted),
                                           QItemSelectionModel::ClearAndSelect);
      syncing_ = false;
    });
    return;
  }
  Post(Input{Input::Kind::Select, c.window->id, std::move(rows), -1, {}});
}

void DialogView::Post(Input input) {
  if (!syncing_ && post_) post_(input);
}

void DialogView::SetPlacement(const QRect& normal, bool maximized) {
  placement_ = normal;
  placedMaximized_ = maximized;
  if (!presented_) return;
  setGeometry(normal);
  if (maximized) showMaximized();
}

QRect DialogView::PlacementRect() const {
  if (isMaximized() || isMinimized()) {
    const QRect normal = normalGeometry();
    if (!normal.isEmpty()) return normal;
  }
  return geometry();
}

void DialogView::Present() {
  if (presented_) return;
  presented_ = true;
  if (!placement_.isNull()) {
    adjustSize();
    // The place kept, on a screen that is there now, and no smaller than the window may be.
    QRect place = placement_;
    place.setSize(place.size().expandedTo(minimumSize()));
    QScreen* screen = QGuiApplication::screenAt(place.center());
    if (screen == nullptr) screen = QGuiApplication::primaryScreen();
    if (screen != nullptr) {
      const QRect area = screen->availableGeometry();
      place.setSize(place.size().boundedTo(area.size()));
      place.moveLeft(std::max(area.left(), std::min(place.left(), area.right() + 1 - place.width())));
      place.moveTop(std::max(area.top(), std::min(place.top(), area.bottom() + 1 - place.height())));
    }
    setGeometry(place);
    if (placedMaximized_) {
      showMaximized();
    } else {
      show();
    }
    raise();
    activateWindow();
    return;
  }
  if (resizable_) {
    // The program may ask for more room than the template gives; never less.
    POINT minimum{}, maximum{};
    TrackSizeLimits(dialog_, minimum, maximum);
    client_->setMinimumSize(client_->minimumSize().expandedTo(QSize(minimum.x, minimum.y)));
  }
  adjustSize();
  QWidget* owner = parentWidget();
  QScreen* screen = owner ? owner->screen() : QGuiApplication::primaryScreen();
  if (resizable_) WidenForLongestLines(screen);
  if (dialog_->style & DS_CENTER) {
    // A dialog of the program opens over the window it belongs to, as Windows centres a dialog on
    // its owner; only the main window, which has none, is centred on the screen.
    const QRect area = screen ? screen->availableGeometry() : QRect();
    QPoint at = (owner ? owner->frameGeometry().center() : area.center()) - QPoint(width() / 2, height() / 2);
    if (!area.isEmpty()) {
      // Whole on the screen, where it fits.
      at.setX(std::max(area.left(), std::min(at.x(), area.right() + 1 - frameGeometry().width())));
      at.setY(std::max(area.top(), std::min(at.y(), area.bottom() + 1 - frameGeometry().height())));
    }
    move(at);
  } else if (owner) {
    // A template's position counts from the owner's client area.
    const auto* ownerView = dynamic_cast<const DialogView*>(owner);
    const QWidget* origin = ownerView ? ownerView->client() : owner;
    move(origin->mapToGlobal(QPoint(DialogX(dialog_->x, units_), DialogY(dialog_->y, units_))));
  }
  show();
  raise();
  activateWindow();
}

void DialogView::WidenForLongestLines(const QScreen* screen) {
  // A viewer that does not wrap (a hex dump, a table) opens wide enough for its longest line, as
  // far as the screen allows, rather than cutting its last columns off at the template's width.
  int wanted = 0;
  for (const Control& c : controls_) {
    if (!c.text || c.text->lineWrapMode() != QPlainTextEdit::NoWrap || !c.text->isVisibleTo(this)) continue;
    const QFontMetrics metrics(c.text->font());
    int longest = 0;
    int lines = 0;
    for (QTextBlock block = c.text->document()->begin(); block.isValid() && lines < 2000; block = block.next(), ++lines) {
      longest = std::max(longest, metrics.horizontalAdvance(block.text()));
    }
    const int room = c.text->viewport()->width() - 2 * static_cast<int>(c.text->document()->documentMargin());
    const int scrollBar = c.text->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, c.text);
    if (longest > room) wanted = std::max(wanted, longest - room + scrollBar + 2 * metrics.averageCharWidth());
  }
  if (wanted <= 0) return;
  int width = client_->width() + wanted;
  if (screen != nullptr) {
    const int frame = frameGeometry().width() - geometry().width();
    width = std::min(width, screen->availableGeometry().width() * 9 / 10 - frame);
  }
  if (width > client_->width()) {
    client_->resize(width, client_->height());
    adjustSize();
    resize(width, height());
  }
}

void DialogView::KeepTextsInsideGroupBoxes() {
  for (Control& g : controls_) {
    if (!g.group) continue;
    const QRect frame = g.group->geometry();
    const int insideTop = frame.top() + static_cast<FrameGroupBox*>(g.group)->Inside().top();
    int overlap = 0;
    for (const Control& c : controls_) {
      if (c.label && frame.contains(c.widget->geometry())) {
        overlap = std::max(overlap, insideTop - c.widget->geometry().top());
      }
    }
    // The template leaves room for the title as Windows draws it, a line's height; Qt's title
    // takes a few pixels more, which would put the frame's top line through the text below it.
    // The frame grows upwards instead, into the gap that templates leave above a group box, and
    // the text keeps its place and its room.
    if (overlap > 0) {
      g.growUp = overlap;
      g.group->setGeometry(frame.adjusted(0, -overlap, 0, 0));
    }
  }
}

void DialogView::UpdateDefaultButton() {
  // As in Windows, a push button with the focus is the default one while it has it, so the button
  // drawn as the default is the one that Enter presses; otherwise the template's default is.
  const QPushButton* focused = nullptr;
  for (const Control& c : controls_) {
    if (c.button && c.button->hasFocus()) focused = c.button;
  }
  for (const Control& c : controls_) {
    if (!c.button) continue;
    c.button->setDefault(focused ? c.button == focused
                                 : c.window->control == ControlKind::DefPushButton);
  }
}

void DialogView::ClientMouse(QMouseEvent& event) {
  const QPoint at = event.position().toPoint();
  switch (event.type()) {
    case QEvent::MouseButtonPress:
      if (event.button() != Qt::LeftButton) return;
      mouseHeld_ = true;
      Post(Input{Input::Kind::Mouse, 0, {at.x(), at.y()}, static_cast<int>(WM_LBUTTONDOWN), {}});
      return;
    case QEvent::MouseButtonRelease:
      if (event.button() != Qt::LeftButton || !mouseHeld_) return;
      mouseHeld_ = false;
      Post(Input{Input::Kind::Mouse, 0, {at.x(), at.y()}, static_cast<int>(WM_LBUTTONUP), {}});
      return;
    case QEvent::MouseMove:
      if (mouseHeld_) {
        Post(Input{Input::Kind::Mouse, 0, {at.x(), at.y()}, static_cast<int>(WM_MOUSEMOVE), {}});
        return;
      }
      if (cursors_) {
        const int shape = cursors_(dialog_, at.x(), at.y());
        if (shape == static_cast<int>(reinterpret_cast<std::uintptr_t>(IDC_SIZEWE))) {
          client_->setCursor(Qt::SplitHCursor);
        } else {
          client_->unsetCursor();
        }
      }
      return;
    default:
      return;
  }
}

bool DialogView::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    if (auto* menu = qobject_cast<QMenu*>(watched)) {
      const auto& key = *static_cast<QKeyEvent*>(event);
      if (key.modifiers() == Qt::NoModifier && MenuArrow(*menu, key.key())) return true;
      return false;
    }
  }
  if (watched == client_ && event->type() == QEvent::Resize) {
    ClientResized();
    return false;
  }
  if (event->type() == QEvent::KeyPress && qobject_cast<QLineEdit*>(watched) != nullptr) {
    const auto& key = *static_cast<QKeyEvent*>(event);
    int virtualKey = 0, modifiers = 0;
    if (ProgramKey(key, virtualKey, modifiers) && (modifiers & (FALT | FCONTROL)) == FALT) {
      Post(Input{Input::Kind::Key, virtualKey, {}, modifiers, {}});
      return true;
    }
  }
  if (auto* list = qobject_cast<QListView*>(watched); list != nullptr && list->property("programId").isValid()) {
    bool fromKeyboard = event->type() == QEvent::ContextMenu &&
                        static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Keyboard;
    if (event->type() == QEvent::KeyPress) {
      const auto& key = *static_cast<QKeyEvent*>(event);
      fromKeyboard = key.key() == Qt::Key_Menu || (key.key() == Qt::Key_F10 && key.modifiers() == Qt::ShiftModifier);
    }
    if (fromKeyboard) {
      Post(Input{Input::Kind::ContextMenu, list->property("programId").toInt(), {}, -1, {}});
      return true;
    }
  }
  if (watched == client_ && (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease ||
                             event->type() == QEvent::MouseMove)) {
    ClientMouse(*static_cast<QMouseEvent*>(event));
    return false;
  }
  if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
    if (event->type() == QEvent::FocusIn) {
      // The focus ring shows on the button that has the focus, however it got there, so Enter
      // never presses a button the user cannot see is chosen.
      setAttribute(Qt::WA_KeyboardFocusChange);
    }
    // Qt moves the focus first and tells after: the button losing it no longer has it, and the
    // one gaining it has it already.
    UpdateDefaultButton();
  }
  return QWidget::eventFilter(watched, event);
}

void DialogView::SetBusy(bool busy) {
  busy_ = busy;
  if (busy) {
    setCursor(Qt::WaitCursor);
  } else {
    unsetCursor();
  }
}

void DialogView::keyPressEvent(QKeyEvent* event) {
  const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && mods == Qt::NoModifier) {
    // A push button with the focus answers Enter itself, as in any Windows dialog.
    for (const Control& c : controls_) {
      if (c.button && c.button->hasFocus()) {
        Post(Input{Input::Kind::Click, c.window->id, {}, -1, {}});
        return;
      }
    }
    // Enter tells which control it was pressed in: in a list it can mean "open this item".
    int focusedId = 0;
    for (const Control& c : controls_) {
      if (c.widget->hasFocus()) focusedId = c.window->id;
    }
    Post(Input{Input::Kind::Enter, focusedId, {}, -1, {}});
    return;
  }
  if (event->key() == Qt::Key_Escape && mods == Qt::NoModifier) {
    Post(Input{Input::Kind::Escape, 0, {}, -1, {}});
    return;
  }
  // Keys no control took: the program's keyboard shortcuts, if it has any.
  int virtualKey = 0;
  int modifiers = 0;
  if (ProgramKey(*event, virtualKey, modifiers)) {
    Post(Input{Input::Kind::Key, virtualKey, {}, modifiers, {}});
    return;
  }
  QWidget::keyPressEvent(event);
}

namespace {

// The dropped files' paths as the stand-in takes them, or nothing when one of them is not a file
// on this machine.
std::string DroppedPaths(const QMimeData* data) {
  if (data == nullptr || !data->hasUrls()) return {};
  std::string paths;
  for (const QUrl& url : data->urls()) {
    if (!url.isLocalFile()) return {};
    const QByteArray path = QFile::encodeName(url.toLocalFile());
    if (path.isEmpty()) return {};
    paths.append(path.constData(), static_cast<std::size_t>(path.size()));
    paths += '\0';
  }
  return paths;
}

}  // namespace

void DialogView::dragEnterEvent(QDragEnterEvent* event) { dragMoveEvent(event); }

void DialogView::dragMoveEvent(QDragMoveEvent* event) {
  if (!dialog_->acceptsFiles || busy_ || DroppedPaths(event->mimeData()).empty()) {
    event->ignore();
    return;
  }
  event->setDropAction(Qt::CopyAction);
  event->accept();
  // The program shows where the files would go; it hears of each new place of the pointer.
  const QPoint at = client_->mapFrom(this, event->position().toPoint());
  if (!dragging_ || at != dragPoint_) {
    dragging_ = true;
    dragPoint_ = at;
    Post(Input{Input::Kind::DragOver, 0, {at.x(), at.y()}, -1, {}});
  }
}

void DialogView::dragLeaveEvent(QDragLeaveEvent* event) {
  event->accept();
  if (!dragging_) return;
  dragging_ = false;
  Post(Input{Input::Kind::DragLeave, 0, {}, -1, {}});
}

void DialogView::dropEvent(QDropEvent* event) {
  dragging_ = false;
  std::string paths = DroppedPaths(event->mimeData());
  if (!dialog_->acceptsFiles || busy_ || paths.empty()) {
    event->ignore();
    return;
  }
  event->setDropAction(Qt::CopyAction);
  event->accept();
  const QPoint at = client_->mapFrom(this, event->position().toPoint());
  Post(Input{Input::Kind::Drop, 0, {at.x(), at.y()}, -1, std::move(paths)});
}

void DialogView::closeEvent(QCloseEvent* event) {
  // The window stays until the program ends its dialog; the close box is only a request.
  event->ignore();
  Post(Input{Input::Kind::Close, 0, {}, -1, {}});
}

}  // namespace platform::qt
