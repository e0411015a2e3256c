// What a first use of the window found, each through the keys and the mouse: the menu bar's arrow
// keys reach Help, dialogs open over the main window, a short message keeps its caption readable,
// Ctrl+Home and Ctrl+End move through a preview, a hex dump opens with its columns whole, the
// marked letters of the dialogs work, and Qt's file dialog gives its name column the room it has.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <filesystem>
#include <string>

#include "resources/resources.h"
#include "tests/qt/qt_session.h"
#include "tests/support/fixtures.h"

namespace {

using qt_testing::ClickRow;
using qt_testing::Session;
using testing_support::PackArchive;
using testing_support::TempDir;

class FirstUse : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string longText;
    for (int i = 0; i < 400; ++i) longText += "line " + std::to_string(i) + "\n";
    std::string bytes;
    for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
    archive = dir / "test.gob";
    testing_support::WriteFile(archive, PackArchive({{"bytes.bin", bytes}, {"long.txt", longText}}));
    QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Parcelscope"),
              QStringLiteral("Parcelscope"))
        .clear();
  }

  TempDir dir;
  std::string archive;
  Session session;
};

QMenu* OpenPopup() { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); }

// Left and Right go round every menu of the bar, Help at its right end among them.
TEST_F(FirstUse, TheArrowKeysOfTheMenuBarReachHelpAndComeBack) {
  std::vector<std::string> seen;
  session.steps.push_back([&](HWND d) -> bool {
    QTest::keyClick(session.View(d), Qt::Key_F, Qt::AltModifier);
    for (int i = 0; i < 8 && OpenPopup() != nullptr; ++i) {
      seen.push_back(OpenPopup()->title().toStdString());
      if (seen.back() == "&Help") break;
      QTest::keyClick(OpenPopup(), Qt::Key_Right);
      QTest::qWait(20);
    }
    EXPECT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), "&Help") << "Right from menu to menu reaches Help";
    if (OpenPopup() != nullptr) {
      QTest::keyClick(OpenPopup(), Qt::Key_Left);
      QTest::qWait(20);
    }
    EXPECT_NE(OpenPopup(), nullptr);
    if (OpenPopup() != nullptr && seen.size() >= 2) {
      EXPECT_EQ(OpenPopup()->title().toStdString(), seen[seen.size() - 2]) << "Left goes back";
      // And Right from Help goes round to File.
      QTest::keyClick(OpenPopup(), Qt::Key_Right);
      QTest::qWait(20);
      QTest::keyClick(OpenPopup(), Qt::Key_Right);
      QTest::qWait(20);
      EXPECT_NE(OpenPopup(), nullptr);
      if (OpenPopup() != nullptr) {
        EXPECT_EQ(OpenPopup()->title().toStdString(), "&File");
      }
    }
    while (OpenPopup() != nullptr) {
      OpenPopup()->close();
      QTest::qWait(10);
    }
    return false;
  });
  session.End();
  session.RunProgram(archive);
}

// A dialog opens over the main window, wherever that is on the screen, and a message box with a
// short text is still wide enough for its caption.
TEST_F(FirstUse, DialogsOpenOverTheMainWindowAndBoxesKeepTheirCaption) {
  QPoint mainCentre;
  session.steps.push_back([&](HWND d) -> bool {
    session.View(d)->move(20, 10);
    QTest::qWait(20);
    mainCentre = session.View(d)->frameGeometry().center();
    QTest::keyClick(session.View(d), Qt::Key_F, Qt::ControlModifier);
    return true;
  });
  session.steps.push_back([&](HWND d) -> bool {
    EXPECT_EQ(d->id, IDD_FIND);
    const QPoint centre = session.View(d)->frameGeometry().center();
    EXPECT_LE((centre - mainCentre).manhattanLength(), 40)
        << "Find at " << centre.x() << "," << centre.y() << ", the main window's centre at " << mainCentre.x() << ","
        << mainCentre.y();
    QTest::keyClick(session.View(d), Qt::Key_Escape);
    return true;
  });
  int boxWidth = 0;
  int captionWidth = 0;
  session.onBox = [&](QMessageBox& box) {
    const QFontMetrics title(QApplication::font("QMdiSubWindowTitleBar"));
    captionWidth = title.horizontalAdvance(box.windowTitle());
    boxWidth = box.width();
    box.escapeButton()->click();
  };
  session.steps.push_back([&](HWND d) -> bool {
    // A rename to a name already there says so in a short box.
    ClickRow(*session.List(d, IDC_FILES), 0);
    QTest::keyClick(session.View(d), Qt::Key_F2);
    return true;
  });
  session.steps.push_back([&](HWND d) -> bool {
    EXPECT_EQ(d->id, IDD_RENAME);
    auto* edit = session.Widget<QLineEdit>(d, IDC_NAME_EDIT);
    edit->selectAll();
    QTest::keyClicks(edit, "long.txt");
    QTest::keyClick(edit, Qt::Key_Return);
    return true;
  });
  session.steps.push_back([&](HWND d) -> bool {
    EXPECT_FALSE(session.boxes.empty());
    EXPECT_GT(boxWidth, captionWidth + 100) << "the box is wide enough for its caption and the title bar's buttons";
    if (d->id != IDD_MAIN) {
      QTest::keyClick(session.View(d), Qt::Key_Escape);
      return true;
    }
    return false;
  });
  session.End();
  session.RunProgram(archive);
}

// Ctrl+End and Ctrl+Home take a preview to its end and back; a hex dump opens with every column.
TEST_F(FirstUse, PreviewMovesWithCtrlHomeAndCtrlEndAndShowsAHexDumpWhole) {
  auto preview = [&](int row) {
    session.steps.push_back([&, row](HWND d) -> bool {
      ClickRow(*session.List(d, IDC_FILES), row);
      return true;
    });
    session.steps.push_back([&](HWND d) -> bool {
      QTest::keyClick(session.View(d), Qt::Key_F3);
      return true;
    });
  };
  preview(1);
  session.steps.push_back([&](HWND d) -> bool {
    EXPECT_EQ(d->id, IDD_PREVIEW);
    auto* text = session.Widget<QPlainTextEdit>(d, IDC_PREVIEW_TEXT);
    QScrollBar* bar = text->verticalScrollBar();
    EXPECT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), 0);
    QTest::keyClick(text, Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(bar->value(), bar->maximum()) << "Ctrl+End";
    QTest::keyClick(text, Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(bar->value(), 0) << "Ctrl+Home";
    QTest::keyClick(session.View(d), Qt::Key_Escape);
    return true;
  });
  preview(0);
  session.steps.push_back([&](HWND d) -> bool {
    EXPECT_EQ(d->id, IDD_PREVIEW);
    auto* text = session.Widget<QPlainTextEdit>(d, IDC_PREVIEW_TEXT);
    EXPECT_TRUE(text->toPlainText().startsWith(QStringLiteral("00000000")));
    EXPECT_EQ(text->horizontalScrollBar()->maximum(), 0) << "no column of the dump is cut off";
    QTest::keyClick(session.View(d), Qt::Key_Escape);
    return true;
  });
  session.End();
  session.RunProgram(archive);
}

// Alt and the marked letter of a label reach the control it names, in the Import's Directory
// dialog, whose labels come last in its template.
TEST_F(FirstUse, MarkedLettersInTheDirectoryDialog) {
  const std::string source = dir / "new.txt";
  testing_support::WriteFile(source, "n");
  session.onFileDialog = [&](QFileDialog& dialog) {
    dialog.selectFile(QString::fromStdString(source));
    static_cast<QDialog&>(dialog).accept();
  };
  session.steps.push_back([&](HWND d) -> bool {
    QTest::mouseClick(session.Widget<QPushButton>(d, IDC_IMPORT), Qt::LeftButton);
    return true;
  });
  session.steps.push_back([&](HWND d) -> bool {
    EXPECT_EQ(d->id, IDD_ARCHIVE_DIRECTORY);
    session.List(d, IDC_DIRECTORIES)->setFocus();
    QTest::keyClick(session.View(d), Qt::Key_N, Qt::AltModifier);
    EXPECT_EQ(QApplication::focusWidget(), session.Widget<QLineEdit>(d, IDC_NAME_EDIT)) << "Alt+N: New Directory";
    QTest::keyClick(session.View(d), Qt::Key_C, Qt::AltModifier);
    return true;
  });
  session.steps.push_back([&](HWND d) -> bool {
    EXPECT_EQ(d->id, IDD_MAIN) << "Alt+C: Cancel";
    return false;
  });
  session.End();
  session.RunProgram(archive);
}

// Qt's file dialog, made larger, gives its name column the room it gains.
TEST_F(FirstUse, TheFileDialogsNameColumnGrowsWithTheDialog) {
  platform::FileDialogRequest request;
  request.title = "Open GOB File";
  request.filters = {{"GOB Files (*.gob)", "*.gob"}, {"All Files (*.*)", "*.*"}};
  QFileDialog dialog;
  frontends::qt::ConfigureFileDialog(dialog, request, true);
  dialog.setDirectory(QString::fromStdString(dir.path()));
  dialog.resize(600, 400);
  dialog.show();
  QTest::qWait(50);
  auto* tree = dialog.findChild<QTreeView*>();
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(tree->header()->sectionResizeMode(0), QHeaderView::Stretch);
  const int before = tree->header()->sectionSize(0);
  dialog.resize(900, 400);
  QTest::qWait(50);
  EXPECT_GE(tree->header()->sectionSize(0), before + 250) << "from " << before;
  dialog.reject();
}

// A folder dropped on the window whose files are all in the archive already: one box names them,
// and its Replace button, clicked, puts the dropped files in their entries' places.
TEST_F(FirstUse, ADropOfNamesThereAsksOnceAndReplaces) {
  const std::string folder = dir / "drop";
  std::filesystem::create_directories(folder);
  testing_support::WriteFile(folder + "/bytes.bin", "new bytes");
  testing_support::WriteFile(folder + "/long.txt", "new text");
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(QString::fromStdString(folder + "/bytes.bin")),
                QUrl::fromLocalFile(QString::fromStdString(folder + "/long.txt"))});
  session.steps.push_back([&](HWND d) -> bool {
    const QPoint at = session.List(d, IDC_FILES)->viewport()->mapTo(session.View(d), QPoint(5, 5));
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(session.View(d), &enter);
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(session.View(d), &drop);
    EXPECT_TRUE(drop.isAccepted());
    return true;
  });
  session.steps.push_back([&](HWND d) -> bool {
    if (d->id != IDD_DROP_EXISTING) {
      ADD_FAILURE() << "the drop's box, not dialog " << d->id;
      return false;
    }
    EXPECT_EQ(qt_testing::Rows(*session.List(d, IDC_EXISTING_NAMES)),
              (std::vector<std::string>{"bytes.bin", "long.txt"}));
    EXPECT_TRUE(session.boxes.empty()) << "no box per file";
    QTest::mouseClick(session.Widget<QPushButton>(d, IDC_REPLACE), Qt::LeftButton);
    return true;
  });
  session.steps.push_back([&](HWND d) -> bool {
    EXPECT_EQ(d->id, IDD_MAIN);
    EXPECT_EQ(testing_support::ReadFile(archive),
              PackArchive({{"bytes.bin", "new bytes"}, {"long.txt", "new text"}}));
    return false;
  });
  session.End();
  session.RunProgram(archive);
}

// A failed Open leaves the lists as the load left them: the archive shown before, which no longer
// answers a click, under the bare title with an empty status line.
TEST_F(FirstUse, AFailedOpenLeavesTheListsAndTheyNoLongerAnswer) {
  const std::string bad = dir / "bad.gob";
  testing_support::WriteFile(bad, "NOPE and more bytes");
  testing_support::WriteFile(archive, PackArchive({{"a.txt", "a"}, {"Docs\\x.txt", "x"}}));
  session.onFileDialog = [&](QFileDialog& dialog) {
    dialog.selectFile(QString::fromStdString(bad));
    static_cast<QDialog&>(dialog).accept();
  };
  session.steps.push_back([&](HWND d) -> bool {
    QTest::keyClick(session.View(d), Qt::Key_O, Qt::ControlModifier);
    return true;
  });
  session.steps.push_back([&](HWND d) -> bool {
    EXPECT_EQ(session.boxes.size(), 1u);
    EXPECT_EQ(session.View(d)->windowTitle().toStdString(), "Parcelscope");
    EXPECT_EQ(qt_testing::Rows(*session.List(d, IDC_DIRECTORIES)), (std::vector<std::string>{"<root>", "Docs"}));
    EXPECT_EQ(qt_testing::Rows(*session.List(d, IDC_FILES)), std::vector<std::string>{"a.txt"});
    EXPECT_EQ(session.Widget<QLabel>(d, IDC_STATUS)->text().toStdString(), "");
    ClickRow(*session.List(d, IDC_DIRECTORIES), 1);
    return true;
  });
  session.steps.push_back([&](HWND d) -> bool {
    EXPECT_EQ(qt_testing::Rows(*session.List(d, IDC_FILES)), std::vector<std::string>{"a.txt"})
        << "no longer answers";
    EXPECT_EQ(session.Widget<QLabel>(d, IDC_STATUS)->text().toStdString(), "");
    return false;
  });
  session.End();
  session.RunProgram(archive);
}

}  // namespace
