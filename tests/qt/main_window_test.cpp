// The main window under the Qt front end: what it shows of a loaded archive, and the user's mouse
// and keyboard reaching the program as input.
#include <gtest/gtest.h>

#include <algorithm>

#include <QApplication>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>

#include "frontends/qt/font_units.h"
#include "frontends/qt/list_model.h"
#include "resources/resources.h"
#include "tests/qt/qt_session.h"
#include "tests/support/fixtures.h"

namespace {

using platform::Input;
using qt_testing::ClickRow;
using qt_testing::Rows;
using qt_testing::Session;
using testing_support::PackArchive;
using testing_support::TempDir;

// Writes a small archive to a temporary directory before the test body runs. A test queues its
// steps in session and then calls RunProgram, which carries them out; checks after that call look
// at what session recorded. Many steps hold references to locals of the test, so those locals must
// still be in scope while RunProgram runs.
class MainWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    archive = dir / "test.gob";
    // The sizes all differ, so a total in the status line tells which files were counted: the
    // three at the root make 10 + 20 + 30 = 60 bytes, and a.txt with c.dat makes 40. A backslash
    // in a name separates directories. The byte E9 followed by a backslash is not valid UTF-8, so
    // that name also tests the conversion to display text.
    testing_support::WriteFile(archive, PackArchive({{"a.txt", std::string(10, 'a')},
                                                     {"b.bin", std::string(20, 'b')},
                                                     {"c.dat", std::string(30, 'c')},
                                                     {"Docs\\x.txt", std::string(5, 'x')},
                                                     {"Docs\\Sub\\y.txt", std::string(7, 'y')},
                                                     {"Caf\xE9\\z.txt", std::string(3, 'z')}}));
  }

  QListView* Directories(HWND d) { return session.Widget<QListView>(d, IDC_DIRECTORIES); }
  QListView* Files(HWND d) { return session.Widget<QListView>(d, IDC_FILES); }
  // toStdString gives UTF-8, so the texts compared with this and with Title are UTF-8 too.
  std::string Status(HWND d) { return session.Widget<QLabel>(d, IDC_STATUS)->text().toStdString(); }
  std::string Title(HWND d) { return session.View(d)->windowTitle().toStdString(); }
  // Whatever a command opened over the main window is cancelled, so the test goes on in 102.
  void BackToMain() {
    // This queues steps and closes nothing at the time of the call, so its place among the other
    // push_backs decides when the Escapes are sent. Three steps can close up to three dialogs, one
    // after another; a step that already finds the main window sends nothing, since Escape there
    // would reach the main window itself.
    for (int i = 0; i < 3; ++i) {
      session.steps.push_back([this](HWND d) -> bool {
        if (d->id == IDD_MAIN) return false;
        QTest::keyClick(session.View(d), Qt::Key_Escape);
        return true;
      });
    }
  }

  // Declared before session, so it is destroyed after it, and the directory object outlives the
  // session that used the archive.
  TempDir dir;
  std::string archive;
  Session session;
};

TEST_F(MainWindow, ShowsTheLoadedArchive) {
  session.steps.push_back([&](HWND d) -> bool {
    EXPECT_EQ(d->id, IDD_MAIN);
    EXPECT_EQ(Title(d), "Parcelscope - test.gob");
    // The lists show the stand-in's items in its order, with its selection.
    QListView* dirs = Directories(d);
    // The expected rows are read from the list behind the control, so the test does not fix the
    // order of the directories beyond the first one.
    std::vector<std::string> expected;
    for (int i = 0; i < d->Child(IDC_DIRECTORIES)->list->Count(); ++i) {
      expected.push_back(*d->Child(IDC_DIRECTORIES)->list->Text(i));
    }
    // The list behind the control holds the single byte E9, while Rows gives the two UTF-8 bytes
    // C3 A9, so this one entry is replaced before the comparison. It is looked up by its text
    // because its row is not fixed here.
    expected[std::find(expected.begin(), expected.end(), "Caf\xE9") - expected.begin()] =
        "Caf\xC3\xA9";  // shown as UTF-8 text
    EXPECT_EQ(Rows(*dirs), expected);
    EXPECT_EQ(Rows(*dirs).front(), "<root>");
    EXPECT_EQ(frontends::qt::SelectedRows(*dirs), std::vector<int>{0});
    EXPECT_EQ(Rows(*Files(d)), (std::vector<std::string>{"a.txt", "b.bin", "c.dat"}));
    EXPECT_TRUE(frontends::qt::SelectedRows(*Files(d)).empty());
    // With nothing selected, the status line counts the files of the selected directory alone: 10
    // + 20 + 30 = 60, without those in Docs or its subdirectory.
    EXPECT_EQ(Status(d), "3 files, 60 bytes");
    EXPECT_EQ(dirs->selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_EQ(Files(d)->selectionMode(), QAbstractItemView::ExtendedSelection);
    // hasFocus needs the window to be active, which the desktop may not grant to a test; the
    // view's own focusWidget names the list even then.
    EXPECT_TRUE(dirs->hasFocus() || session.View(d)->focusWidget() == dirs) << "the first tab stop has the focus";
    return false;
  });
  session.steps.push_back([&](HWND d) -> bool {
    // The window: the template's client area to start with, never less, minimize and maximize
    // boxes.
    auto* view = session.View(d);
    const frontends::qt::BaseUnits u = view->units();
    // The template's 372 by 202 are dialog units. Converting them with the view's own base units
    // keeps the check valid whatever font the desktop uses.
    const QSize templateSize(frontends::qt::DialogX(372, u), frontends::qt::DialogY(202, u));
    EXPECT_EQ(view->client()->size(), templateSize);
    EXPECT_EQ(view->client()->minimumSize(), templateSize);
    // Equal minimum and maximum widths would fix the window's size, so a larger maximum shows that
    // it can be widened.
    EXPECT_GT(view->maximumSize().width(), view->minimumSize().width());
    EXPECT_TRUE(view->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(view->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(view->windowFlags() & Qt::WindowSystemMenuHint);
    // File, Edit and Archive from the left; Help apart from them, at the right end of the bar.
    QMenuBar* bar = view->menuBar();
    // Help is not among these three actions, because it sits in a menu bar of its own in the
    // corner. The step returns after a failure instead of using ASSERT, which cannot be used in a
    // lambda that returns bool, and so never indexes actions that are not there.
    if (bar == nullptr || bar->actions().size() != 3) {
      ADD_FAILURE() << "the main window has a menu bar with File, Edit and Archive in it";
      return false;
    }
    EXPECT_EQ(bar->actions()[0]->text().toStdString(), "&File");
    EXPECT_EQ(bar->actions()[1]->text().toStdString(), "&Edit");
    EXPECT_EQ(bar->actions()[2]->text().toStdString(), "Ar&chive");
    auto* right = dynamic_cast<QMenuBar*>(bar->cornerWidget(Qt::TopRightCorner));
    if (right == nullptr) {
      ADD_FAILURE() << "Help is in the right corner";
      return false;
    }
    EXPECT_EQ(right->actions()[0]->text().toStdString(), "&Help");
    // The corner widget is a child of the bar, so both positions are in the bar's coordinates and
    // can be compared.
    EXPECT_GT(right->geometry().left(), bar->actionGeometry(bar->actions()[2]).right());
    qt_testing::SaveScreenshot(*view, "main_window.png");
    QTest::keyClick(Files(d), Qt::Key_Escape);
    return true;
  });
  session.RunProgram(archive);
  ASSERT_FALSE(session.frontEnd.received.empty());
  EXPECT_EQ(session.frontEnd.received.back().input.kind, Input::Kind::Escape);
}

TEST_F(MainWindow, MouseAndKeysReachTheProgram) {
  // Index into the recorded input from which the next check starts. Steps move it forward as they
  // go, so input that was already checked is not taken for the result of a later action.
  std::size_t mark = 0;
  // A step that checks the first input since mark was a click of button id.
  auto expectClickOf = [&](int id) {
    // The step runs after this helper has returned, so id is captured by value, while mark is a
    // reference to the test's local and is read when the step runs.
    session.steps.push_back([&, id](HWND) -> bool {
      auto received = session.ReceivedSince(mark);
      if (received.empty()) {
        ADD_FAILURE() << "no input reached the program";
        return false;
      }
      EXPECT_EQ(received.front().input.kind, Input::Kind::Click);
      EXPECT_EQ(received.front().input.id, id);
      mark = session.frontEnd.received.size();
      return false;
    });
  };
  // Unlike expectClickOf, this checks at once and is called from inside a step. It returns void,
  // which lets it use ASSERT; a failure there leaves this helper but not the step that called it.
  // The items are compared for a Select alone, so other calls can leave them out.
  auto expectLast = [&](Input::Kind kind, int id, std::vector<int> items = {}, int item = -1) {
    auto received = session.ReceivedSince(mark);
    ASSERT_FALSE(received.empty());
    const Input& in = received.back().input;
    EXPECT_EQ(in.kind, kind);
    EXPECT_EQ(in.id, id);
    if (kind == Input::Kind::Select) {
      EXPECT_EQ(in.items, items);
    }
    if (kind == Input::Kind::DoubleClick) {
      EXPECT_EQ(in.item, item);
    }
    mark = session.frontEnd.received.size();
  };
  // Filled in by the first step and read by the second, which is why it lives outside both.
  int docs = -1;
  session.steps.push_back([&](HWND d) -> bool {
    mark = session.frontEnd.received.size();
    std::vector<std::string> rows = Rows(*Directories(d));
    docs = static_cast<int>(std::find(rows.begin(), rows.end(), "Docs") - rows.begin());
    ClickRow(*Directories(d), docs);
    return true;
  });
  session.steps.push_back([&](HWND d) -> bool {
    expectLast(Input::Kind::Select, IDC_DIRECTORIES, {docs});
    // The program refilled the file list and the status line for the new directory.
    EXPECT_EQ(Rows(*Files(d)), std::vector<std::string>{"x.txt"});
    EXPECT_EQ(Status(d), "1 file, 5 bytes");
    ClickRow(*Directories(d), 0);
    return true;
  });
  session.steps.push_back([&](HWND d) -> bool {
    expectLast(Input::Kind::Select, IDC_DIRECTORIES, {0});
    ClickRow(*Files(d), 0);
    return true;
  });
  session.steps.push_back([&](HWND d) -> bool {
    expectLast(Input::Kind::Select, IDC_FILES, {0});
    EXPECT_EQ(Status(d), "a.txt, 10 bytes");
    // Shift extends the selection from row 0, clicked before, to row 2, so the next step expects
    // rows 0, 1 and 2.
    ClickRow(*Files(d), 2, Qt::ShiftModifier);
    return true;
  });
  session.steps.push_back([&](HWND d) -> bool {
    expectLast(Input::Kind::Select, IDC_FILES, {0, 1, 2});
    EXPECT_EQ(Status(d), "3 files, 60 bytes");
    // Ctrl takes row 1 out of the selection and leaves rows 0 and 2, which makes 10 + 30 = 40
    // bytes.
    ClickRow(*Files(d), 1, Qt::ControlModifier);
    return true;
  });
  session.steps.push_back([&](HWND d) -> bool {
    expectLast(Input::Kind::Select, IDC_FILES, {0, 2});
    EXPECT_EQ(Status(d), "2 files, 40 bytes");
    mark = session.frontEnd.received.size();
    ClickRow(*Files(d), 1, Qt::NoModifier, true);
    return true;
  });
  session.steps.push_back([&](HWND) -> bool {
    auto received = session.ReceivedSince(mark);
    bool doubled = false;
    // All input since mark is searched, because a double click starts with an ordinary click and
    // its input need not come last.
    for (const auto& r : received) {
      doubled = doubled || (r.input.kind == Input::Kind::DoubleClick && r.input.id == IDC_FILES && r.input.item == 1);
    }
    EXPECT_TRUE(doubled) << "the double click reached the program";
    mark = session.frontEnd.received.size();
    return false;
  });
  BackToMain();
  session.steps.push_back([&](HWND d) -> bool {
    // Set again here because the Escapes from BackToMain may have been recorded since the last
    // check, and expectClickOf looks at the first input after mark.
    mark = session.frontEnd.received.size();
    // Alt and the underlined letter press the button.
    QTest::keyClick(session.View(d), Qt::Key_X, Qt::AltModifier);
    return true;
  });
  expectClickOf(IDC_EXPORT);
  BackToMain();
  session.steps.push_back([&](HWND d) -> bool {
    // A push button with the focus takes Enter for itself.
    session.Widget<QPushButton>(d, IDC_EXPORT_ALL)->setFocus();
    mark = session.frontEnd.received.size();
    QTest::keyClick(session.Widget<QPushButton>(d, IDC_EXPORT_ALL), Qt::Key_Return);
    return true;
  });
  // A Click with the button's id, not an Enter, shows that the button took the key.
  expectClickOf(IDC_EXPORT_ALL);
  BackToMain();
  session.steps.push_back([&](HWND d) -> bool {
    // File > Close from the keyboard: Alt+F opens the menu, C chooses Close.
    mark = session.frontEnd.received.size();
    QTest::keyClick(session.View(d), Qt::Key_F, Qt::AltModifier);
    QWidget* popup = QApplication::activePopupWidget();
    EXPECT_NE(popup, nullptr) << "Alt+F opens the File menu";
    // EXPECT_NE does not stop the step, so a null popup is kept away from keyClick here.
    if (popup == nullptr) {
      QTest::keyClick(session.View(d), Qt::Key_Escape);
      return true;
    }
    QTest::keyClick(popup, Qt::Key_C);
    return true;
  });
  session.steps.push_back([&](HWND d) -> bool {
    expectLast(Input::Kind::Menu, IDM_FILE_CLOSE);
    EXPECT_EQ(Title(d), "Parcelscope");
    EXPECT_EQ(Directories(d)->model()->rowCount(), 0);
    EXPECT_EQ(Files(d)->model()->rowCount(), 0);
    // Enter with a list focused and no default button ends the program, as IDOK.
    Directories(d)->setFocus();
    QTest::keyClick(Directories(d), Qt::Key_Return);
    return true;
  });
  session.RunProgram(archive);
  // back() on an empty vector is undefined, so the test stops here if nothing was recorded.
  ASSERT_FALSE(session.frontEnd.received.empty());
  EXPECT_EQ(session.frontEnd.received.back().input.kind, Input::Kind::Enter);
}

TEST_F(MainWindow, CloseBoxAndHelpMenu) {
  session.steps.push_back([&](HWND d) -> bool {
    QTest::keyClick(session.View(d), Qt::Key_H, Qt::AltModifier);
    QWidget* popup = QApplication::activePopupWidget();
    EXPECT_NE(popup, nullptr) << "Alt+H opens the Help menu at the right end";
    if (popup == nullptr) return false;
    QTest::keyClick(popup, Qt::Key_A);
    return true;
  });
  session.steps.push_back([&](HWND d) -> bool {
    EXPECT_EQ(session.frontEnd.received.back().input.kind, Input::Kind::Menu);
    EXPECT_EQ(session.frontEnd.received.back().input.id, IDM_HELP_ABOUT);
    // The window's close box.
    session.View(d)->close();
    return true;
  });
  session.RunProgram(archive);
  ASSERT_EQ(session.boxes.size(), 1u);
  EXPECT_EQ(session.boxes[0].caption, "About Parcelscope");
  // The one version, the same as --version and the version block give, to its minor number.
  const std::string version = PARCELSCOPE_PROJECT_VERSION;
  // Cuts at the second dot: for "1.2.3" the inner find gives 1, the outer one starts at 2 and
  // gives 3, and the result is "1.2". Without a second dot, find gives npos and the whole string
  // is kept.
  const std::string major_minor = version.substr(0, version.find('.', version.find('.') + 1));
  // rfind with position 0 can match at the very start alone, so this tests a prefix. The newline
  // in it keeps "1.2" from matching "1.25" or "1.2.3".
  EXPECT_EQ(session.boxes[0].text.rfind("Parcelscope " + major_minor + "\n", 0), 0u) << session.boxes[0].text;
  EXPECT_EQ(std::count(session.boxes[0].text.begin(), session.boxes[0].text.end(), '\n'), 2) << "three lines";
  EXPECT_EQ(session.boxes[0].icon, QMessageBox::NoIcon);
  EXPECT_EQ(session.boxes[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
  EXPECT_NE(session.boxes[0].parent, nullptr) << "owned by the main window";
  EXPECT_EQ(session.frontEnd.received.back().input.kind, Input::Kind::Close);
}

}  // namespace
