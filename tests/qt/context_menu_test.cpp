// The lists' menus with real input: a right click acts on the item under the pointer, the
// directory menu's Delete deletes the directory it was opened on, and the keyboard's menu keys
// open the focused list's menu on its selection.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <string>
#include <vector>

#include "frontends/qt/list_model.h"
#include "resources/resources.h"
#include "tests/qt/qt_session.h"
#include "tests/support/fixtures.h"

namespace {

using qt_testing::ClickRow;
using qt_testing::Rows;
using qt_testing::Session;
using testing_support::PackArchive;
using testing_support::TempDir;

std::vector<int> SelectedRows(const QListView& view) {
  std::vector<int> rows;
  for (const QModelIndex& i : view.selectionModel()->selectedRows()) rows.push_back(i.row());
  std::sort(rows.begin(), rows.end());
  return rows;
}

// A right click on a row, as the mouse gives it.
void RightClickRow(QListView& view, int row) {
  const QPoint at = view.visualRect(view.model()->index(row, 0)).center();
  QContextMenuEvent event(QContextMenuEvent::Mouse, at, view.viewport()->mapToGlobal(at));
  QApplication::sendEvent(view.viewport(), &event);
}

std::vector<std::string> Names(const std::string& archive) {
  std::vector<std::string> names;
  for (const auto& e : testing_support::ParseArchive(testing_support::ReadFile(archive))) names.push_back(e.name);
  return names;
}

class ContextMenus : public ::testing::Test {
 protected:
  void SetUp() override {
    archive = dir / "test.gob";
    testing_support::WriteFile(
        archive,
        PackArchive(
            {{"a.txt", "a"}, {"b.txt", "b"}, {"pics\\one.png", "1"}, {"pics\\two.png", "2"}, {"zdocs\\x.txt", "x"}}));
  }
  // A step that clicks a row of a list (by its text).
  void Click(int id, const std::string& text, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    session.steps.push_back([this, id, text, modifiers](HWND d) -> bool {
      ClickRow(*session.List(d, id), session.RowOf(d, id, text), modifiers);
      return true;
    });
  }
  // The menu that comes up next: its items' texts kept, then the item id chosen (0: dismissed).
  void OnMenu(std::vector<std::string>& items, int choose) {
    session.frontEnd.onPopupMenu = [&items, choose](QMenu& menu) {
      items.clear();
      for (QAction* a : menu.actions()) items.push_back(a->text().toStdString());
      if (choose == 0) {
        QTest::keyClick(&menu, Qt::Key_Escape);
        return;
      }
      menu.setActiveAction(menu.findChild<QAction*>(QStringLiteral("popup-%1").arg(choose)));
      QTest::keyClick(&menu, Qt::Key_Return);
    };
  }

  TempDir dir;
  std::string archive;
  Session session;
};

TEST_F(ContextMenus, ARightClickFirstSelectsTheItemUnderThePointer) {
  std::vector<std::string> menu;
  // The top level is selected as the archive opens.
  Click(IDC_FILES, "a.txt");
  // On a directory that is not selected: it becomes the selection, and the files are its own.
  session.steps.push_back([&](HWND d) -> bool {
    OnMenu(menu, 0);
    RightClickRow(*session.List(d, IDC_DIRECTORIES), session.RowOf(d, IDC_DIRECTORIES, "pics"));
    return true;
  });
  session.steps.push_back([&](HWND d) -> bool {
    EXPECT_EQ(SelectedRows(*session.List(d, IDC_DIRECTORIES)),
              std::vector<int>{session.RowOf(d, IDC_DIRECTORIES, "pics")});
    EXPECT_EQ(Rows(*session.List(d, IDC_FILES)), (std::vector<std::string>{"one.png", "two.png"}));
    EXPECT_EQ(menu, (std::vector<std::string>{"Export &All", "&Import", "&Delete\tDel"}));
    return false;
  });
  Click(IDC_FILES, "one.png");
  Click(IDC_FILES, "two.png", Qt::ControlModifier);
  // On a file that is selected, the selection stays whole; on one that is not, it alone is chosen.
  session.steps.push_back([&](HWND d) -> bool {
    OnMenu(menu, 0);
    RightClickRow(*session.List(d, IDC_FILES), session.RowOf(d, IDC_FILES, "two.png"));
    return true;
  });
  session.steps.push_back([&](HWND d) -> bool {
    EXPECT_EQ(SelectedRows(*session.List(d, IDC_FILES)), (std::vector<int>{0, 1}));
    EXPECT_EQ(menu, (std::vector<std::string>{"E&xport", "&Preview\tF3", "&Rename\tF2", "&Delete\tDel"}));
    return false;
  });
  Click(IDC_FILES, "one.png");
  session.steps.push_back([&](HWND d) -> bool {
    OnMenu(menu, 0);
    RightClickRow(*session.List(d, IDC_FILES), session.RowOf(d, IDC_FILES, "two.png"));
    return true;
  });
  session.steps.push_back([&](HWND d) -> bool {
    EXPECT_EQ(SelectedRows(*session.List(d, IDC_FILES)), std::vector<int>{1});
    return false;
  });
  session.End();
  session.RunProgram(archive);
}

TEST_F(ContextMenus, TheDirectoryMenusDeleteDeletesThatDirectoryAfterItsQuestion) {
  std::vector<std::string> menu;
  Click(IDC_DIRECTORIES, "pics");
  Click(IDC_FILES, "one.png");
  // The menu of another directory than the one whose file is selected.
  session.steps.push_back([&](HWND d) -> bool {
    OnMenu(menu, IDM_DELETE_DIRECTORY);
    session.onBox = [](QMessageBox& box) { box.button(QMessageBox::Yes)->click(); };
    RightClickRow(*session.List(d, IDC_DIRECTORIES), session.RowOf(d, IDC_DIRECTORIES, "zdocs"));
    return true;
  });
  session.End();
  session.RunProgram(archive);
  ASSERT_EQ(1u, session.boxes.size());
  EXPECT_EQ("Are you sure you want to delete this directory and all the files inside it?", session.boxes[0].text);
  EXPECT_EQ(Names(archive), (std::vector<std::string>{"a.txt", "b.txt", "pics\\one.png", "pics\\two.png"}));
}

TEST_F(ContextMenus, TheMenuKeysOpenTheFocusedListsMenuOnItsSelection) {
  std::vector<std::string> menu;
  Click(IDC_DIRECTORIES, "pics");
  Click(IDC_FILES, "two.png");
  session.steps.push_back([&](HWND d) -> bool {
    OnMenu(menu, 0);
    QListView& files = *session.List(d, IDC_FILES);
    files.setFocus();
    QTest::keyClick(&files, Qt::Key_F10, Qt::ShiftModifier);
    return true;
  });
  session.steps.push_back([&](HWND d) -> bool {
    EXPECT_EQ(menu, (std::vector<std::string>{"E&xport", "&Preview\tF3", "&Rename\tF2", "&Delete\tDel"}));
    EXPECT_EQ(SelectedRows(*session.List(d, IDC_FILES)), std::vector<int>{1});
    // The Menu key on the directory list: its menu, and Delete takes the selected directory.
    OnMenu(menu, IDM_DELETE_DIRECTORY);
    session.onBox = [](QMessageBox& box) { box.button(QMessageBox::Yes)->click(); };
    QListView& directories = *session.List(d, IDC_DIRECTORIES);
    directories.setFocus();
    QTest::keyClick(&directories, Qt::Key_Menu);
    return true;
  });
  session.End();
  session.RunProgram(archive);
  EXPECT_EQ(menu, (std::vector<std::string>{"Export &All", "&Import", "&Delete\tDel"}));
  EXPECT_EQ(Names(archive), (std::vector<std::string>{"a.txt", "b.txt", "zdocs\\x.txt"}));
}

}  // namespace
