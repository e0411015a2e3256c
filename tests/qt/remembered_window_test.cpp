// A window that remembers: the size and place the user gave the main window, its splitter, whether
// it was maximised, and the folders the Open dialog and the folder chooser were last used in, kept
// in the user's settings at the end of one run and found again at the start of the next.
#include <gtest/gtest.h>

#include <QFileDialog>
#include <QSettings>
#include <QTest>

#include <filesystem>
#include <string>
#include <system_error>

#include "resources/resources.h"
#include "tests/qt/qt_session.h"
#include "tests/support/fixtures.h"

namespace {

using qt_testing::ClickRow;
using qt_testing::Session;
using testing_support::PackArchive;
using testing_support::TempDir;

QSettings UserSettings() {
  return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Parcelscope"),
                   QStringLiteral("Parcelscope"));
}

class RememberedWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir / "archives");
    std::filesystem::create_directories(dir / "out");
    archive = dir / "archives/test.gob";
    testing_support::WriteFile(archive, PackArchive({{"a.txt", "aaa"}, {"Docs\\x.txt", "x"}}));
    UserSettings().clear();
    // The folder chooser opens in the current directory the first time.
    // (Earlier tests may have left it in a folder that is gone.)
    std::error_code error;
    before = std::filesystem::current_path(error);
    if (error) before = "/";
    std::filesystem::current_path(dir.path());
  }
  void TearDown() override {
    std::error_code error;
    std::filesystem::current_path(before, error);
    if (error) std::filesystem::current_path("/");
    UserSettings().clear();
  }

  QRect Geometry(Session& s, HWND d, int id) { return s.View(d)->WidgetOf(d->Child(id))->geometry(); }

  TempDir dir;
  std::string archive;
  std::filesystem::path before;
};

TEST_F(RememberedWindow, SizePlaceSplitterAndFoldersAreThereInTheNextRun) {
  QRect left;
  int splitWidth = 0;
  {
    Session first;
    first.onFileDialog = [&](QFileDialog& dialog) {
      dialog.selectFile(QString::fromStdString(archive));
      static_cast<QDialog&>(dialog).accept();
    };
    first.steps.push_back([&](HWND d) -> bool {
      // A larger window, somewhere else, and the splitter moved 60 pixels to the right.
      first.View(d)->setGeometry(QRect(30, 40, 760, 480));
      return true;
    });
    first.steps.push_back([&](HWND d) -> bool {
      QWidget* client = first.View(d)->client();
      const QRect directories = Geometry(first, d, IDC_DIRECTORIES);
      const QRect files = Geometry(first, d, IDC_FILES);
      const QPoint gap((directories.right() + files.left()) / 2 + 1, directories.center().y());
      QTest::mousePress(client, Qt::LeftButton, Qt::NoModifier, gap);
      QTest::mouseMove(client, gap + QPoint(30, 0));
      QTest::mouseMove(client, gap + QPoint(60, 0));
      QTest::mouseRelease(client, Qt::LeftButton, Qt::NoModifier, gap + QPoint(60, 0));
      return true;
    });
    first.steps.push_back([&](HWND d) -> bool {
      splitWidth = Geometry(first, d, IDC_DIRECTORIES).width();
      left = first.View(d)->geometry();
      QTest::keyClick(first.View(d), Qt::Key_O, Qt::ControlModifier);
      return true;
    });
    first.steps.push_back([&](HWND d) -> bool {
      ClickRow(*first.List(d, IDC_FILES), 0);
      return true;
    });
    first.steps.push_back([&](HWND d) -> bool {
      QTest::keyClick(first.View(d), Qt::Key_S, Qt::ControlModifier);
      return true;
    });
    // The Open dialog left the current directory in the archive's folder: up, and into out, each
    // chosen in the list and gone into with Enter.
    for (const char* folder : {"[..]", "[out]"}) {
      first.steps.push_back([&, folder](HWND d) -> bool {
        EXPECT_EQ(d->id, IDD_CHOOSE_DIRECTORY);
        ClickRow(*first.List(d, IDC_FOLDERS), first.RowOf(d, IDC_FOLDERS, folder));
        return true;
      });
      first.steps.push_back([&](HWND d) -> bool {
        QTest::keyClick(first.List(d, IDC_FOLDERS), Qt::Key_Return);
        return true;
      });
    }
    first.steps.push_back([&](HWND d) -> bool {
      QTest::keyClick(first.View(d), Qt::Key_O, Qt::AltModifier);
      return true;
    });
    first.steps.push_back([&](HWND d) -> bool {
      EXPECT_EQ(d->id, IDD_MAIN);
      EXPECT_TRUE(testing_support::FileExists(dir / "out/a.txt"));
      QTest::keyClick(first.View(d), Qt::Key_Q, Qt::ControlModifier);
      return true;
    });
    first.RunProgram("");
  }
  QSettings settings = UserSettings();
  EXPECT_EQ(settings.value(QStringLiteral("Folders/Open")).toString().toStdString(), dir / "archives");
  EXPECT_EQ(settings.value(QStringLiteral("Folders/Choose Directory")).toString().toStdString(), dir / "out");
  EXPECT_EQ(settings.value(QStringLiteral("Window/Maximized")).toString(), QStringLiteral("0"));

  Session second;
  std::string openedIn;
  second.onFileDialog = [&](QFileDialog& dialog) {
    openedIn = dialog.directory().absolutePath().toStdString();
    dialog.reject();
  };
  second.steps.push_back([&](HWND d) -> bool {
    EXPECT_EQ(second.View(d)->geometry(), left) << "the window stands where it was left, as large";
    EXPECT_EQ(Geometry(second, d, IDC_DIRECTORIES).width(), splitWidth) << "the splitter is where it was put";
    QTest::keyClick(second.View(d), Qt::Key_O, Qt::ControlModifier);
    return true;
  });
  second.steps.push_back([&](HWND d) -> bool {
    EXPECT_EQ(openedIn, dir / "archives") << "Open starts where an archive was last chosen";
    // The chooser opens on the folder last chosen in it, wherever the current directory is.
    std::filesystem::current_path(dir / "archives");
    QTest::keyClick(second.View(d), Qt::Key_T, Qt::ControlModifier);
    return true;
  });
  second.steps.push_back([&](HWND d) -> bool {
    EXPECT_EQ(d->id, IDD_CHOOSE_DIRECTORY);
    if (d->id == IDD_CHOOSE_DIRECTORY) {
      EXPECT_EQ(std::string(d->Child(IDC_FOLDER_PATH)->text), dir / "out");
    }
    QTest::keyClick(second.View(d), Qt::Key_Escape);
    return true;
  });
  second.steps.push_back([&](HWND d) -> bool {
    QTest::keyClick(second.View(d), Qt::Key_Q, Qt::ControlModifier);
    return true;
  });
  second.RunProgram("");
}

// A window left maximised opens maximised, and keeps the place it had before for when it is not.
TEST_F(RememberedWindow, AMaximisedWindowOpensMaximised) {
  QRect normal;
  {
    Session first;
    first.steps.push_back([&](HWND d) -> bool {
      first.View(d)->setGeometry(QRect(50, 60, 700, 450));
      return true;
    });
    first.steps.push_back([&](HWND d) -> bool {
      normal = first.View(d)->geometry();
      first.View(d)->showMaximized();
      return true;
    });
    first.steps.push_back([&](HWND d) -> bool {
      EXPECT_TRUE(first.View(d)->isMaximized());
      QTest::keyClick(first.View(d), Qt::Key_Escape);
      return true;
    });
    first.RunProgram("");
  }
  EXPECT_EQ(UserSettings().value(QStringLiteral("Window/Maximized")).toString(), QStringLiteral("1"));
  Session second;
  second.steps.push_back([&](HWND d) -> bool {
    EXPECT_TRUE(second.View(d)->isMaximized());
    EXPECT_EQ(second.View(d)->normalGeometry(), normal);
    QTest::keyClick(second.View(d), Qt::Key_Escape);
    return true;
  });
  second.RunProgram("");
}

}  // namespace
