// Runs the program, or any dialog template, under the Qt front end and plays the test's steps as
// the user, one each time the program waits for input. Every Input the program receives is kept.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QListView>
#include <QMessageBox>
#include <QFileDialog>
#include <QTimer>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "frontends/qt/dialog_view.h"
#include "frontends/qt/qt_frontend.h"
#include "platform/frontend.h"
#include "platform/window.h"

namespace qt_testing {

using platform::Input;

struct Received {
  int dialog;  // template id of the window the input went to
  Input input;
};

class RecordingFrontEnd : public frontends::qt::QtFrontEnd {
 public:
  Input NextInput(HWND dialog) override {
    Input input = QtFrontEnd::NextInput(dialog);
    received.push_back({dialog->id, input});
    return input;
  }
  std::vector<Received> received;
};

// A step acts on the window that waits; it returns true when it gave the program an input to wait
// for (a click, a key), false when it only looked.
using Step = std::function<bool(HWND dialog)>;

class Session {
 public:
  Session();
  ~Session();

  std::deque<Step> steps;
  // Each message box and file dialog that comes up; by default a box is answered with its escape
  // button and a file dialog is cancelled.
  std::function<void(QMessageBox&)> onBox;
  std::function<void(QFileDialog&)> onFileDialog;
  struct Box {
    std::string caption, text;
    QMessageBox::Icon icon;
    QMessageBox::StandardButtons buttons;
    QWidget* parent;
  };
  std::vector<Box> boxes;

  RecordingFrontEnd frontEnd;

  // Runs the program with this command-line tail until it ends.
  void RunProgram(const std::string& commandLine);
  // Runs one dialog template modally with a procedure of the test's; returns its result.
  INT_PTR RunDialog(int templateId, DLGPROC proc, LPARAM param = 0);

  frontends::qt::DialogView* View(HWND dialog) const { return frontEnd.ViewOf(dialog); }
  template <class T>
  T* Widget(HWND dialog, int id) const {
    auto* view = View(dialog);
    return view ? dynamic_cast<T*>(view->WidgetOf(dialog->Child(id))) : nullptr;
  }
  // The inputs that reached the program, from the index given on.
  std::vector<Received> ReceivedSince(std::size_t from) const;
  // A list of a window, and the row of it that shows text (its row count when none does).
  QListView* List(HWND dialog, int id) const { return Widget<QListView>(dialog, id); }
  int RowOf(HWND dialog, int id, const std::string& text) const;
  // A last step that ends the program as a person would, with Escape on the main window.
  void End();

 private:
  void Wait(HWND dialog);
  template <class F>
  void Run(F&& body);
};

// What a list view shows, row by row.
std::vector<std::string> Rows(const QListView& view);
// Clicks, with modifiers, the row of a list view; a double click when twice is true.
void ClickRow(QListView& view, int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier, bool twice = false);
// Writes a picture of a window into the build tree.
void SaveScreenshot(QWidget& window, const std::string& name);

}  // namespace qt_testing
