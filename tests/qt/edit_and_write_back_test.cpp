// Edit and write back, in the Qt window: Ctrl+E hands the selected file to the desktop's program
// (here the test's, which only records it), the copy lives in a folder only the user can read, a
// save of it is heard through the file system's watch and asked about, and Yes writes it into the
// archive; the copy goes when the archive is closed. And the Archive menu, chosen with the mouse,
// runs the command of its button.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QAbstractButton>
#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QSettings>
#include <QTest>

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

class EditAndWriteBack : public ::testing::Test {
 protected:
  void SetUp() override {
    archive = dir / "test.gob";
    testing_support::WriteFile(archive, PackArchive({{"a.txt", "aaa"}, {"notes.txt", "old notes"}}));
    QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Parcelscope"),
              QStringLiteral("Parcelscope"))
        .clear();
  }

  TempDir dir;
  std::string archive;
  Session session;
};

TEST_F(EditAndWriteBack, ASavedCopyIsAskedAboutAndWrittenIntoTheArchive) {
  TempDir tmp;
  qputenv("TMP", QByteArray::fromStdString(tmp.path()));
  std::string opened;
  session.frontEnd.onOpenWithSystem = [&](const std::string& path) {
    opened = path;
    return true;
  };
  std::string asked;
  session.onBox = [&](QMessageBox& box) {
    asked = box.text().toStdString();
    box.button(QMessageBox::Yes)->click();
  };
  session.steps.push_back([&](HWND d) -> bool {
    ClickRow(*session.List(d, IDC_FILES), 1);
    return true;
  });
  session.steps.push_back([&](HWND d) -> bool {
    QTest::keyClick(session.View(d), Qt::Key_E, Qt::ControlModifier);
    return true;
  });
  session.steps.push_back([&](HWND) -> bool {
    EXPECT_EQ(std::filesystem::path(opened).filename(), "notes.txt");
    EXPECT_EQ(testing_support::ReadFile(opened), "old notes");
    struct stat info {};
    EXPECT_EQ(::stat(std::filesystem::path(opened).parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u) << "the copy's folder is the user's alone";
    // The other program saves it.
    testing_support::WriteFile(opened, "new notes, longer");
    return true;
  });
  session.steps.push_back([&](HWND d) -> bool {
    EXPECT_EQ(asked, "notes.txt was changed in another program. Update it in the archive?");
    EXPECT_EQ(testing_support::ReadFile(archive),
              PackArchive({{"a.txt", "aaa"}, {"notes.txt", "new notes, longer"}}));
    // File > Close: the copy goes.
    QTest::keyClick(session.View(d), Qt::Key_W, Qt::ControlModifier);
    return true;
  });
  session.steps.push_back([&](HWND) -> bool {
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(opened).parent_path()));
    return false;
  });
  session.End();
  session.RunProgram(archive);
  qunsetenv("TMP");
  EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
}

// Archive > Export... with the mouse is the Export button's command: the folder chooser opens.
TEST_F(EditAndWriteBack, TheArchiveMenuRunsTheButtonsCommand) {
  session.steps.push_back([&](HWND d) -> bool {
    ClickRow(*session.List(d, IDC_FILES), 0);
    return true;
  });
  session.steps.push_back([&](HWND d) -> bool {
    QMenuBar* bar = session.View(d)->menuBar();
    QMenu* archiveMenu = nullptr;
    for (QAction* a : bar->actions()) {
      if (a->text() == QStringLiteral("Ar&chive")) archiveMenu = a->menu();
    }
    EXPECT_NE(archiveMenu, nullptr);
    if (archiveMenu == nullptr) return false;
    QAction* exportItem = nullptr;
    for (QAction* a : archiveMenu->actions()) {
      if (a->objectName() == QStringLiteral("menu-%1").arg(IDC_EXPORT)) exportItem = a;
    }
    EXPECT_NE(exportItem, nullptr);
    if (exportItem == nullptr) return false;
    exportItem->trigger();
    return true;
  });
  session.steps.push_back([&](HWND d) -> bool {
    EXPECT_EQ(d->id, IDD_CHOOSE_DIRECTORY);
    QTest::keyClick(session.View(d), Qt::Key_Escape);
    return true;
  });
  session.End();
  session.RunProgram(archive);
}

}  // namespace
