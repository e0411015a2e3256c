#include "frontends/qt/qt_frontend.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGridLayout>
#include <QSpacerItem>
#include <QClipboard>
#include <QGuiApplication>
#include <QListView>
#include <QSettings>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QUrl>
#include <QEventLoop>
#include <QFile>
#include <QCursor>
#include <QFileDialog>
#include <QHeaderView>
#include <QTreeView>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <algorithm>

#include "frontends/qt/dialog_view.h"
#include "frontends/qt/text_codec.h"
#include "platform/window.h"

namespace frontends::qt {

// While the program is busy, the mouse and the keyboard do nothing in its windows: the clicks and
// keys are eaten as they arrive, and those that arrived during the work are eaten once it ends,
// rather than delivered to whatever the program shows next. Message boxes that come up during the
// work are not the program's windows and take input as usual.
class InputDropper : public QObject {
 public:
  explicit InputDropper(const QtFrontEnd& frontEnd) : frontEnd_(frontEnd) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
      case QEvent::ShortcutOverride:
      case QEvent::Shortcut:
      case QEvent::Wheel:
      case QEvent::TouchBegin:
      case QEvent::TouchUpdate:
      case QEvent::TouchEnd:
      case QEvent::Close:
        break;
      default:
        return false;
    }
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget == nullptr) {
      // Events reach the QWindow before its widget; the widget's turn decides.
      return false;
    }
    const auto* view = dynamic_cast<const DialogView*>(widget->window());
    // The work's own window (a progress window) is there to take the user's Cancel.
    return view != nullptr && frontEnd_.ViewOf(view->dialog()) == view && !view->dialog()->modeless;
  }

 private:
  const QtFrontEnd& frontEnd_;
};

QtFrontEnd::QtFrontEnd() = default;

QtFrontEnd::~QtFrontEnd() {
  while (!order_.empty()) DestroyView(order_.back());
}

void QtFrontEnd::BusyChanged(bool busy) {
  if (busy) {
    busy_ = true;
    dropper_ = std::make_unique<InputDropper>(*this);
    QCoreApplication::instance()->installEventFilter(dropper_.get());
    for (auto& [dialog, view] : views_) {
      if (!dialog->modeless) view->SetBusy(true);
    }
    // The work that follows runs without the event loop: show the title and the busy pointer now.
    Flush();
    QCoreApplication::processEvents();
    return;
  }
  // What the user did during the work is waiting in the window system's queue: take it and drop it
  // before the program asks for its next input.
  QCoreApplication::processEvents();
  QCoreApplication::instance()->removeEventFilter(dropper_.get());
  dropper_.reset();
  busy_ = false;
  for (auto& [dialog, view] : views_) {
    if (!dialog->modeless) view->SetBusy(false);
  }
}

DialogView* QtFrontEnd::ViewOf(const Window* dialog) const {
  auto it = views_.find(dialog);
  return it == views_.end() ? nullptr : it->second.get();
}

void QtFrontEnd::DestroyView(const Window* dialog) {
  auto it = views_.find(dialog);
  if (it != views_.end()) {
    dirty_.erase(it->second.get());
    it->second->hide();
    views_.erase(it);
  }
  order_.erase(std::remove(order_.begin(), order_.end(), dialog), order_.end());
}

void QtFrontEnd::Post(Window* dialog, const platform::Input& input) {
  // A new size is no command: the controls must follow it whenever the program gets to it. The
  // work's own window takes its input while the work runs.
  if (busy_ && input.kind != platform::Input::Kind::Size && !dialog->modeless) return;
  queue_.emplace_back(dialog, input);
  if (waiting_) waiting_->quit();
}

void QtFrontEnd::Flush() {
  for (DialogView* view : dirty_) view->Refresh();
  dirty_.clear();
}

platform::Input QtFrontEnd::NextInput(HWND dialog) {
  for (;;) {
    while (!queue_.empty()) {
      auto [target, input] = queue_.front();
      queue_.pop_front();
      // Only the window in front takes input; anything meant for another one is stale. A window
      // behind can still be resized, and its controls follow at once, as Windows sends WM_SIZE to
      // whichever window changed size.
      // Another program's save is news for the window that watches the file, whichever is in front.
      if (target == dialog || input.kind == platform::Input::Kind::FileChanged) return input;
      if (input.kind == platform::Input::Kind::Size && ViewOf(target) != nullptr)
        platform::DeliverInput(target, input);
    }
    Flush();
    if (DialogView* view = ViewOf(dialog)) view->Present();
    // Showing a window may have given it a size of its own, which the program lays out before the
    // user sees it.
    if (!queue_.empty()) continue;

    QEventLoop loop;
    const unsigned wait = ++waitCount_;
    if (onWaiting) {
      QTimer::singleShot(0, &loop, [this, wait, dialog] {
        if (wait == waitCount_ && onWaiting) onWaiting(dialog);
      });
    }
    waiting_ = &loop;
    loop.exec();
    waiting_ = nullptr;
    if (queue_.empty()) {
      // Only an application-wide quit ends the loop without input: the user is gone.
      while (!order_.empty()) DestroyView(order_.back());
      throw platform::UserGone{};
    }
  }
}

bool QtFrontEnd::PollInput(HWND dialog, platform::Input& input) {
  DialogView* view = ViewOf(dialog);
  if (view == nullptr) return false;
  const auto now = std::chrono::steady_clock::now();
  const bool first = !view->isVisible();
  if (!first && queue_.empty() && now - lastPoll_ < std::chrono::milliseconds(40)) return false;
  lastPoll_ = now;
  Flush();
  if (first) view->Present();
  if (onPumped) onPumped(dialog);
  QCoreApplication::processEvents();
  while (!queue_.empty()) {
    auto [target, next] = queue_.front();
    queue_.pop_front();
    if (target == dialog) {
      input = next;
      return true;
    }
    // Input for the windows behind came before the work began, or the dropper let it through: it
    // is stale now, as in NextInput. A new size still reaches its window.
    if (next.kind == platform::Input::Kind::Size && ViewOf(target) != nullptr) platform::DeliverInput(target, next);
  }
  return false;
}

QWidget* QtFrontEnd::OwnerWidget(HWND owner) const {
  for (const Window* candidate :
       {static_cast<const Window*>(owner), static_cast<const Window*>(platform::FrontDialog())}) {
    if (candidate == nullptr) continue;
    const Window* dialog = candidate->IsDialog() ? candidate : candidate->parent;
    DialogView* view = ViewOf(dialog);
    if (view && view->isVisible()) return view;
  }
  return nullptr;
}

void ConfigureMessageBox(QMessageBox& box, const std::string& text, const std::string& caption, UINT type) {
  box.setWindowTitle(WindowTitleText(caption));
  box.setTextFormat(Qt::PlainText);
  box.setText(DecodeText(text));
  switch (type & MB_ICONMASK) {
    case MB_ICONERROR:
      box.setIcon(QMessageBox::Critical);
      break;
    case MB_ICONWARNING:
      box.setIcon(QMessageBox::Warning);
      break;
    case MB_ICONINFORMATION:
      box.setIcon(QMessageBox::Information);
      break;
    default:
      box.setIcon(QMessageBox::NoIcon);
      break;
  }
  if ((type & MB_TYPEMASK) == MB_YESNO) {
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    // As in Windows, the first button is the default one; Escape and the close box answer No.
    box.setDefaultButton(QMessageBox::Yes);
    box.setEscapeButton(QMessageBox::No);
  } else {
    box.setStandardButtons(QMessageBox::Ok);
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Ok);
  }
  // A short text would make the box so narrow that its caption is cut to a letter or two: the
  // box is kept wide enough for the caption and the title bar's buttons.
  if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
    const QFontMetrics title(QApplication::font("QMdiSubWindowTitleBar"));
    const int wanted = title.horizontalAdvance(box.windowTitle()) + 8 * title.height();
    grid->addItem(new QSpacerItem(wanted, 0, QSizePolicy::Minimum, QSizePolicy::Expanding), grid->rowCount(), 0, 1,
                  grid->columnCount());
  }
}

int MessageBoxAnswer(const QMessageBox& box, UINT type) {
  if ((type & MB_TYPEMASK) != MB_YESNO) return IDOK;
  QAbstractButton* clicked = box.clickedButton();
  return clicked != nullptr && box.standardButton(clicked) == QMessageBox::Yes ? IDYES : IDNO;
}

int QtFrontEnd::ShowMessageBox(HWND owner, const std::string& text, const std::string& caption, UINT type) {
  Flush();
  QMessageBox box(OwnerWidget(owner));
  ConfigureMessageBox(box, text, caption, type);
  if (onMessageBox) QTimer::singleShot(0, &box, [this, &box] { onMessageBox(box); });
  box.exec();
  return MessageBoxAnswer(box, type);
}

QString QtNameFilter(const std::string& description, const std::string& pattern) {
  QStringList patterns;
  for (const QString& p : DecodeText(pattern).split(u';', Qt::SkipEmptyParts)) {
    const QString trimmed = p.trimmed();
    if (trimmed.isEmpty()) continue;
    patterns << (trimmed == QStringLiteral("*.*") ? QStringLiteral("*") : trimmed);
  }
  if (patterns.isEmpty()) patterns << QStringLiteral("*");
  return DecodeText(description) + QStringLiteral(" (") + patterns.join(u' ') + u')';
}

void ConfigureFileDialog(QFileDialog& dialog, const platform::FileDialogRequest& request, bool widgetDialog) {
  // The desktop's own dialog where it has one, with its places and its sizes; Qt's widget dialog
  // where it has none, and for tests, which drive the dialog's widgets.
  dialog.setOption(QFileDialog::DontUseNativeDialog, widgetDialog);
  // The stand-in asks about replacing a file and adds the default extension itself.
  dialog.setOption(QFileDialog::DontConfirmOverwrite);
  // The program's descriptions already name their patterns; Qt's copy of them stays out of sight.
  dialog.setOption(QFileDialog::HideNameFilterDetails);
  dialog.setWindowTitle(WindowTitleText(request.title));
  dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  if (request.save) {
    dialog.setFileMode(QFileDialog::AnyFile);
  } else if (request.multiple) {
    dialog.setFileMode(QFileDialog::ExistingFiles);
  } else {
    dialog.setFileMode(request.mustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
  }
  QStringList filters;
  for (const auto& [description, pattern] : request.filters) {
    filters << QtNameFilter(description, pattern);
  }
  if (!filters.isEmpty()) {
    dialog.setNameFilters(filters);
    const int index = request.filterIndex >= 1 && request.filterIndex <= filters.size() ? request.filterIndex - 1 : 0;
    dialog.selectNameFilter(filters[index]);
  }
  dialog.setDirectory(request.initialDirectory.empty() ? QDir::currentPath()
                                                       : QFile::decodeName(request.initialDirectory.c_str()));
  if (!request.initialName.empty()) dialog.selectFile(QFile::decodeName(request.initialName.c_str()));
  if (widgetDialog) FollowFileDialogSize(dialog);
}

void FollowFileDialogSize(QFileDialog& dialog) {
  // Qt's own dialog gives its columns their widths once, at its first size: a larger dialog only
  // made the last column wider, and long names stayed cut. The names take the room the dialog is
  // given; size, type and date keep to what they show.
  for (QTreeView* view : dialog.findChildren<QTreeView*>()) {
    QHeaderView* header = view->header();
    if (header == nullptr || header->count() == 0) continue;
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int i = 1; i < header->count(); ++i) header->setSectionResizeMode(i, QHeaderView::ResizeToContents);
  }
}

void TakeFileDialogChoice(const QFileDialog& dialog, platform::FileDialogRequest& request) {
  request.chosen.clear();
  for (const QString& file : dialog.selectedFiles()) {
    const QByteArray bytes = QFile::encodeName(file);
    request.chosen.emplace_back(bytes.constData(), static_cast<std::size_t>(bytes.size()));
  }
  if (!request.multiple && request.chosen.size() > 1) request.chosen.resize(1);
  // With the details hidden, Qt names the chosen filter by its description alone.
  const QString selected = dialog.selectedNameFilter();
  for (std::size_t i = 0; i < request.filters.size(); ++i) {
    const auto& [description, pattern] = request.filters[i];
    if (selected == QtNameFilter(description, pattern) || selected == DecodeText(description)) {
      request.filterIndex = static_cast<int>(i) + 1;
      break;
    }
  }
}

bool QtFrontEnd::ShowFileDialog(platform::FileDialogRequest& request) {
  Flush();
  QFileDialog dialog(OwnerWidget(request.owner));
  ConfigureFileDialog(dialog, request, widgetFileDialogs);
  if (onFileDialog) QTimer::singleShot(0, &dialog, [this, &dialog] { onFileDialog(dialog); });
  if (dialog.exec() != QDialog::Accepted) return false;
  TakeFileDialogChoice(dialog, request);
  return !request.chosen.empty();
}

int QtFrontEnd::ShowPopupMenu(HWND owner, const std::vector<platform::PopupMenuItem>& items, int x, int y) {
  Flush();
  const Window* dialog = owner && !owner->IsDialog() ? owner->parent : owner;
  DialogView* view = ViewOf(dialog);
  QMenu menu(view);
  menu.setObjectName(QStringLiteral("popup-menu"));
  for (const platform::PopupMenuItem& item : items) {
    if (item.id == 0) {
      menu.addSeparator();
      continue;
    }
    QAction* action = menu.addAction(DecodeText(item.text));
    action->setData(item.id);
    action->setObjectName(QStringLiteral("popup-%1").arg(item.id));
  }
  const QPoint at = view && x != -1 ? view->client()->mapToGlobal(QPoint(x, y)) : QCursor::pos();
  if (onPopupMenu) QTimer::singleShot(0, &menu, [this, &menu] { onPopupMenu(menu); });
  QAction* chosen = menu.exec(at);
  return chosen ? chosen->data().toInt() : 0;
}

void QtFrontEnd::DialogOpened(HWND dialog) {
  QWidget* owner = dialog->owner ? ViewOf(dialog->owner) : nullptr;
  auto view = std::make_unique<DialogView>(dialog, owner,
                                           [this, dialog](const platform::Input& input) { Post(dialog, input); });
  // A tooltip asks the program only while it waits for the user, never in the middle of its work.
  view->SetTipSource([this](HWND list, int item) -> std::string {
    if (waiting_ == nullptr || busy_) return {};
    return platform::ItemTip(list, item);
  });
  view->SetDragSource([this](HWND list) -> std::string {
    if (waiting_ == nullptr || busy_) return {};
    std::string files = platform::BeginDrag(list);
    // The work of writing them may have changed what the window shows.
    Flush();
    return files;
  });
  view->SetDragStarting([this](QDrag& drag) {
    if (onDrag) onDrag(drag);
  });
  view->SetDragEnded([this](HWND list) {
    if (waiting_ == nullptr || busy_) return;
    platform::EndDrag(list);
    Flush();
  });
  view->SetCursorSource([this](HWND shown, int x, int y) -> int {
    if (waiting_ == nullptr || busy_) return 0;
    return platform::CursorAt(shown, x, y);
  });
  if (busy_ && !dialog->modeless) view->SetBusy(true);
  views_[dialog] = std::move(view);
  order_.push_back(dialog);
}

void QtFrontEnd::DialogEnded(HWND dialog, INT_PTR) {
  queue_.erase(
      std::remove_if(queue_.begin(), queue_.end(), [dialog](const auto& entry) { return entry.first == dialog; }),
      queue_.end());
  DestroyView(dialog);
}

void QtFrontEnd::TitleChanged(HWND dialog) {
  DialogView* view = ViewOf(dialog);
  if (view == nullptr) return;
  view->MarkTitleDirty();
  dirty_.insert(view);
  // A new title during long work is shown at once: no event loop runs until the work ends.
  if (busy_) {
    Flush();
    QCoreApplication::processEvents();
  }
}

void QtFrontEnd::MenuChanged(HWND dialog) {
  DialogView* view = ViewOf(dialog);
  if (view == nullptr) return;
  view->MarkMenuDirty();
  dirty_.insert(view);
}

bool QtFrontEnd::OpenWithSystem(const std::string& path) {
  if (onOpenWithSystem) return onOpenWithSystem(path);
  return QDesktopServices::openUrl(QUrl::fromLocalFile(QFile::decodeName(path.c_str())));
}

bool QtFrontEnd::GetPlacement(HWND dialog, RECT& normal, bool& maximized) {
  DialogView* view = ViewOf(dialog);
  if (view == nullptr) return platform::FrontEnd::GetPlacement(dialog, normal, maximized);
  const QRect r = view->PlacementRect();
  normal = RECT{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
  maximized = view->isMaximized();
  return true;
}

bool QtFrontEnd::SetPlacement(HWND dialog, const RECT& normal, bool maximized) {
  DialogView* view = ViewOf(dialog);
  if (view == nullptr) return false;
  view->SetPlacement(QRect(normal.left, normal.top, normal.right - normal.left, normal.bottom - normal.top),
                     maximized);
  return true;
}

void QtFrontEnd::WatchFile(const std::string& path) {
  if (!watcher_) {
    watcher_ = std::make_unique<QFileSystemWatcher>();
    QObject::connect(watcher_.get(), &QFileSystemWatcher::fileChanged,
                     [this](const QString& p) { WatchedPathChanged(p); });
    QObject::connect(watcher_.get(), &QFileSystemWatcher::directoryChanged,
                     [this](const QString& p) { WatchedPathChanged(p); });
  }
  const QString file = QFile::decodeName(path.c_str());
  watcher_->addPath(file);
  watcher_->addPath(QFileInfo(file).absolutePath());
  watched_.push_back(path);
}

void QtFrontEnd::UnwatchFile(const std::string& path) {
  watched_.erase(std::remove(watched_.begin(), watched_.end(), path), watched_.end());
  if (!watcher_) return;
  const QString file = QFile::decodeName(path.c_str());
  watcher_->removePath(file);
  watcher_->removePath(QFileInfo(file).absolutePath());
}

void QtFrontEnd::WatchedPathChanged(const QString& changed) {
  for (const std::string& path : watched_) {
    const QString file = QFile::decodeName(path.c_str());
    if (changed != file && changed != QFileInfo(file).absolutePath()) continue;
    // A file saved by putting a new one in its place is watched again under its name.
    if (!watcher_->files().contains(file) && QFileInfo::exists(file)) watcher_->addPath(file);
    if (Window* front = platform::FrontDialog())
      Post(front, platform::Input{platform::Input::Kind::FileChanged, 0, {}, -1, path});
  }
}

void QtFrontEnd::ClipboardChanged(const std::string& text) {
  QString shown = DecodeText(text);
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  QGuiApplication::clipboard()->setText(shown);
}

int QtFrontEnd::ItemFromPoint(HWND list, POINT at) {
  if (list == nullptr || list->parent == nullptr) return -1;
  DialogView* view = ViewOf(list->parent);
  auto* widget = view ? dynamic_cast<QListView*>(view->WidgetOf(list)) : nullptr;
  if (widget == nullptr) return -1;
  const QPoint inside = widget->viewport()->mapFrom(widget, QPoint(at.x, at.y));
  const QModelIndex index = widget->indexAt(inside);
  return index.isValid() ? index.row() : -1;
}

namespace {

// The registry's keys below HKEY_CURRENT_USER as Qt's settings name them: the program's own key is
// the settings file itself, and backslashes are groups.
QString SettingName(const std::string& key, const std::string& name) {
  QString path = DecodeText(key);
  const QString own = QStringLiteral("Software\\Parcelscope");
  if (path.compare(own, Qt::CaseInsensitive) == 0) {
    path.clear();
  } else if (path.startsWith(own + u'\\', Qt::CaseInsensitive)) {
    path = path.mid(own.size() + 1);
  }
  path.replace(u'\\', u'/');
  return path.isEmpty() ? DecodeText(name) : path + u'/' + DecodeText(name);
}

QSettings& UserSettings() {
  static QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Parcelscope"),
                            QStringLiteral("Parcelscope"));
  return settings;
}

}  // namespace

bool QtFrontEnd::ReadSetting(const std::string& key, const std::string& name, std::string& value) {
  QSettings& settings = UserSettings();
  // Another Parcelscope may have changed them since.
  settings.sync();
  const QVariant stored = settings.value(SettingName(key, name));
  if (!stored.isValid()) return false;
  // Bytes that are no UTF-8 (a path on Linux may be any) are kept as bytes.
  const QByteArray bytes = stored.typeId() == QMetaType::QByteArray ? stored.toByteArray()
                                                                    : stored.toString().toUtf8();
  value.assign(bytes.constData(), static_cast<std::size_t>(bytes.size()));
  return true;
}

void QtFrontEnd::WriteSetting(const std::string& key, const std::string& name, const std::string& value) {
  QSettings& settings = UserSettings();
  const QByteArray bytes(value.data(), static_cast<qsizetype>(value.size()));
  const QString text = QString::fromUtf8(bytes);
  if (text.toUtf8() == bytes) {
    settings.setValue(SettingName(key, name), text);
  } else {
    settings.setValue(SettingName(key, name), bytes);
  }
  settings.sync();
}

void QtFrontEnd::DeleteSetting(const std::string& key, const std::string& name) {
  QSettings& settings = UserSettings();
  settings.remove(SettingName(key, name));
  settings.sync();
}

void QtFrontEnd::ControlChanged(HWND control) {
  if (control == nullptr || control->parent == nullptr) return;
  DialogView* view = ViewOf(control->parent);
  if (view == nullptr) return;
  view->MarkDirty(control);
  dirty_.insert(view);
}

void QtFrontEnd::ControlMoved(HWND control) {
  if (control == nullptr || control->parent == nullptr) return;
  DialogView* view = ViewOf(control->parent);
  if (view == nullptr) return;
  view->MarkMoved(control);
  dirty_.insert(view);
}

void QtFrontEnd::FocusChanged(HWND control) {
  if (control == nullptr) return;
  const Window* dialog = control->IsDialog() ? control : control->parent;
  DialogView* view = ViewOf(dialog);
  if (view == nullptr) return;
  view->SetPendingFocus(control);
  dirty_.insert(view);
}

}  // namespace frontends::qt
