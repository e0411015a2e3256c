// Every dialog template drawn as the template says, and the controls of the later dialogs (edit
// boxes, default push buttons, single-selection lists) driven with a procedure of the test's.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <cstring>

#include "frontends/qt/font_units.h"
#include "frontends/qt/list_model.h"
#include "resources/resources.h"
#include "resources/templates.h"
#include "tests/qt/qt_session.h"

namespace {

using frontends::qt::DialogRect;
using platform::ControlKind;
using platform::Input;
using qt_testing::Rows;
using qt_testing::Session;

// Ends on OK and Cancel, with 1 and 0, and keeps what the edit box held.
std::string EditTextAtEnd;
// Serves the templates other than the main one, and takes what RenameProc does not handle itself.
// It returns TRUE only for WM_INITDIALOG.
INT_PTR CALLBACK_PlainProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_INITDIALOG) return TRUE;
  if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
    // Starts as an empty string, so the copy below is valid even if the call writes nothing.
    char text[256] = "";
    GetDlgItemTextA(dialog, IDC_NAME_EDIT, text, sizeof text);
    EditTextAtEnd = text;
    EndDialog(dialog, LOWORD(wParam) == IDOK ? 1 : 0);
  }
  return FALSE;
}

class Templates : public ::testing::TestWithParam<int> {};

// Runs once for each dialog id. The checks sit in a step that runs while the dialog is open, and
// the step ends by pressing Escape so that RunDialog can return.
TEST_P(Templates, ControlsSitWhereTheTemplateSays) {
  Session session;
  const platform::DialogTemplate* t = resources::FindDialogTemplate(GetParam());
  ASSERT_NE(t, nullptr);
  session.steps.push_back([&](HWND d) -> bool {
    auto* view = session.View(d);
    const frontends::qt::BaseUnits u = view->units();
    // With units of zero every rectangle would be empty, and the size comparisons below could pass
    // without showing anything.
    EXPECT_GT(u.cx, 0);
    EXPECT_GT(u.cy, 0);
    EXPECT_EQ(view->windowTitle().toStdString(), t->caption);
    EXPECT_EQ(view->client()->size(), DialogRect(0, 0, t->cx, t->cy, u).size());
    if (t->style & WS_THICKFRAME) {
      // A sizing border: the template's size is the least, and the window can be maximised.
      EXPECT_EQ(view->client()->minimumSize(), DialogRect(0, 0, t->cx, t->cy, u).size());
      EXPECT_NE(view->minimumSize(), view->maximumSize());
      EXPECT_TRUE(view->windowFlags() & Qt::WindowMaximizeButtonHint);
    } else {
      EXPECT_EQ(view->minimumSize(), view->maximumSize()) << "fixed size";
      EXPECT_FALSE(view->windowFlags() & Qt::WindowMaximizeButtonHint);
    }
    // With no window under it a dialog has nothing to block; the Look tests check a dialog that has.
    EXPECT_FALSE(view->isModal());
    // Template controls and the dialog's children are matched by position, so control i of the
    // template must be child i.
    for (std::size_t i = 0; i < t->controls.size(); ++i) {
      const platform::ControlTemplate& c = t->controls[i];
      QWidget* w = view->WidgetOf(d->children[i].get());
      if (w == nullptr) {
        ADD_FAILURE() << "control " << i << " has no widget";
        // Skips to the next control, because the checks below use the widget. A fatal assertion
        // cannot stand here, as those need a function that returns void and this lambda returns
        // bool.
        continue;
      }
      const QRect rect = DialogRect(c.x, c.y, c.cx, c.cy, u);
      if (c.kind == ControlKind::GroupBox) {
        // A group box's frame may reach higher, so that its title clears the text it frames.
        EXPECT_LE(w->geometry().top(), rect.top()) << "control " << c.id;
        // Only the top edge has leeway. The bottom, left and right edges must match the template
        // exactly.
        EXPECT_EQ(w->geometry().bottomRight(), rect.bottomRight()) << "control " << c.id;
        EXPECT_EQ(w->geometry().left(), rect.left()) << "control " << c.id;
      } else {
        EXPECT_EQ(w->geometry(), rect) << "control " << c.id;
      }
      switch (c.kind) {
        case ControlKind::ListBox:
          EXPECT_NE(dynamic_cast<QListView*>(w), nullptr);
          break;
        case ControlKind::Edit:
          if (c.style & ES_MULTILINE) {
            auto* viewer = dynamic_cast<QPlainTextEdit*>(w);
            EXPECT_NE(viewer, nullptr);
            // The expectation above does not stop the step when the cast fails, so the pointer is
            // tested before use. The other kinds of control do the same.
            if (viewer) {
              EXPECT_EQ(viewer->isReadOnly(), (c.style & ES_READONLY) != 0);
            }
          } else {
            EXPECT_NE(dynamic_cast<QLineEdit*>(w), nullptr);
          }
          break;
        case ControlKind::Static: {
          auto* label = dynamic_cast<QLabel*>(w);
          EXPECT_NE(label, nullptr);
          // A picture control is out of sight until it has a picture.
          if (label && (c.style & SS_TYPEMASK) == SS_BITMAP) {
            EXPECT_TRUE(label->isHidden());
          }
          if (label && (c.style & SS_SUNKEN)) {
            EXPECT_EQ(label->frameShadow(), QFrame::Sunken);
          }
          break;
        }
        case ControlKind::GroupBox:
          EXPECT_NE(dynamic_cast<QGroupBox*>(w), nullptr);
          break;
        case ControlKind::Progress: {
          auto* bar = dynamic_cast<QProgressBar*>(w);
          EXPECT_NE(bar, nullptr);
          if (bar) {
            // The bar is compared with the range held by the control itself, so the widget has to
            // mirror that state.
            EXPECT_EQ(bar->minimum(), d->children[i]->rangeLow);
            EXPECT_EQ(bar->maximum(), d->children[i]->rangeHigh);
          }
          break;
        }
        case ControlKind::PushButton:
        case ControlKind::DefPushButton: {
          auto* button = dynamic_cast<QPushButton*>(w);
          EXPECT_NE(button, nullptr);
          if (button) {
            // Checked both ways: a default push button must be Qt's default, and an ordinary one
            // must not be.
            EXPECT_EQ(button->isDefault(), c.kind == ControlKind::DefPushButton) << c.id;
            EXPECT_EQ(button->text().toStdString(), c.text);
          }
          break;
        }
      }
    }
    // Taken before Escape, while the dialog is still on screen.
    qt_testing::SaveScreenshot(*view, "dialog_" + std::to_string(t->id) + ".png");
    QTest::keyClick(view, Qt::Key_Escape);
    return true;
  });
  if (GetParam() == IDD_MAIN) {
    // The main dialog gets a smaller procedure that ends on Cancel alone and reads no edit box.
    session.RunDialog(GetParam(), [](HWND d, UINT m, WPARAM w, LPARAM) -> INT_PTR {
      if (m == WM_COMMAND && LOWORD(w) == IDCANCEL) EndDialog(d, 0);
      return m == WM_INITDIALOG;
    });
  } else {
    EXPECT_EQ(session.RunDialog(GetParam(), CALLBACK_PlainProc), 0) << "Escape cancels";
  }
}

INSTANTIATE_TEST_SUITE_P(EveryDialog, Templates,
                         ::testing::Values(IDD_MAIN, IDD_CHOOSE_DIRECTORY, IDD_NEW_DIRECTORY, IDD_ARCHIVE_DIRECTORY,
                                           IDD_RENAME, IDD_PREVIEW, IDD_FIND));

// Dialog 108 as the rename command fills it: directories, one of them named in Windows-1252, and
// the file name in the edit box.
INT_PTR RenameProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    for (const char* item : {"<root>", "Caf\xE9", "Docs"}) {
      SendDlgItemMessageA(dialog, IDC_DIRECTORIES, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
    }
    // On Windows, LB_SETCURSEL sends no LBN_SELCHANGE, so a selection made by the program does not
    // run the branch below.
    SendDlgItemMessageA(dialog, IDC_DIRECTORIES, LB_SETCURSEL, 0, 0);
    SetDlgItemTextA(dialog, IDC_NAME_EDIT, "old.txt");
    return TRUE;
  }
  // The low word of wParam holds the control's id and the high word its notification code, and
  // both must match before the list is read.
  if (message == WM_COMMAND && LOWORD(wParam) == IDC_DIRECTORIES && HIWORD(wParam) == LBN_SELCHANGE) {
    char text[256] = "";
    LRESULT at = SendDlgItemMessageA(dialog, IDC_DIRECTORIES, LB_GETCURSEL, 0, 0);
    SendDlgItemMessageA(dialog, IDC_DIRECTORIES, LB_GETTEXT, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(text));
    // A click on the second row gives "Caf\xE9\old.txt", still in Windows-1252. The test expects
    // the widget to show it in UTF-8.
    SetDlgItemTextA(dialog, IDC_NAME_EDIT, (std::string(text) + "\\old.txt").c_str());
    return FALSE;
  }
  return CALLBACK_PlainProc(dialog, message, wParam, lParam);
}

TEST(Dialogs, EditBoxAndDefaultButton) {
  Session session;
  session.steps.push_back([&](HWND d) -> bool {
    auto* list = session.Widget<QListView>(d, IDC_DIRECTORIES);
    EXPECT_EQ(Rows(*list), (std::vector<std::string>{"<root>", "Caf\xC3\xA9", "Docs"}));
    EXPECT_EQ(frontends::qt::SelectedRows(*list), std::vector<int>{0});
    // The click makes the procedure rewrite the edit box, which the next step checks.
    qt_testing::ClickRow(*list, 1);
    return true;
  });
  session.steps.push_back([&](HWND d) -> bool {
    // The program's new text shows at once, bytes read as Windows-1252.
    auto* edit = session.Widget<QLineEdit>(d, IDC_NAME_EDIT);
    EXPECT_EQ(edit->text().toStdString(), "Caf\xC3\xA9\\old.txt");
    edit->setFocus();
    // With all the text selected, the first key typed replaces "Caf\xC3\xA9\old.txt" instead of
    // adding to it.
    edit->selectAll();
    QTest::keyClicks(edit, QStringLiteral("na"));
    // QTest::keyClicks works from ASCII characters, so this letter is sent as a key event that
    // carries its own text.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString::fromUtf8("\xC3\xAF"));
    QApplication::sendEvent(edit, &press);
    QTest::keyClicks(edit, QStringLiteral("ve.txt"));
    return true;
  });
  // Each keystroke handed the whole new text to the program; the last one holds all of it.
  session.steps.push_back([&](HWND d) -> bool {
    // The last input received has to be the one from the final "t", so nothing else may be sent to
    // the program in between.
    const auto& last = session.frontEnd.received.back().input;
    EXPECT_EQ(last.kind, Input::Kind::Type);
    EXPECT_EQ(last.id, IDC_NAME_EDIT);
    EXPECT_EQ(last.text, "na\xC3\xAFve.txt");
    // Enter in the edit box presses the default push button, OK.
    QTest::keyClick(session.Widget<QLineEdit>(d, IDC_NAME_EDIT), Qt::Key_Return);
    return true;
  });
  EXPECT_EQ(session.RunDialog(IDD_RENAME, RenameProc), 1);
  // The typed letter comes back to the procedure as the two UTF-8 bytes C3 AF, not as one
  // Windows-1252 byte.
  EXPECT_EQ(EditTextAtEnd, "na\xC3\xAFve.txt");
}

// Dialog 105's OK runs a long operation.
Qt::CursorShape CursorWhileWorking = Qt::ArrowCursor;
// Both shapes are stored by the procedure and compared after the dialog has ended.
Qt::CursorShape CursorAfterWork = Qt::ArrowCursor;
// BusyProc is a plain function and can capture nothing, so it reaches the session through this
// pointer.
Session* BusySession = nullptr;
INT_PTR BusyProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_INITDIALOG) return TRUE;
  if (message == WM_COMMAND && LOWORD(wParam) == IDOK) {
    platform::SetBusy(true);
    // Read between the two SetBusy calls, as the busy pointer shows only there.
    CursorWhileWorking = BusySession->View(dialog)->cursor().shape();
    platform::SetBusy(false);
    CursorAfterWork = BusySession->View(dialog)->cursor().shape();
    EndDialog(dialog, 1);
  }
  return FALSE;
}

TEST(Dialogs, LongWorkShowsTheBusyPointer) {
  Session session;
  // Set before RunDialog, because BusyProc uses it as soon as OK is pressed. It points to a local
  // session and is valid only within this test.
  BusySession = &session;
  session.steps.push_back([&](HWND d) -> bool {
    session.Widget<QPushButton>(d, IDOK)->click();
    return true;
  });
  // The result 1 comes only from the OK branch, so both cursor shapes were stored before they are
  // compared.
  EXPECT_EQ(session.RunDialog(IDD_NEW_DIRECTORY, BusyProc), 1);
  EXPECT_EQ(CursorWhileWorking, Qt::WaitCursor);
  EXPECT_EQ(CursorAfterWork, Qt::ArrowCursor);
}

// A hundred thousand names in the file list of dialog 102.
INT_PTR LargeListProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_INITDIALOG) {
    char name[32];
    for (int i = 0; i < 100000; ++i) {
      // Six digits with leading zeros keep the names in numeric order even if sorted as text, so
      // row 99999 is "file099999.dat". A name takes 14 characters and a terminator, well within
      // the 32.
      std::snprintf(name, sizeof name, "file%06d.dat", i);
      SendDlgItemMessageA(dialog, IDC_FILES, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
    }
    // For LB_SETSEL the 1 means select, and the index counts from 0, so this is the last of the
    // 100000 items.
    SendDlgItemMessageA(dialog, IDC_FILES, LB_SETSEL, 1, 99999);
    return TRUE;
  }
  if (message == WM_COMMAND && LOWORD(wParam) == IDCANCEL) EndDialog(dialog, 0);
  return FALSE;
}

TEST(Dialogs, AHundredThousandItems) {
  Session session;
  session.steps.push_back([&](HWND d) -> bool {
    auto* list = session.Widget<QListView>(d, IDC_FILES);
    EXPECT_EQ(list->model()->rowCount(), 100000);
    EXPECT_EQ(frontends::qt::SelectedRows(*list), std::vector<int>{99999});
    // Shift extends a selection in a list that allows several, so the input sent to the program
    // carries a list of items.
    qt_testing::ClickRow(*list, 99998, Qt::ShiftModifier);
    return true;
  });
  session.steps.push_back([&](HWND d) -> bool {
    // The count kept by the dialog's own list must equal the number of items in the last input,
    // which shows that widget and program agree on the selection.
    EXPECT_EQ(d->Child(IDC_FILES)->list->SelectedCount(),
              static_cast<int>(session.frontEnd.received.back().input.items.size()));
    QTest::keyClick(session.View(d), Qt::Key_Escape);
    return true;
  });
  session.RunDialog(IDD_MAIN, LargeListProc);
}

}  // namespace
