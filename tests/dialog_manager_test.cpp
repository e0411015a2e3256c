// The dialog manager: what each user action becomes, the modal loop and its result, texts cut at
// the buffer, focus after WM_INITDIALOG, and dialogs nested inside one another.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "platform/frontend.h"
#include "platform/window.h"
#include "resources/resources.h"

namespace {

using Kind = platform::Input::Kind;

// The id stays 0 for inputs that name no control, such as Enter, Escape and the close box.
platform::Input In(Kind kind, int id = 0, std::string text = {}) {
  platform::Input i;
  i.kind = kind;
  i.id = id;
  i.text = std::move(text);
  return i;
}

// Hands out queued inputs and records what the manager announces.
class QueueFrontEnd : public platform::FrontEnd {
 public:
  // The request is noted before the queue is looked at, so one that finds it empty is recorded
  // too. Throwing then gets the test out of a modal loop that was given too few inputs to end its
  // dialog.
  platform::Input NextInput(HWND dialog) override {
    asked.push_back(dialog->id);
    if (inputs.empty()) throw platform::UserGone{};
    platform::Input i = inputs.front();
    inputs.pop_front();
    return i;
  }
  int ShowMessageBox(HWND, const std::string&, const std::string&, UINT) override { return IDOK; }
  bool ShowFileDialog(platform::FileDialogRequest&) override { return false; }
  void DialogOpened(HWND d) override { events.push_back("open " + std::to_string(d->id)); }
  void DialogEnded(HWND d, INT_PTR r) override {
    events.push_back("end " + std::to_string(d->id) + " " + std::to_string(r));
  }
  void TitleChanged(HWND d) override { events.push_back("title " + d->text); }

  std::deque<platform::Input> inputs;
  std::vector<int> asked;
  // Dialogs opened inside one another write to this same list, so its order shows how their
  // openings, endings and title changes interleave.
  std::vector<std::string> events;
};

struct Command {
  int dialog;
  int id;
  int control;  // the id of the control that came with the command; 0 for none
  bool operator==(const Command&) const = default;
};
// TestProc is a plain function with no way to the fixture, so what it hears and what it answers
// are kept in globals; SetUp resets both before a test.
std::vector<Command> Commands;
INT_PTR InitResult = TRUE;

// Ends with 1 for OK, 0 for Cancel, and 7 when button "New Dir" is pressed; Import opens dialog 105.
INT_PTR TestProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) return InitResult;
  if (message != WM_COMMAND) return 0;
  // Noted before the command is acted on, so a command that opens a nested dialog stands ahead of
  // those the nested one receives.
  Commands.push_back({dialog->id, LOWORD(wParam), GetDlgCtrlID(reinterpret_cast<HWND>(lParam))});
  switch (LOWORD(wParam)) {
    case IDOK:
      EndDialog(dialog, 1);
      break;
    case IDCANCEL:
      EndDialog(dialog, 0);
      break;
    case IDC_NEW_DIR:
      EndDialog(dialog, 7);
      break;
    case IDC_IMPORT: {
      // The call returns once dialog 105 has ended, having run its own loop with this same
      // procedure. Its result is put into the outer title, where the front end's title event makes
      // it visible to the test.
      INT_PTR inner = DialogBoxParamA(nullptr, MAKEINTRESOURCEA(IDD_NEW_DIRECTORY), dialog, TestProc, 0);
      SetWindowTextA(dialog, ("inner " + std::to_string(inner)).c_str());
      break;
    }
    default:
      break;
  }
  return 0;
}

class DialogManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Commands.clear();
    InitResult = TRUE;
    platform::SetFrontEnd(&frontEnd);
  }
  // The front end is a member of the fixture and is about to be destroyed, so the manager must let
  // go of it first.
  void TearDown() override { platform::SetFrontEnd(nullptr); }
  // Replaces the queued inputs and blocks until the dialog ends, returning what EndDialog was
  // given. The asked and events lists are left as they are and go on growing from one call to the
  // next.
  INT_PTR Run(int id, std::vector<platform::Input> inputs) {
    frontEnd.inputs.assign(inputs.begin(), inputs.end());
    return DialogBoxParamA(nullptr, MAKEINTRESOURCEA(id), nullptr, TestProc, 0);
  }
  QueueFrontEnd frontEnd;
};

// Enter presses the default push button, or with none sends IDOK; Escape and the close box send
// IDCANCEL; the dialog's result is what EndDialog was given.
TEST_F(DialogManagerTest, KeysAndButtonsEndTheDialogWithItsResult) {
  struct Case {
    const char* what;
    int dialog;
    platform::Input input;
    int command;  // what the dialog procedure hears
    INT_PTR result;
  };
  const Case cases[] = {
      {"Enter, default button", IDD_CHOOSE_DIRECTORY, In(Kind::Enter), IDOK, 1},
      {"Enter, no default button", IDD_MAIN, In(Kind::Enter), IDOK, 1},
      {"Escape", IDD_CHOOSE_DIRECTORY, In(Kind::Escape), IDCANCEL, 0},
      {"Escape, no Cancel button", IDD_MAIN, In(Kind::Escape), IDCANCEL, 0},
      {"close box", IDD_RENAME, In(Kind::Close), IDCANCEL, 0},
      {"a button", IDD_CHOOSE_DIRECTORY, In(Kind::Click, IDC_NEW_DIR), IDC_NEW_DIR, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // SetUp runs once for the whole test and not between rows, so the lists checked below are
    // emptied here.
    Commands.clear();
    frontEnd.events.clear();
    EXPECT_EQ(c.result, Run(c.dialog, {c.input}));
    EXPECT_EQ(nullptr, platform::FrontDialog());
    // The main window has no OK or Cancel button: the command then comes without a control.
    ASSERT_EQ(1u, Commands.size());
    // Keys are expected to look like button presses: Escape in a dialog with a Cancel button
    // brings that button's handle along, so the control's id equals the command's.
    EXPECT_EQ((Command{c.dialog, c.command, c.dialog == IDD_MAIN ? 0 : c.command}), Commands[0]);
    EXPECT_EQ((std::vector<std::string>{"open " + std::to_string(c.dialog),
                                        "end " + std::to_string(c.dialog) + " " + std::to_string(c.result)}),
              frontEnd.events);
  }
}

TEST_F(DialogManagerTest, TheLoopAsksUntilTheDialogEnds) {
  // Typing and selecting do not end it; pressing OK does.
  EXPECT_EQ(1, Run(IDD_ARCHIVE_DIRECTORY,
                   {In(Kind::Type, IDC_NAME_EDIT, "abc"), In(Kind::Select, IDC_DIRECTORIES), In(Kind::Click, IDOK)}));
  // One request for each of the three inputs, and no fourth once OK has ended the dialog.
  EXPECT_EQ((std::vector<int>{IDD_ARCHIVE_DIRECTORY, IDD_ARCHIVE_DIRECTORY, IDD_ARCHIVE_DIRECTORY}), frontEnd.asked);
}

TEST_F(DialogManagerTest, NestedDialogsRunTheirOwnLoops) {
  // Both dialogs draw on this one queue. The two clicks and the close go to 102, Escape ends the
  // first 105 with 0, and Enter ends the second with 1.
  EXPECT_EQ(0, Run(IDD_MAIN, {In(Kind::Click, IDC_IMPORT), In(Kind::Escape), In(Kind::Click, IDC_IMPORT),
                              In(Kind::Enter), In(Kind::Close)}));
  EXPECT_EQ((std::vector<std::string>{"open 102", "open 105", "end 105 0", "title inner 0", "open 105", "end 105 1",
                                      "title inner 1", "end 102 0"}),
            frontEnd.events);
  EXPECT_EQ((std::vector<int>{IDD_MAIN, IDD_NEW_DIRECTORY, IDD_MAIN, IDD_NEW_DIRECTORY, IDD_MAIN}), frontEnd.asked);
  EXPECT_EQ(nullptr, platform::FrontDialog());
}

TEST_F(DialogManagerTest, FocusGoesToTheFirstTabStopOnlyWhenInitReturnsOne) {
  HWND d = CreateDialogParamA(nullptr, MAKEINTRESOURCEA(IDD_NEW_DIRECTORY), nullptr, TestProc, 0);
  EXPECT_EQ(GetDlgItem(d, IDC_NEW_DIR_NAME), GetFocus());
  // Destroyed before the next one is made, so that its edit field cannot be what GetFocus reports
  // below.
  DestroyWindow(d);
  InitResult = FALSE;
  d = CreateDialogParamA(nullptr, MAKEINTRESOURCEA(IDD_NEW_DIRECTORY), nullptr, TestProc, 0);
  EXPECT_EQ(nullptr, GetFocus());
  DestroyWindow(d);
}

TEST_F(DialogManagerTest, WindowTextIsCutAtTheBuffer) {
  HWND d = CreateDialogParamA(nullptr, MAKEINTRESOURCEA(IDD_MAIN), nullptr, TestProc, 0);
  struct Case {
    int size;
    const char* text;
    int length;
  };
  // The size counts the terminating null: the 11 letters fit whole in 12, while 11 leaves room for
  // 10 and 1 for an empty string.
  const Case cases[] = {{256, "Parcelscope", 11},
                        {12, "Parcelscope", 11},
                        {11, "Parcelscop", 10},
                        {5, "Parc", 4},
                        {1, "", 0}};
  for (const Case& c : cases) {
    char buffer[256];
    // Filled with letters so that a missing terminator shows up as a wrong text.
    std::fill(std::begin(buffer), std::end(buffer), 'x');
    EXPECT_EQ(c.length, GetWindowTextA(d, buffer, c.size)) << c.size;
    EXPECT_STREQ(c.text, buffer) << c.size;
  }
  // With a size of 0 there is no room even for the null, so the buffer must stay as it was.
  char untouched[4] = "abc";
  EXPECT_EQ(0, GetWindowTextA(d, untouched, 0));
  EXPECT_STREQ("abc", untouched);
  // The same cut for a control's text.
  SetDlgItemTextA(d, IDC_STATUS, std::string(300, 's').c_str());
  char status[256];
  EXPECT_EQ(255u, GetDlgItemTextA(d, IDC_STATUS, status, sizeof status));
  EXPECT_EQ(std::string(255, 's'), status);
  // The cut applies to the copy: the control still holds all 300 characters after 255 were handed
  // out.
  EXPECT_EQ(300, GetWindowTextLengthA(GetDlgItem(d, IDC_STATUS)));
  DestroyWindow(d);
}

TEST_F(DialogManagerTest, ATitleChangeIsAnnouncedOnlyWhenTheTextChanges) {
  HWND d = CreateDialogParamA(nullptr, MAKEINTRESOURCEA(IDD_MAIN), nullptr, TestProc, 0);
  // Drops what creating the dialog announced. The title is already "Parcelscope", so of the four
  // calls below the first and third change nothing and two events remain.
  frontEnd.events.clear();
  SetWindowTextA(d, "Parcelscope");
  SetWindowTextA(d, "Working...");
  SetWindowTextA(d, "Working...");
  SetWindowTextA(d, "Parcelscope");
  EXPECT_EQ((std::vector<std::string>{"title Working...", "title Parcelscope"}), frontEnd.events);
  DestroyWindow(d);
}

}  // namespace
