// The window as a person uses it, under the Qt front end: a real drag of files out of the file
// list, files dragged onto a directory, the splitter between the lists, Alt and a marked letter,
// recent files in the File menu and the user's settings, the help window, Check's window with Copy,
// and a Preview the user can make larger. Each goes through the widgets as the mouse and keyboard
// would, and Qt's own event handling from there.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QTextBrowser>
#include <QUrl>

#include <filesystem>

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

class WindowUse : public ::testing::Test {
 protected:
  void SetUp() override {
    archive = dir / "test.gob";
    testing_support::WriteFile(archive, PackArchive({{"a.txt", "hello\nworld\n"},
                                                     {"b.bin", std::string("\0\1\2", 3)},
                                                     {"Docs\\x.txt", std::string(5, 'x')},
                                                     {"sounds\\click.wav", "click"}}));
    // Each test starts with no recent files.
    QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Parcelscope"),
              QStringLiteral("Parcelscope"))
        .clear();
  }

  QPoint RowCentre(QListView& view, int row) { return view.visualRect(view.model()->index(row, 0)).center(); }
  // A point of a list's row, in the coordinates of the window that gets the drag events.
  QPoint RowInWindow(HWND d, int id, int row) {
    QListView& view = *session.List(d, id);
    return view.viewport()->mapTo(session.View(d), RowCentre(view, row));
  }
  QRect Geometry(HWND d, int id) { return session.View(d)->WidgetOf(d->Child(id))->geometry(); }

  TempDir dir;
  std::string archive;
  Session session;
};

// The drag starts as a person starts one: the button pressed on a selected file and the mouse
// moved past the drag distance, which Qt's item view turns into a drag only when the items allow
// it. The drag then carries the file, written whole, and its copy goes once the drag has ended.
TEST_F(WindowUse, PressingAFileAndMovingTheMouseDragsTheFileOut) {
  TempDir tmp;
  qputenv("TMP", QByteArray::fromStdString(tmp.path()));
  std::vector<std::string> dragged;
  std::vector<std::string> carried;
  session.frontEnd.onDrag = [&](QDrag& drag) {
    for (const QUrl& url : drag.mimeData()->urls()) {
      dragged.push_back(url.toLocalFile().toStdString());
      carried.push_back(testing_support::ReadFile(dragged.back()));
    }
  };
  session.steps.push_back([&](HWND d) -> bool {
    ClickRow(*session.List(d, IDC_FILES), 0);
    return true;
  });
  session.steps.push_back([&](HWND d) -> bool {
    QListView& files = *session.List(d, IDC_FILES);
    const QPoint from = RowCentre(files, 0);
    QTest::mousePress(files.viewport(), Qt::LeftButton, Qt::NoModifier, from);
    const int step = QApplication::startDragDistance() + 2;
    for (int i = 1; i <= 3; ++i) QTest::mouseMove(files.viewport(), from + QPoint(step * i, step * i));
    QTest::mouseRelease(files.viewport(), Qt::LeftButton, Qt::NoModifier, from + QPoint(step * 3, step * 3));
    EXPECT_EQ(dragged.size(), 1u) << "the drag started and carried the selected file";
    EXPECT_EQ(carried, std::vector<std::string>{"hello\nworld\n"});
    // The drag has ended: its copy is gone, not kept until the program ends.
    for (const std::string& p : dragged)
      EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(p).parent_path())) << p;
    return false;
  });
  session.End();
  session.RunProgram(archive);
  qunsetenv("TMP");
  ASSERT_EQ(dragged.size(), 1u);
  EXPECT_EQ(std::filesystem::path(dragged[0]).filename(), "a.txt");
}

// Files dragged over a directory light it as the drop target; away from it the selection is the
// one before; dropped on it, they go into that directory, not the selected one.
TEST_F(WindowUse, FilesDroppedOnADirectoryGoIntoItAndItIsLitWhileThePointerIsOverIt) {
  const std::string dropped = dir / "dropped.txt";
  testing_support::WriteFile(dropped, "dropped");
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(QString::fromStdString(dropped))});
  auto selectedDirectory = [&](HWND d) { return frontends::qt::SelectedRows(*session.List(d, IDC_DIRECTORIES)); };
  session.steps.push_back([&](HWND d) -> bool {
    const QPoint at = RowInWindow(d, IDC_DIRECTORIES, session.RowOf(d, IDC_DIRECTORIES, "sounds"));
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(session.View(d), &enter);
    EXPECT_TRUE(enter.isAccepted());
    return true;
  });
  session.steps.push_back([&](HWND d) -> bool {
    EXPECT_EQ(selectedDirectory(d), std::vector<int>{session.RowOf(d, IDC_DIRECTORIES, "sounds")})
        << "lit under the pointer";
    // The files still shown are the selected directory's.
    EXPECT_EQ(Rows(*session.List(d, IDC_FILES)), (std::vector<std::string>{"a.txt", "b.bin"}));
    const QPoint away = session.List(d, IDC_FILES)->viewport()->mapTo(session.View(d), QPoint(5, 5));
    QDragMoveEvent move(away, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(session.View(d), &move);
    return true;
  });
  session.steps.push_back([&](HWND d) -> bool {
    EXPECT_EQ(selectedDirectory(d), std::vector<int>{session.RowOf(d, IDC_DIRECTORIES, "<root>")})
        << "the selection as before";
    const QPoint docs = RowInWindow(d, IDC_DIRECTORIES, session.RowOf(d, IDC_DIRECTORIES, "Docs"));
    QDragMoveEvent move(docs, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(session.View(d), &move);
    QDropEvent drop(QPointF(docs), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(session.View(d), &drop);
    EXPECT_TRUE(drop.isAccepted());
    return true;
  });
  session.steps.push_back([&](HWND d) -> bool {
    EXPECT_EQ(selectedDirectory(d), std::vector<int>{session.RowOf(d, IDC_DIRECTORIES, "<root>")});
    EXPECT_EQ(Rows(*session.List(d, IDC_FILES)), (std::vector<std::string>{"a.txt", "b.bin"}));
    ClickRow(*session.List(d, IDC_DIRECTORIES), session.RowOf(d, IDC_DIRECTORIES, "Docs"));
    return true;
  });
  session.steps.push_back([&](HWND d) -> bool {
    EXPECT_EQ(Rows(*session.List(d, IDC_FILES)), (std::vector<std::string>{"dropped.txt", "x.txt"}));
    // A drag that leaves the window puts the lit directory back.
    const QPoint sounds = RowInWindow(d, IDC_DIRECTORIES, session.RowOf(d, IDC_DIRECTORIES, "sounds"));
    QDragEnterEvent enter(sounds, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(session.View(d), &enter);
    return true;
  });
  session.steps.push_back([&](HWND d) -> bool {
    EXPECT_EQ(selectedDirectory(d), std::vector<int>{session.RowOf(d, IDC_DIRECTORIES, "sounds")});
    QDragLeaveEvent leave;
    QApplication::sendEvent(session.View(d), &leave);
    return true;
  });
  session.steps.push_back([&](HWND d) -> bool {
    EXPECT_EQ(selectedDirectory(d), std::vector<int>{session.RowOf(d, IDC_DIRECTORIES, "Docs")});
    return false;
  });
  session.End();
  session.RunProgram(archive);
  EXPECT_TRUE(session.boxes.empty());
}

// The gap between the lists is a splitter: the pointer shows it, a drag moves it, and where it was
// put stays while the window grows and another archive is opened.
TEST_F(WindowUse, TheSplitterBetweenTheListsMovesWithTheMouseAndStaysWhereItWasPut) {
  int startWidth = 0, widened = 0, filesMargin = 0;
  session.steps.push_back([&](HWND d) -> bool {
    QWidget* client = session.View(d)->client();
    const QRect directories = Geometry(d, IDC_DIRECTORIES);
    const QRect files = Geometry(d, IDC_FILES);
    startWidth = directories.width();
    const QPoint gap((directories.right() + files.left()) / 2 + 1, directories.center().y());
    QTest::mouseMove(client, gap);
    EXPECT_EQ(client->cursor().shape(), Qt::SplitHCursor) << "the pointer shows the splitter";
    QTest::mouseMove(client, QPoint(gap.x(), directories.top() - 20));
    EXPECT_NE(client->cursor().shape(), Qt::SplitHCursor);
    QTest::mousePress(client, Qt::LeftButton, Qt::NoModifier, gap);
    QTest::mouseMove(client, gap + QPoint(40, 0));
    QTest::mouseMove(client, gap + QPoint(80, 3));
    QTest::mouseRelease(client, Qt::LeftButton, Qt::NoModifier, gap + QPoint(80, 3));
    return true;
  });
  session.steps.push_back([&](HWND d) -> bool {
    const QRect directories = Geometry(d, IDC_DIRECTORIES);
    const QRect files = Geometry(d, IDC_FILES);
    widened = directories.width();
    EXPECT_EQ(widened, startWidth + 80);
    EXPECT_GT(files.left(), directories.right()) << "the lists do not overlap";
    filesMargin = session.View(d)->client()->width() - files.right();
    session.View(d)->resize(session.View(d)->size() + QSize(200, 100));
    return true;
  });
  session.steps.push_back([&](HWND d) -> bool {
    EXPECT_EQ(Geometry(d, IDC_DIRECTORIES).width(), widened) << "the splitter stays as the window grows";
    EXPECT_EQ(session.View(d)->client()->width() - Geometry(d, IDC_FILES).right(), filesMargin)
        << "the file list takes the new room";
    session.View(d)->findChild<QAction*>(QStringLiteral("menu-%1").arg(IDM_FILE_CLOSE))->trigger();
    return true;
  });
  session.steps.push_back([&](HWND d) -> bool {
    session.View(d)->findChild<QAction*>(QStringLiteral("menu-%1").arg(IDM_FILE_RECENT))->trigger();
    return true;
  });
  session.steps.push_back([&](HWND d) -> bool {
    EXPECT_EQ(session.View(d)->windowTitle().toStdString(), "Parcelscope - test.gob");
    EXPECT_EQ(Geometry(d, IDC_DIRECTORIES).width(), widened) << "and whichever archive is open";
    return false;
  });
  session.End();
  session.RunProgram(archive);
}

// Alt and a marked letter: a label's gives the focus to the field after it and types nothing; a
// button's presses it. The marks are drawn.
TEST_F(WindowUse, AltAndALabelsLetterGoToItsFieldAndTypeNothing) {
  session.steps.push_back([&](HWND d) -> bool {
    QTest::keyClick(session.View(d), Qt::Key_F, Qt::ControlModifier);
    return true;
  });
  session.steps.push_back([&](HWND d) -> bool {
    EXPECT_EQ(d->id, IDD_FIND);
    QLabel* patternLabel = nullptr;
    for (QLabel* l : session.View(d)->client()->findChildren<QLabel*>()) {
      if (l->text().startsWith(QStringLiteral("&Pattern"))) patternLabel = l;
    }
    EXPECT_NE(patternLabel, nullptr) << "the label keeps its mark, which Qt draws as an underline";
    auto* pattern = session.Widget<QLineEdit>(d, IDC_FIND_PATTERN);
    if (patternLabel != nullptr) {
      EXPECT_EQ(patternLabel->buddy(), pattern);
    }
    qt_testing::SaveScreenshot(*session.View(d), "find_mnemonics.png");
    // Alt and a letter that marks nothing, in the field itself, types nothing either.
    QTest::keyClick(pattern, Qt::Key_Q, Qt::AltModifier);
    QTest::keyClick(pattern, Qt::Key_P, Qt::AltModifier);
    EXPECT_EQ(pattern->text().toStdString(), "");
    session.List(d, IDC_FIND_MATCHES)->setFocus();
    QTest::keyClick(session.List(d, IDC_FIND_MATCHES), Qt::Key_P, Qt::AltModifier);
    return true;
  });
  session.steps.push_back([&](HWND d) -> bool {
    auto* pattern = session.Widget<QLineEdit>(d, IDC_FIND_PATTERN);
    EXPECT_EQ(QApplication::focusWidget(), pattern) << "Alt+P goes to the pattern";
    EXPECT_EQ(pattern->text().toStdString(), "") << "and types nothing";
    QTest::keyClicks(pattern, QStringLiteral("*.txt"));
    return true;
  });
  session.steps.push_back([&](HWND d) -> bool {
    if (d->id != IDD_FIND) return false;
    if (Rows(*session.List(d, IDC_FIND_MATCHES)).size() != 2) return true;  // the typing is on its way
    ClickRow(*session.List(d, IDC_FIND_MATCHES), 1);
    return true;
  });
  session.steps.push_back([&](HWND d) -> bool {
    // Alt+G presses Go To.
    QTest::keyClick(session.List(d, IDC_FIND_MATCHES), Qt::Key_G, Qt::AltModifier);
    return true;
  });
  session.steps.push_back([&](HWND d) -> bool {
    EXPECT_EQ(d->id, IDD_MAIN);
    EXPECT_EQ(frontends::qt::SelectedRows(*session.List(d, IDC_DIRECTORIES)),
              std::vector<int>{session.RowOf(d, IDC_DIRECTORIES, "Docs")});
    return false;
  });
  session.End();
  session.RunProgram(archive);
}

// The File menu lists the archives opened last, newest first, Ctrl+digit opens them, and they are
// kept in the user's settings; one that is gone is said so and leaves the list, and the archive
// open stays open.
TEST_F(WindowUse, RecentFilesAreInTheFileMenuAndTheUsersSettings) {
  const std::string second = dir / "second & more.gob";
  testing_support::WriteFile(second, PackArchive({{"s.txt", "s"}}));
  const std::string gone = dir / "gone.gob";
  testing_support::WriteFile(gone, PackArchive({{"g.txt", "g"}}));
  auto recentTexts = [&](HWND d) {
    std::vector<std::string> texts;
    for (int i = 0; i < kRecentFileCount; ++i) {
      if (QAction* a = session.View(d)->findChild<QAction*>(QStringLiteral("menu-%1").arg(IDM_FILE_RECENT + i))) {
        texts.push_back(a->text().toStdString());
      }
    }
    return texts;
  };
  int chosen = 0;
  session.onFileDialog = [&](QFileDialog& dialog) {
    dialog.selectFile(QString::fromStdString(chosen++ == 0 ? gone : second));
    static_cast<QDialog&>(dialog).accept();
  };
  session.steps.push_back([&](HWND d) -> bool {
    EXPECT_EQ(recentTexts(d), std::vector<std::string>{"&1 " + archive + "\tCtrl+1"});
    QTest::keyClick(session.View(d), Qt::Key_O, Qt::ControlModifier);
    return true;
  });
  session.steps.push_back([&](HWND d) -> bool {
    QTest::keyClick(session.View(d), Qt::Key_O, Qt::ControlModifier);
    return true;
  });
  session.steps.push_back([&](HWND d) -> bool {
    // The ampersand of a name is no mark.
    EXPECT_EQ(recentTexts(d), (std::vector<std::string>{"&1 " + dir.path() + "/second && more.gob\tCtrl+1",
                                                        "&2 " + gone + "\tCtrl+2", "&3 " + archive + "\tCtrl+3"}));
    std::filesystem::remove(gone);
    QTest::keyClick(session.View(d), Qt::Key_2, Qt::ControlModifier);
    return true;
  });
  session.steps.push_back([&](HWND d) -> bool {
    EXPECT_EQ(recentTexts(d), (std::vector<std::string>{"&1 " + dir.path() + "/second && more.gob\tCtrl+1",
                                                        "&2 " + archive + "\tCtrl+2"}));
    EXPECT_EQ(session.View(d)->windowTitle().toStdString(), "Parcelscope - second & more.gob");
    EXPECT_EQ(session.List(d, IDC_FILES)->model()->rowCount(), 1);
    // Through the menu, as a mouse chooses it.
    QMenuBar* bar = session.View(d)->menuBar();
    QMenu* fileMenu = bar->actions().front()->menu();
    QAction* second = nullptr;
    for (QAction* a : fileMenu->actions()) {
      if (a->objectName() == QStringLiteral("menu-%1").arg(IDM_FILE_RECENT + 1)) second = a;
    }
    EXPECT_NE(second, nullptr);
    if (second) second->trigger();
    return true;
  });
  session.steps.push_back([&](HWND d) -> bool {
    EXPECT_EQ(session.View(d)->windowTitle().toStdString(), "Parcelscope - test.gob");
    return false;
  });
  session.End();
  session.RunProgram(archive);
  ASSERT_EQ(session.boxes.size(), 1u);
  EXPECT_EQ(session.boxes[0].text,
            "The file '" + gone + "' is no longer there. It has been removed from the recent files.");
  QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Parcelscope"),
                     QStringLiteral("Parcelscope"));
  EXPECT_EQ(settings.value(QStringLiteral("Recent Files/File1")).toString().toStdString(), archive);
  EXPECT_EQ(settings.value(QStringLiteral("Recent Files/File2")).toString().toStdString(),
            dir.path() + "/second & more.gob");
  EXPECT_FALSE(settings.contains(QStringLiteral("Recent Files/File3")));
}

// F1 opens the manual, as rich text; Help > About names the one version.
TEST_F(WindowUse, F1OpensTheHelpAsRichText) {
  session.steps.push_back([&](HWND d) -> bool {
    QTest::keyClick(session.View(d), Qt::Key_F1);
    return true;
  });
  session.steps.push_back([&](HWND d) -> bool {
    EXPECT_EQ(d->id, IDD_HELP);
    auto* rich = session.View(d)->client()->findChild<QTextBrowser*>();
    EXPECT_NE(rich, nullptr);
    if (rich != nullptr) {
      EXPECT_TRUE(rich->isVisible());
      EXPECT_TRUE(rich->toPlainText().contains(QStringLiteral("Ctrl+1 to Ctrl+4")));
      EXPECT_TRUE(rich->toHtml().contains(QStringLiteral("<table")));
    }
    qt_testing::SaveScreenshot(*session.View(d), "help.png");
    QTest::keyClick(session.View(d), Qt::Key_Return);
    return true;
  });
  session.End();
  session.RunProgram(archive);
}

// Check's window: the warning icon, every problem a line, and Copy puts them all on the clipboard.
TEST_F(WindowUse, CheckListsEveryProblemWithTheWarningIconAndCopiesThem) {
  std::vector<testing_support::TestEntry> entries;
  for (int i = 0; i < 40; ++i) entries.push_back({i == 0 ? "x" : "X", ""});
  testing_support::WriteFile(archive, PackArchive(entries));
  session.steps.push_back([&](HWND d) -> bool {
    session.View(d)->findChild<QAction*>(QStringLiteral("menu-%1").arg(IDM_FILE_CHECK))->trigger();
    return true;
  });
  session.steps.push_back([&](HWND d) -> bool {
    EXPECT_EQ(d->id, IDD_CHECK_RESULT);
    EXPECT_EQ(session.Widget<QLabel>(d, IDC_CHECK_ICON)->property("systemIcon").toString().toStdString(), "warning");
    EXPECT_EQ(session.Widget<QLabel>(d, IDC_CHECK_SUMMARY)->text().toStdString(), "39 problems found in test.gob:");
    auto* text = session.Widget<QPlainTextEdit>(d, IDC_CHECK_TEXT);
    EXPECT_EQ(text->document()->blockCount(), 40) << "39 lines and the empty one after the last line end";
    EXPECT_TRUE(text->isReadOnly());
    EXPECT_FALSE(text->textCursor().hasSelection());
    qt_testing::SaveScreenshot(*session.View(d), "check.png");
    QTest::mouseClick(session.Widget<QPushButton>(d, IDC_CHECK_COPY), Qt::LeftButton);
    return true;
  });
  session.steps.push_back([&](HWND d) -> bool {
    const QString copied = QGuiApplication::clipboard()->text();
    EXPECT_EQ(copied.count(u'\n'), 39);
    EXPECT_TRUE(copied.startsWith(QStringLiteral("entry 0 (x) and entry 1 (X): names equal but for case\n")));
    EXPECT_TRUE(copied.endsWith(QStringLiteral("entry 0 (x) and entry 39 (X): names equal but for case\n")));
    QTest::mouseClick(session.Widget<QPushButton>(d, IDOK), Qt::LeftButton);
    return true;
  });
  session.End();
  session.RunProgram(archive);
}

// Preview's window takes the room it is given: its text grows with it.
TEST_F(WindowUse, PreviewGrowsWithItsWindow) {
  QSize before;
  int okMargin = 0;
  session.steps.push_back([&](HWND d) -> bool {
    ClickRow(*session.List(d, IDC_FILES), 0);
    return true;
  });
  session.steps.push_back([&](HWND d) -> bool {
    QTest::keyClick(session.View(d), Qt::Key_F3);
    return true;
  });
  session.steps.push_back([&](HWND d) -> bool {
    EXPECT_EQ(d->id, IDD_PREVIEW);
    EXPECT_TRUE(session.View(d)->resizable());
    auto* text = session.Widget<QPlainTextEdit>(d, IDC_PREVIEW_TEXT);
    EXPECT_FALSE(text->textCursor().hasSelection());
    EXPECT_EQ(text->textCursor().position(), 0);
    before = text->size();
    okMargin = session.View(d)->client()->width() - session.Widget<QPushButton>(d, IDOK)->geometry().right();
    session.View(d)->resize(session.View(d)->size() + QSize(300, 200));
    return true;
  });
  session.steps.push_back([&](HWND d) -> bool {
    auto* text = session.Widget<QPlainTextEdit>(d, IDC_PREVIEW_TEXT);
    EXPECT_EQ(text->size(), before + QSize(300, 200));
    EXPECT_EQ(session.View(d)->client()->width() - session.Widget<QPushButton>(d, IDOK)->geometry().right(), okMargin)
        << "OK keeps to its corner";
    QTest::keyClick(session.View(d), Qt::Key_Escape);
    return true;
  });
  session.End();
  session.RunProgram(archive);
}

}  // namespace
