// The dialog view's menu bar: drawn from the menu the stand-in holds, again whenever the program
// changes it, with Left and Right going across both bars as along one.
#include <QAction>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>

#include "frontends/qt/dialog_view.h"
#include "frontends/qt/text_codec.h"
#include "platform/window.h"

namespace frontends::qt {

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
        Post(platform::Input{platform::Input::Kind::Menu, id, {}, -1, {}});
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

}  // namespace frontends::qt
