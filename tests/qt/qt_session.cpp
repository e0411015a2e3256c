/*
 * Plays a queue of test steps against the real program by hooking the front end. The constructor
 * installs callbacks, and from then on control comes back through Wait whenever the program waits
 * for input. Wait runs steps until one reports that it gave input. Steps must therefore be queued
 * before RunProgram or RunDialog, which both go through Run for its time limit and its check for
 * unplayed steps.
 */
#include "tests/qt/qt_session.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QTest>

#include <algorithm>

namespace qt_testing {

namespace {
// Only its address is used, as a non-null instance handle.
char InstanceTagStorage;
}

Session::Session() {
  frontEnd.widgetFileDialogs = true;
  frontEnd.onWaiting = [this](HWND dialog) { Wait(dialog); };
  frontEnd.onMessageBox = [this](QMessageBox& box) {
    boxes.push_back({box.windowTitle().toStdString(), box.text().toStdString(), box.icon(), box.standardButtons(),
                     box.parentWidget()});
    if (onBox) {
      onBox(box);
    } else {
      box.escapeButton()->click();
    }
  };
  frontEnd.onFileDialog = [this](QFileDialog& dialog) {
    if (onFileDialog) {
      onFileDialog(dialog);
    } else {
      dialog.reject();
    }
  };
  platform::SetFrontEnd(&frontEnd);
}

// Runs before the member frontEnd is destroyed, so the platform keeps no pointer to it.
Session::~Session() { platform::SetFrontEnd(nullptr); }

void Session::Wait(HWND dialog) {
  // Keys and mnemonics go to the active window, as they would for a person at the keyboard.
  if (auto* view = View(dialog)) {
    view->activateWindow();
    if (!QTest::qWaitForWindowActive(view, 2000)) ADD_FAILURE() << "dialog " << dialog->id << " is not active";
  }
  while (!steps.empty()) {
    // Taken off the queue before it runs, so a Wait entered from inside the step starts with the
    // next one. With a looking step and then a clicking one queued, a single wait plays both.
    Step step = std::move(steps.front());
    steps.pop_front();
    if (step(dialog)) return;
  }
  ADD_FAILURE() << "the program still waits in dialog " << dialog->id << " after the last step";
  // Close whatever is in front until the program has ended.
  View(dialog)->close();
}

template <class F>
void Session::Run(F&& body) {
  // A test that loses its way ends rather than hangs.
  QTimer watchdog;
  watchdog.setSingleShot(true);
  QObject::connect(&watchdog, &QTimer::timeout, [] {
    ADD_FAILURE() << "the session took too long";
    QCoreApplication::exit(1);
  });
  // Milliseconds; the timer can fire only while an event loop runs.
  watchdog.start(30000);
  try {
    body();
  } catch (const platform::UserGone&) {
    ADD_FAILURE() << "the front end reported the user gone";
  }
  EXPECT_TRUE(steps.empty()) << steps.size() << " steps were not played";
}

void Session::RunProgram(const std::string& commandLine) {
  // WinMain takes a writable char pointer, hence the copy.
  std::string tail = commandLine;
  Run([&] { WinMain(reinterpret_cast<HINSTANCE>(&InstanceTagStorage), nullptr, tail.data(), 1); });
}

INT_PTR Session::RunDialog(int templateId, DLGPROC proc, LPARAM param) {
  // Stays -1 if UserGone ends the dialog early.
  INT_PTR result = -1;
  Run([&] {
    result = DialogBoxParamA(reinterpret_cast<HINSTANCE>(&InstanceTagStorage), MAKEINTRESOURCEA(templateId), nullptr,
                             proc, param);
  });
  return result;
}

std::vector<Received> Session::ReceivedSince(std::size_t from) const {
  // An index equal to the current count gives an empty list; a larger one is not allowed.
  return {frontEnd.received.begin() + static_cast<std::ptrdiff_t>(from), frontEnd.received.end()};
}

std::vector<std::string> Rows(const QListView& view) {
  std::vector<std::string> rows;
  const QAbstractItemModel* model = view.model();
  for (int i = 0; i < model->rowCount(); ++i) {
    rows.push_back(model->data(model->index(i, 0), Qt::DisplayRole).toString().toStdString());
  }
  return rows;
}

void ClickRow(QListView& view, int row, Qt::KeyboardModifiers modifiers, bool twice) {
  const QModelIndex index = view.model()->index(row, 0);
  // Scrolled first, because a row out of view has its centre outside the viewport that gets the
  // click.
  view.scrollTo(index);
  const QPoint at = view.visualRect(index).center();
  if (twice) {
    QTest::mouseDClick(view.viewport(), Qt::LeftButton, modifiers, at);
  } else {
    QTest::mouseClick(view.viewport(), Qt::LeftButton, modifiers, at);
  }
}

void SaveScreenshot(QWidget& window, const std::string& name) {
  QDir().mkpath(QStringLiteral(PARCELSCOPE_SCREENSHOT_DIR));
  const QString path = QStringLiteral(PARCELSCOPE_SCREENSHOT_DIR "/") + QString::fromStdString(name);
  EXPECT_TRUE(window.grab().save(path, "PNG")) << "cannot write " << path.toStdString();
}

int Session::RowOf(HWND dialog, int id, const std::string& text) const {
  const std::vector<std::string> rows = Rows(*List(dialog, id));
  // The first match wins; with three rows and no match the result is 3.
  return static_cast<int>(std::find(rows.begin(), rows.end(), text) - rows.begin());
}

void Session::End() {
  steps.push_back([this](HWND d) -> bool {
    QTest::keyClick(View(d), Qt::Key_Escape);
    return true;
  });
}

}  // namespace qt_testing
