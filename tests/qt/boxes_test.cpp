// Message boxes and file dialogs carry the fields of the program's call, and their answers come
// back to it.
#include <gtest/gtest.h>

#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

#include "frontends/qt/qt_frontend.h"
#include "platform/commdlg.h"
#include "resources/resources.h"
#include "tests/qt/qt_session.h"
#include "tests/support/fixtures.h"

namespace {

using platform::FileDialogRequest;
using qt_testing::Session;

// The tests run the Qt front end's message boxes and file dialogs and compare what Qt shows with
// what the program asked for. A Session records each box, and its onBox and onFileDialog hooks act
// as the user while a box or dialog is open. One file dialog test calls the configure and
// take-choice functions directly on a QFileDialog that is never run. The last test goes through
// the main window, where queued steps open the dialog and then check the result.
TEST(MessageBoxes, CarryCaptionTextIconAndButtons) {
  struct Case {
    UINT type;
    QMessageBox::Icon icon;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton press;
    int answer;
  };
  const Case cases[] = {
      {MB_OK | MB_ICONERROR, QMessageBox::Critical, QMessageBox::Ok, QMessageBox::Ok, IDOK},
      {MB_OK, QMessageBox::NoIcon, QMessageBox::Ok, QMessageBox::Ok, IDOK},
      {MB_YESNO | MB_ICONWARNING, QMessageBox::Warning, QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes, IDYES},
      {MB_YESNO | MB_ICONWARNING, QMessageBox::Warning, QMessageBox::Yes | QMessageBox::No, QMessageBox::No, IDNO},
  };
  for (const Case& c : cases) {
    // A fresh session for each case keeps the recorded boxes apart, so exactly one is expected
    // below.
    Session session;
    // The hook has to be set before the call, because ShowMessageBox returns only once the box has
    // been answered.
    session.onBox = [&](QMessageBox& box) { box.button(c.press)->click(); };
    // The text is plain: "<root>" is no markup, and Windows-1252 bytes read as such.
    const int answer = session.frontEnd.ShowMessageBox(nullptr, "Delete <root>\nand caf\xE9?", "Warning", c.type);
    // Fatal, because the lines below index the first box.
    ASSERT_EQ(session.boxes.size(), 1u);
    EXPECT_EQ(session.boxes[0].caption, "Warning");
    EXPECT_EQ(session.boxes[0].text, "Delete <root>\nand caf\xC3\xA9?");
    EXPECT_EQ(session.boxes[0].icon, c.icon);
    EXPECT_EQ(session.boxes[0].buttons, c.buttons);
    EXPECT_EQ(answer, c.answer);
  }
}

// The box has no Cancel button, so Escape has to come back as one of its two answers.
TEST(MessageBoxes, EscapeOnAYesNoBoxAnswersNo) {
  Session session;  // its default answer is the escape button
  EXPECT_EQ(session.frontEnd.ShowMessageBox(nullptr, "Sure?", "Warning", MB_YESNO | MB_ICONWARNING), IDNO);
}

TEST(FileDialogs, CarryTheRequest) {
  struct Case {
    bool save, multiple, mustExist;
    QFileDialog::FileMode mode;
  };
  const Case cases[] = {
      {false, false, true, QFileDialog::ExistingFile},
      {false, true, true, QFileDialog::ExistingFiles},
      {true, false, false, QFileDialog::AnyFile},
  };
  for (const Case& c : cases) {
    FileDialogRequest request;
    request.save = c.save;
    request.multiple = c.multiple;
    request.mustExist = c.mustExist;
    request.title = "Pick \xE9";
    request.filters = {{"GOB Files (*.gob)", "*.gob"}, {"All Files (*.*)", "*.*"}};
    // Filter indexes count from 1, so 2 selects "All Files (*.*)".
    request.filterIndex = 2;
    QFileDialog dialog;
    frontends::qt::ConfigureFileDialog(dialog, request);
    EXPECT_EQ(dialog.windowTitle().toStdString(), "Pick \xC3\xA9");
    EXPECT_EQ(dialog.acceptMode(), c.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    EXPECT_EQ(dialog.fileMode(), c.mode);
    // Each filter becomes its description followed by the pattern in brackets for Qt. The pattern
    // "*.*" turns into "*", which also matches names without a dot.
    EXPECT_EQ(dialog.nameFilters(),
              QStringList({QStringLiteral("GOB Files (*.gob) (*.gob)"), QStringLiteral("All Files (*.*) (*)")}));
    // What the user sees of a filter is the program's description.
    EXPECT_EQ(dialog.selectedNameFilter(), QStringLiteral("All Files (*.*)"));
    FileDialogRequest answer = request;
    // Set to the other filter first, so that the 2 expected below can only have come from the
    // dialog.
    answer.filterIndex = 1;
    frontends::qt::TakeFileDialogChoice(dialog, answer);
    EXPECT_EQ(answer.filterIndex, 2);
    // The stand-in asks about replacing and adds the extension itself.
    EXPECT_TRUE(dialog.testOption(QFileDialog::DontConfirmOverwrite));
    EXPECT_TRUE(dialog.defaultSuffix().isEmpty());
  }
  // Semicolons between patterns become the blanks that Qt separates them with, and both spellings
  // are kept.
  EXPECT_EQ(frontends::qt::QtNameFilter("Text", "*.txt;*.TXT"), QStringLiteral("Text (*.txt *.TXT)"));
}

TEST(FileDialogs, OpenFromTheMainWindow) {
  testing_support::TempDir dir;
  testing_support::WriteFile(dir / "first.gob", testing_support::PackArchive({{"a.txt", "aa"}}));
  testing_support::WriteFile(dir / "second.gob", testing_support::PackArchive({{"b.txt", "bbb"}, {"c.txt", "c"}}));
  Session session;
  // The expectations inside the hook count for nothing if no dialog opens, so the second step
  // checks this flag.
  bool seen = false;
  session.onFileDialog = [&](QFileDialog& dialog) {
    seen = true;
    EXPECT_EQ(dialog.windowTitle().toStdString(), "Open GOB File");
    EXPECT_EQ(dialog.fileMode(), QFileDialog::ExistingFile);
    EXPECT_EQ(dialog.selectedNameFilter(), QStringLiteral("GOB Files (*.gob)"));
    EXPECT_NE(dialog.parentWidget(), nullptr) << "owned by the main window";
    dialog.selectFile(QString::fromStdString(dir / "second.gob"));
    // QFileDialog makes accept protected while QDialog has it public. The call is virtual, so
    // QFileDialog's own version still runs.
    static_cast<QDialog&>(dialog).accept();
  };
  session.steps.push_back([&](HWND d) -> bool {
    EXPECT_EQ(session.View(d)->windowTitle().toStdString(), "Parcelscope - first.gob");
    // Menu actions are found by object name, which is "menu-" followed by the command's id.
    session.View(d)->findChild<QAction*>(QStringLiteral("menu-%1").arg(IDM_FILE_OPEN))->trigger();
    return true;
  });
  session.steps.push_back([&](HWND d) -> bool {
    EXPECT_TRUE(seen);
    EXPECT_EQ(session.View(d)->windowTitle().toStdString(), "Parcelscope - second.gob");
    // Only the second archive's entries are listed, so opening it replaced the list instead of
    // adding to it.
    EXPECT_EQ(qt_testing::Rows(*session.Widget<QListView>(d, IDC_FILES)),
              (std::vector<std::string>{"b.txt", "c.txt"}));
    session.View(d)->close();
    return true;
  });
  // The steps run inside this call. They capture locals by reference, so everything they use is
  // declared before it.
  session.RunProgram(dir / "first.gob");
}

}  // namespace
