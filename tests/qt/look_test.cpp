// How the dialogs look next to the desktop's own windows: the desktop's font, long texts that fit
// on one line with an ellipsis and say the whole of themselves in a tooltip, a group box's text
// clear of its frame. Each case keeps a picture of what it checked.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPushButton>
#include <QStyleOptionGroupBox>
#include <QTest>

#include <string>

#include "frontends/qt/font_units.h"
#include "platform/window.h"
#include "resources/resources.h"
#include "resources/templates.h"
#include "tests/qt/qt_session.h"

namespace {

using frontends::qt::BaseUnitsOf;
using frontends::qt::DialogRect;
using qt_testing::SaveScreenshot;
using qt_testing::Session;

// Too long for the label at its usual width. The test looks for both ends, /home and
// exported_docs, after the middle has been cut out.
constexpr char kLongFolder[] =
    "/home/somebody/projects/dark-forces-mods/levels/secret-base/build/output/exported_docs";

// A dialog procedure that fills the folder chooser's controls and ends on OK or Cancel. The tests
// of the Rename dialog run it too; there it serves to end the dialog when Escape arrives as
// IDCANCEL.
INT_PTR LongPathProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_INITDIALOG) {
    SetDlgItemTextA(dialog, IDC_FOLDER_PATH, kLongFolder);
    for (const char* item : {"[..]", "[exported_docs]", "[maps]"}) {
      SendDlgItemMessageA(dialog, IDC_FOLDERS, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
    }
    return TRUE;
  }
  if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
    EndDialog(dialog, 0);
  }
  return FALSE;
}

TEST(Look, FolderPathIsOneLineElidedInTheMiddleWithTheWholePathAsTooltip) {
  Session session;
  session.steps.push_back([&](HWND d) -> bool {
    auto* label = session.Widget<QLabel>(d, IDC_FOLDER_PATH);
    const QFontMetrics metrics(label->font());
    const QString shown = label->text();
    EXPECT_FALSE(label->wordWrap());
    // U+2026 is the ellipsis as one character; three full stops would not pass.
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
    // The end of the path, the folder an export writes into, stays in sight.
    EXPECT_TRUE(shown.endsWith(QStringLiteral("exported_docs"))) << shown.toStdString();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("/home"))) << shown.toStdString();
    // Measured against the contents rectangle, which leaves out the frame: text that fits the
    // outer width could still run under the border.
    EXPECT_LE(metrics.horizontalAdvance(shown), label->contentsRect().width());
    // The label's own text is the shortened one, so the tooltip is where the full path can still
    // be read.
    EXPECT_EQ(label->toolTip().toStdString(), kLongFolder);
    // One whole line, descenders included, inside the sunken frame.
    EXPECT_GE(label->contentsRect().height(), metrics.height());
    SaveScreenshot(*session.View(d), "look_folder_path.png");
    QTest::keyClick(session.View(d), Qt::Key_Escape);
    return true;
  });
  session.RunDialog(IDD_CHOOSE_DIRECTORY, LongPathProc);
}

TEST(Look, DialogsUseTheDesktopFontAndTheirUnitsFollowIt) {
  const QFont before = QApplication::font();
  for (int points : {9, 14}) {
    QFont desktop = before;
    desktop.setPointSize(points);
    QApplication::setFont(desktop);
    Session session;
    session.steps.push_back([&](HWND d) -> bool {
      auto* view = session.View(d);
      EXPECT_EQ(view->client()->font().pointSize(), points);
      EXPECT_EQ(view->client()->font().family().toStdString(), desktop.family().toStdString());
      const frontends::qt::BaseUnits units = BaseUnitsOf(desktop);
      EXPECT_EQ(view->units().cx, units.cx);
      EXPECT_EQ(view->units().cy, units.cy);
      // The template keeps its proportions: every control where its dialog units say.
      const platform::DialogTemplate* t = resources::FindDialogTemplate(IDD_RENAME);
      EXPECT_EQ(view->client()->size(), DialogRect(0, 0, t->cx, t->cy, units).size());
      for (std::size_t i = 0; i < t->controls.size(); ++i) {
        const platform::ControlTemplate& c = t->controls[i];
        QWidget* w = view->WidgetOf(d->children[i].get());
        EXPECT_EQ(w->font().pointSize(), points) << "control " << i;
        if (c.kind != platform::ControlKind::Static && c.kind != platform::ControlKind::GroupBox) {
          EXPECT_EQ(w->geometry(), DialogRect(c.x, c.y, c.cx, c.cy, units)) << "control " << i;
        }
      }
      SaveScreenshot(*view, "look_font_" + std::to_string(points) + "pt_rename.png");
      QTest::keyClick(view, Qt::Key_Escape);
      return true;
    });
    session.RunDialog(IDD_RENAME, LongPathProc);
  }
  QApplication::setFont(before);
}

constexpr char kLongName[] = "a_very_long_file_name_that_does_not_fit_in_the_list_0123456789_end.txt";

INT_PTR LongNameProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_INITDIALOG) {
    for (const char* item : {"short.txt", kLongName}) {
      SendDlgItemMessageA(dialog, IDC_FILES, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
    }
    SendDlgItemMessageA(dialog, IDC_DIRECTORIES, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("<root>"));
    return TRUE;
  }
  if (message == WM_COMMAND && LOWORD(wParam) == IDCANCEL) EndDialog(dialog, 0);
  return FALSE;
}

TEST(Look, LongListItemsAreElidedInTheMiddleWithTheWholeNameAsTooltip) {
  Session session;
  session.steps.push_back([&](HWND d) -> bool {
    auto* list = session.Widget<QListView>(d, IDC_FILES);
    EXPECT_EQ(list->textElideMode(), Qt::ElideMiddle);
    // The long name was added second but is expected in row 0: the list sorts, and "a_very" comes
    // before "short".
    const QModelIndex longRow = list->model()->index(0, 0);
    // The model keeps the whole name. The ellipsis comes in when the row is drawn, so the test
    // compares widths instead of looking for it in the text.
    EXPECT_EQ(list->model()->data(longRow).toString().toStdString(), kLongName);
    // The row is no wider than the list, so the name is cut with an ellipsis rather than clipped.
    EXPECT_LE(list->visualRect(longRow).right(), list->viewport()->width());
    // If the row were as wide as the name, the view would have nothing to elide and would scroll
    // sideways instead.
    EXPECT_LT(list->visualRect(longRow).width(),
              QFontMetrics(list->font()).horizontalAdvance(QString::fromLatin1(kLongName)));
    EXPECT_EQ(list->model()->data(longRow, Qt::ToolTipRole).toString().toStdString(), kLongName);
    SaveScreenshot(*session.View(d), "look_long_name.png");
    QTest::keyClick(session.View(d), Qt::Key_Escape);
    return true;
  });
  session.RunDialog(IDD_MAIN, LongNameProc);
}

TEST(Look, GroupBoxTextIsClearOfTheFrame) {
  for (int points : {9, 14}) {
    const QFont before = QApplication::font();
    QFont desktop = before;
    desktop.setPointSize(points);
    QApplication::setFont(desktop);
    Session session;
    session.steps.push_back([&](HWND d) -> bool {
      QGroupBox* group = session.View(d)->findChild<QGroupBox*>();
      EXPECT_NE(group, nullptr);
      QLabel* note = nullptr;
      for (QLabel* label : session.View(d)->findChildren<QLabel*>()) {
        if (label->text().startsWith(QStringLiteral("To create"))) note = label;
      }
      EXPECT_NE(note, nullptr);
      if (group == nullptr || note == nullptr) return false;
      // The note starts below the group box's title and ends inside its frame, where the template
      // puts it.
      const QRect inside(group->mapTo(group->parentWidget(), group->contentsRect().topLeft()),
                         group->contentsRect().size());
      EXPECT_GE(note->geometry().top(), inside.top()) << points << " points";
      EXPECT_LE(note->geometry().bottom(), group->geometry().bottom()) << points << " points";
      const frontends::qt::BaseUnits u = session.View(d)->units();
      EXPECT_EQ(note->geometry(), DialogRect(10, 150, 155, 40, u)) << points << " points";
      // And its text fits in the label's height.
      const QRect needed =
          note->fontMetrics().boundingRect(QRect(0, 0, note->width(), 10000), Qt::TextWordWrap, note->text());
      EXPECT_LE(needed.height(), note->contentsRect().height()) << points << " points";
      SaveScreenshot(*session.View(d), "look_rename_note_" + std::to_string(points) + "pt.png");
      QTest::keyClick(session.View(d), Qt::Key_Escape);
      return true;
    });
    session.RunDialog(IDD_RENAME, LongPathProc);
    QApplication::setFont(before);
  }
}

// Import opens dialog 105 over the window, as a command opens its dialog.
INT_PTR OwnerProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  // DialogBoxParamA returns only when the inner dialog has ended, so the steps go on while this
  // call is still waiting. The inner dialog gets this same procedure, whose IDCANCEL branch ends
  // it on Escape.
  if (message == WM_COMMAND && LOWORD(wParam) == IDC_IMPORT) {
    DialogBoxParamA(nullptr, MAKEINTRESOURCEA(IDD_NEW_DIRECTORY), dialog, OwnerProc, 0);
    return FALSE;
  }
  if (message == WM_COMMAND && LOWORD(wParam) == IDCANCEL) EndDialog(dialog, 0);
  return LongNameProc(dialog, message, wParam, lParam);
}

TEST(Look, OnlyTheDialogsAboveTheMainWindowAreModal) {
  Session session;
  session.steps.push_back([&](HWND d) -> bool {
    // The main window has nothing beneath it to block. The dialog opened from it in the next step
    // does, and must be modal.
    EXPECT_EQ(session.View(d)->windowModality(), Qt::NonModal);
    session.Widget<QPushButton>(d, IDC_IMPORT)->click();
    return true;
  });
  session.steps.push_back([&](HWND d) -> bool {
    EXPECT_EQ(d->id, IDD_NEW_DIRECTORY);
    EXPECT_TRUE(session.View(d)->isModal());
    QTest::keyClick(session.View(d), Qt::Key_Escape);
    return true;
  });
  // The first Escape closed the inner dialog and left the main window open; this second one ends
  // it and lets RunDialog return.
  session.steps.push_back([&](HWND d) -> bool {
    QTest::keyClick(session.View(d), Qt::Key_Escape);
    return true;
  });
  session.RunDialog(IDD_MAIN, OwnerProc);
}

// New Dir runs dialog 105, as the folder chooser does; OK and Cancel end the chooser.
int NewDirRuns = 0;
INT_PTR ChooserProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_INITDIALOG) return TRUE;
  if (message != WM_COMMAND) return FALSE;
  if (LOWORD(wParam) == IDC_NEW_DIR) {
    ++NewDirRuns;
    DialogBoxParamA(
        nullptr, MAKEINTRESOURCEA(IDD_NEW_DIRECTORY), dialog,
        [](HWND d, UINT m, WPARAM w, LPARAM) -> INT_PTR {
          if (m == WM_COMMAND && (LOWORD(w) == IDOK || LOWORD(w) == IDCANCEL)) {
            EndDialog(d, 0);
          }
          return m == WM_INITDIALOG;
        },
        0);
  }
  if (LOWORD(wParam) == IDOK) EndDialog(dialog, 1);
  if (LOWORD(wParam) == IDCANCEL) EndDialog(dialog, 0);
  return FALSE;
}

TEST(Look, EnterPressesTheButtonDrawnAsTheDefault) {
  NewDirRuns = 0;
  Session session;
  auto buttons = [&](HWND d) {
    return std::vector<QPushButton*>{session.Widget<QPushButton>(d, IDOK), session.Widget<QPushButton>(d, IDCANCEL),
                                     session.Widget<QPushButton>(d, IDC_NEW_DIR)};
  };
  session.steps.push_back([&](HWND d) -> bool {
    session.Widget<QPushButton>(d, IDC_NEW_DIR)->click();
    return true;
  });
  session.steps.push_back([&](HWND d) -> bool {
    QTest::keyClick(session.View(d), Qt::Key_Escape);
    return true;
  });
  // Back in the chooser New Dir has the focus: it is drawn as the default, with its focus ring,
  // and OK is not; Enter presses New Dir.
  session.steps.push_back([&](HWND d) -> bool {
    auto b = buttons(d);
    EXPECT_TRUE(b[2]->hasFocus());
    EXPECT_TRUE(b[2]->isDefault());
    EXPECT_FALSE(b[0]->isDefault());
    EXPECT_TRUE(session.View(d)->testAttribute(Qt::WA_KeyboardFocusChange)) << "focus ring";
    SaveScreenshot(*session.View(d), "look_enter_after_new_dir.png");
    QTest::keyClick(session.View(d), Qt::Key_Return);
    return true;
  });
  session.steps.push_back([&](HWND d) -> bool {
    EXPECT_EQ(d->id, IDD_NEW_DIRECTORY);
    QTest::keyClick(session.View(d), Qt::Key_Escape);
    return true;
  });
  // With the focus in the list, OK is the default again, and Enter presses it.
  session.steps.push_back([&](HWND d) -> bool {
    session.Widget<QListView>(d, IDC_FOLDERS)->setFocus();
    return false;
  });
  session.steps.push_back([&](HWND d) -> bool {
    QTest::qWait(10);
    auto b = buttons(d);
    EXPECT_TRUE(b[0]->isDefault());
    EXPECT_FALSE(b[2]->isDefault());
    QTest::keyClick(session.Widget<QListView>(d, IDC_FOLDERS), Qt::Key_Return);
    return true;
  });
  EXPECT_EQ(session.RunDialog(IDD_CHOOSE_DIRECTORY, ChooserProc), 1);
  EXPECT_EQ(NewDirRuns, 2);
}

// New Dir stands for a long command: the work posts the clicks a user makes on Cancel meanwhile,
// as the window system queues them, before it ends.
QPushButton* CancelButton = nullptr;
INT_PTR WorkProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_INITDIALOG) return TRUE;
  if (message != WM_COMMAND) return FALSE;
  if (LOWORD(wParam) == IDC_NEW_DIR) {
    platform::SetBusy(true);
    const QPointF at = QRectF(CancelButton->rect()).center();
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
      QCoreApplication::postEvent(
          CancelButton,
          new QMouseEvent(type, at, CancelButton->mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier));
    }
    QCoreApplication::postEvent(CancelButton->window(),
                                new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
    platform::SetBusy(false);
  }
  if (LOWORD(wParam) == IDOK) EndDialog(dialog, 1);
  if (LOWORD(wParam) == IDCANCEL) EndDialog(dialog, 0);
  return FALSE;
}

TEST(Look, InputDuringLongWorkIsDropped) {
  Session session;
  std::size_t afterWork = 0;
  session.steps.push_back([&](HWND d) -> bool {
    CancelButton = session.Widget<QPushButton>(d, IDCANCEL);
    session.Widget<QPushButton>(d, IDC_NEW_DIR)->click();
    return true;
  });
  session.steps.push_back([&](HWND d) -> bool {
    // Taken after the work, so that the click on New Dir, which started it, is not among the
    // inputs counted below.
    afterWork = session.frontEnd.received.size();
    // The window takes input again once the work is over.
    session.Widget<QPushButton>(d, IDOK)->click();
    return true;
  });
  // Had the click or the Escape got through, the dialog would have ended through IDCANCEL with 0
  // instead.
  EXPECT_EQ(session.RunDialog(IDD_CHOOSE_DIRECTORY, WorkProc), 1) << "the queued Cancel was dropped";
  const auto since = session.ReceivedSince(afterWork);
  // Exactly one input since the work: the click on OK. A late Cancel would make it two, and the
  // ASSERT also guards the index that follows.
  ASSERT_EQ(since.size(), 1u);
  EXPECT_EQ(since[0].input.kind, platform::Input::Kind::Click);
  EXPECT_EQ(since[0].input.id, IDOK);
}

}  // namespace
