#include "frontends/qt/dialog_view.h"

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QGuiApplication>
#include <QItemSelection>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTextBlock>
#include <QStyle>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

#include "frontends/qt/list_model.h"
#include "frontends/qt/text_codec.h"
#include "platform/window.h"
#include "resources/resources.h"

namespace frontends::qt {

namespace {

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

DialogView::DialogView(Window* dialog, QWidget* ownerView, std::function<void(const platform::Input&)> post)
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
  for (auto& child : dialog->children) {
    index_[child.get()] = controls_.size();
    controls_.push_back(MakeControlView(child.get(), client_, *this, units_));
  }
  // Group boxes only frame other controls: they stay behind them and never take their clicks.
  for (auto& c : controls_) {
    if (dynamic_cast<GroupControl*>(c.get())) c->widget()->lower();
  }
  GiveLabelsTheirBuddies();
  KeepTextsInsideGroupBoxes();
  UpdateDefaultButton();
  Refresh();
}

DialogView::~DialogView() = default;

QWidget* DialogView::WidgetOf(const Window* control) const {
  auto it = index_.find(control);
  return it == index_.end() ? nullptr : controls_[it->second]->widget();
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
  controls_[it->second]->moved = true;
  controls_[it->second]->dirty = true;
  anyDirty_ = true;
}

void DialogView::ClientResized() {
  if (!resizable_ || syncing_) return;
  const QSize size = client_->size();
  const RECT& now = dialog_->rect;
  if (size.width() == now.right - now.left && size.height() == now.bottom - now.top) return;
  Post(platform::Input{platform::Input::Kind::Size, 0, {size.width(), size.height()}, isMaximized() ? 2 : 0, {}});
}

void DialogView::GiveLabelsTheirBuddies() {
  // As in a Windows dialog, a label's marked letter belongs to the control that follows it in the
  // template and takes the focus; after the last control the search goes on from the first, as
  // the dialog manager's next tab stop does.
  for (std::size_t i = 0; i < controls_.size(); ++i) {
    auto* c = dynamic_cast<LabelControl*>(controls_[i].get());
    if (!c || c->oneLine() || MnemonicLetter(DecodeText(c->window()->text)).isNull()) continue;
    for (std::size_t step = 1; step < controls_.size(); ++step) {
      const ControlView& next = *controls_[(i + step) % controls_.size()];
      if ((next.window()->style & WS_TABSTOP) && next.TakesFocus()) {
        c->label()->setBuddy(next.widget());
        break;
      }
    }
  }
}

void DialogView::MarkDirty(const Window* control) {
  auto it = index_.find(control);
  if (it == index_.end()) return;
  controls_[it->second]->dirty = true;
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
    for (auto& c : controls_) {
      if (c->dirty) RefreshControl(*c);
    }
    anyDirty_ = false;
  }
  if (pendingFocus_) {
    if (QWidget* w = WidgetOf(pendingFocus_)) w->setFocus(Qt::OtherFocusReason);
    pendingFocus_ = nullptr;
  }
  syncing_ = false;
}

void DialogView::RefreshControl(ControlView& c) {
  c.dirty = false;
  if (c.moved) {
    c.moved = false;
    const RECT& r = c.window()->rect;
    c.Place(QRect(r.left, r.top, r.right - r.left, r.bottom - r.top));
  }
  c.Refresh();
}

void DialogView::ListSelected(ListControl& c) {
  if (syncing_) return;
  std::vector<int> rows = SelectedRows(*c.list());
  if (!c.window()->list->multiple() && rows.empty()) {
    // The user cannot empty a single-selection list box (Ctrl+click would in Qt): put it back.
    QTimer::singleShot(0, this, [this, w = c.window()] {
      auto it = index_.find(w);
      if (it == index_.end()) return;
      syncing_ = true;
      auto& again = static_cast<ListControl&>(*controls_[it->second]);
      again.Select(again.window()->list->SelectedItems());
      syncing_ = false;
    });
    return;
  }
  Post(platform::Input{platform::Input::Kind::Select, c.window()->id, std::move(rows), -1, {}});
}

QWidget* DialogView::View() { return this; }

bool DialogView::Syncing() const { return syncing_; }

void DialogView::DragStarting(QDrag& drag) {
  if (dragStarting_) dragStarting_(drag);
}

void DialogView::DragEnded(Window* list) {
  if (dragEnded_) dragEnded_(list);
}

std::string DialogView::Tip(Window* list, int row) { return tips_ ? tips_(list, row) : std::string(); }

void DialogView::Covered(const QRect& area) {
  for (auto& c : controls_) {
    if (dynamic_cast<ViewerControl*>(c.get()) && area.contains(c->widget()->geometry())) c->widget()->hide();
  }
}

void DialogView::Post(platform::Input input) {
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
    platform::TrackSizeLimits(dialog_, minimum, maximum);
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
  for (const auto& c : controls_) {
    const auto* viewer = dynamic_cast<const ViewerControl*>(c.get());
    if (viewer == nullptr) continue;
    QPlainTextEdit* text = viewer->text();
    if (text->lineWrapMode() != QPlainTextEdit::NoWrap || !text->isVisibleTo(this)) continue;
    const QFontMetrics metrics(text->font());
    int longest = 0;
    int lines = 0;
    for (QTextBlock block = text->document()->begin(); block.isValid() && lines < 2000;
         block = block.next(), ++lines) {
      longest = std::max(longest, metrics.horizontalAdvance(block.text()));
    }
    const int room = text->viewport()->width() - 2 * static_cast<int>(text->document()->documentMargin());
    const int scrollBar = text->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, text);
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
  for (auto& each : controls_) {
    auto* g = dynamic_cast<GroupControl*>(each.get());
    if (g == nullptr) continue;
    const QRect frame = g->widget()->geometry();
    const int insideTop = frame.top() + g->Inside().top();
    int overlap = 0;
    for (const auto& c : controls_) {
      if (dynamic_cast<const LabelControl*>(c.get()) && frame.contains(c->widget()->geometry())) {
        overlap = std::max(overlap, insideTop - c->widget()->geometry().top());
      }
    }
    // The template leaves room for the title as Windows draws it, a line's height; Qt's title
    // takes a few pixels more, which would put the frame's top line through the text below it.
    // The frame grows upwards instead, into the gap that templates leave above a group box, and
    // the text keeps its place and its room.
    if (overlap > 0) g->GrowUp(overlap);
  }
}

void DialogView::UpdateDefaultButton() {
  // As in Windows, a push button with the focus is the default one while it has it, so the button
  // drawn as the default is the one that Enter presses; otherwise the template's default is.
  const QPushButton* focused = nullptr;
  for (const auto& c : controls_) {
    const auto* b = dynamic_cast<const ButtonControl*>(c.get());
    if (b && b->button()->hasFocus()) focused = b->button();
  }
  for (const auto& c : controls_) {
    const auto* b = dynamic_cast<const ButtonControl*>(c.get());
    if (b == nullptr) continue;
    b->button()->setDefault(focused ? b->button() == focused
                                    : b->window()->control == platform::ControlKind::DefPushButton);
  }
}

void DialogView::ClientMouse(QMouseEvent& event) {
  const QPoint at = event.position().toPoint();
  switch (event.type()) {
    case QEvent::MouseButtonPress:
      if (event.button() != Qt::LeftButton) return;
      mouseHeld_ = true;
      Post(platform::Input{platform::Input::Kind::Mouse, 0, {at.x(), at.y()}, static_cast<int>(WM_LBUTTONDOWN), {}});
      return;
    case QEvent::MouseButtonRelease:
      if (event.button() != Qt::LeftButton || !mouseHeld_) return;
      mouseHeld_ = false;
      Post(platform::Input{platform::Input::Kind::Mouse, 0, {at.x(), at.y()}, static_cast<int>(WM_LBUTTONUP), {}});
      return;
    case QEvent::MouseMove:
      if (mouseHeld_) {
        Post(platform::Input{platform::Input::Kind::Mouse, 0, {at.x(), at.y()}, static_cast<int>(WM_MOUSEMOVE), {}});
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
  if (auto* list = qobject_cast<QListView*>(watched); list != nullptr && list->property("programId").isValid()) {
    bool fromKeyboard = event->type() == QEvent::ContextMenu &&
                        static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Keyboard;
    if (event->type() == QEvent::KeyPress) {
      const auto& key = *static_cast<QKeyEvent*>(event);
      fromKeyboard = key.key() == Qt::Key_Menu || (key.key() == Qt::Key_F10 && key.modifiers() == Qt::ShiftModifier);
    }
    if (fromKeyboard) {
      Post(platform::Input{platform::Input::Kind::ContextMenu, list->property("programId").toInt(), {}, -1, {}});
      return true;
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
      Post(platform::Input{platform::Input::Kind::Key, virtualKey, {}, modifiers, {}});
      return true;
    }
  }
  if (watched == client_ && (event->type() == QEvent::MouseButtonPress ||
                             event->type() == QEvent::MouseButtonRelease || event->type() == QEvent::MouseMove)) {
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
    for (const auto& c : controls_) {
      const auto* b = dynamic_cast<const ButtonControl*>(c.get());
      if (b && b->button()->hasFocus()) {
        Post(platform::Input{platform::Input::Kind::Click, b->window()->id, {}, -1, {}});
        return;
      }
    }
    // Enter tells which control it was pressed in: in a list it can mean "open this item".
    int focusedId = 0;
    for (const auto& c : controls_) {
      if (c->widget()->hasFocus()) focusedId = c->window()->id;
    }
    Post(platform::Input{platform::Input::Kind::Enter, focusedId, {}, -1, {}});
    return;
  }
  if (event->key() == Qt::Key_Escape && mods == Qt::NoModifier) {
    Post(platform::Input{platform::Input::Kind::Escape, 0, {}, -1, {}});
    return;
  }
  // Keys no control took: the program's keyboard shortcuts, if it has any.
  int virtualKey = 0;
  int modifiers = 0;
  if (ProgramKey(*event, virtualKey, modifiers)) {
    Post(platform::Input{platform::Input::Kind::Key, virtualKey, {}, modifiers, {}});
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
    Post(platform::Input{platform::Input::Kind::DragOver, 0, {at.x(), at.y()}, -1, {}});
  }
}

void DialogView::dragLeaveEvent(QDragLeaveEvent* event) {
  event->accept();
  if (!dragging_) return;
  dragging_ = false;
  Post(platform::Input{platform::Input::Kind::DragLeave, 0, {}, -1, {}});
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
  Post(platform::Input{platform::Input::Kind::Drop, 0, {at.x(), at.y()}, -1, std::move(paths)});
}

void DialogView::closeEvent(QCloseEvent* event) {
  // The window stays until the program ends its dialog; the close box is only a request.
  event->ignore();
  Post(platform::Input{platform::Input::Kind::Close, 0, {}, -1, {}});
}

}  // namespace frontends::qt
