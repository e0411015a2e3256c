// The progress window under the Qt front end: drawn by Qt as the template gives it (the file at
// work, a QProgressBar, Cancel), the only window that takes the user's input while the work runs,
// and its Cancel, clicked, stops a rewrite before the archive is replaced.
#include <gtest/gtest.h>

#include <QLabel>
#include <QListView>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include "resources/resources.h"
#include "tests/qt/qt_session.h"
#include "tests/support/fixtures.h"

namespace {

using qt_testing::ClickRow;
using qt_testing::Session;
using testing_support::PackArchive;
using testing_support::TempDir;

TEST(Progress, QtDrawsTheWindowAndItsClickedCancelStopsTheDeletion) {
  TempDir dir;
  const std::string archive = dir / "test.gob";
  const std::string bytes = PackArchive({{"a.txt", "alpha"}, {"b.txt", "beta"}});
  testing_support::WriteFile(archive, bytes);
  ::setenv("TMP", (dir / "").c_str(), 1);

  Session session;
  // At once: a test waits for no clock.
  session.frontEnd.progressDelay = std::chrono::milliseconds(0);
  HWND main = nullptr;
  int pumped = 0;
  bool fileDialog = false;
  session.onFileDialog = [&](QFileDialog& d) {
    fileDialog = true;
    d.reject();
  };
  session.frontEnd.onPumped = [&](HWND progress) {
    if (pumped++ > 0) return;
    auto* view = session.View(progress);
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->isVisible());
    EXPECT_EQ(view->windowTitle().toStdString(), "Deleting from test.gob");
    EXPECT_NE(session.Widget<QProgressBar>(progress, IDC_PROGRESS_BAR), nullptr);
    EXPECT_NE(session.Widget<QLabel>(progress, IDC_PROGRESS_NAME), nullptr);
    EXPECT_EQ(session.View(main)->windowTitle().toStdString(), "Working...");
    qt_testing::SaveScreenshot(*view, "progress.png");
    // The main window takes nothing meanwhile: Import, clicked now, would start a second command.
    QTest::mouseClick(session.Widget<QPushButton>(main, IDC_IMPORT), Qt::LeftButton);
    QTest::mouseClick(session.Widget<QPushButton>(progress, IDCANCEL), Qt::LeftButton);
  };
  session.steps.push_back([&](HWND d) {
    main = d;
    ClickRow(*session.Widget<QListView>(d, IDC_FILES), 0);
    return true;
  });
  session.steps.push_back([&](HWND d) {
    QTest::mouseClick(session.Widget<QPushButton>(d, IDC_DELETE), Qt::LeftButton);
    return true;
  });
  session.steps.push_back([&](HWND d) {
    session.View(d)->close();
    return true;
  });
  const std::size_t before = session.frontEnd.received.size();
  session.RunProgram(archive);

  EXPECT_EQ(pumped, 1) << "after its Cancel the work looks for no more input";
  EXPECT_EQ(bytes, testing_support::ReadFile(archive));
  ASSERT_EQ(session.boxes.size(), 1u);
  EXPECT_EQ(session.boxes[0].text, "The change was cancelled. The GOB file has not been changed.");
  EXPECT_FALSE(fileDialog) << "the click on Import during the work was taken";
  for (const qt_testing::Received& r : session.ReceivedSince(before)) {
    EXPECT_FALSE(r.input.kind == platform::Input::Kind::Click && r.input.id == IDC_IMPORT);
  }
  ::unsetenv("TMP");
}

}  // namespace
