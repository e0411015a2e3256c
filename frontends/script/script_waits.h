// The script's lines for what waits in front of the program's dialogs: a Yes/No box, a popup
// menu, an Open or Save dialog, and the "wait" of a window of long work. Both back ends read them
// the same way and differ only in how the answer reaches the program, so the reading is here once.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "frontends/script/script_reader.h"
#include "frontends/script/script_verbs.h"

namespace frontends::script {

// What the readers of a wait need of a back end.
class ScriptLines {
 public:
  virtual ~ScriptLines() = default;
  // The system the back end runs on (kLinux, kWindows), for the verbs it refuses.
  virtual std::string_view System() const = 0;
  // The next line; the end of the script ends the run as the user going away does.
  virtual const Action& NextLine() = 0;
  // Ends the run with "script line N: reason" for the line taken last.
  [[noreturn]] virtual void FailLine(const std::string& reason) = 0;
  // "show" while a box, a popup or a file dialog waits: the program's dialog in front.
  virtual void ShowFront() = 0;

  // The next line that is no "show", read for what waits; a line that cannot be given now fails.
  VerbLine NextVerb(ScriptVerb::Waiting waiting);
  // a read as a line while waiting waits; fails when it cannot be carried out.
  VerbLine Read(const Action& a, ScriptVerb::Waiting waiting);
};

// The user's answer to a Yes/No box: true for yes.
bool ReadAnswer(ScriptLines& lines);

// The command the user picks from a popup menu of the items ids, or 0 for Escape.
int ReadPopupChoice(ScriptLines& lines, const std::vector<int>& ids);

// What an Open or Save dialog is told: false when it is cancelled; otherwise the paths as the
// script names them. More than one only where the dialog takes several; with mustExist, each an
// existing file (isFile says whether a path is one).
struct FileDialogAsks {
  bool multiple = false;
  bool mustExist = false;
  bool (*isFile)(const std::string& path) = nullptr;
};
bool ReadFileChoice(ScriptLines& lines, const FileDialogAsks& asks, std::vector<std::string>& chosen);

// The files a window of long work is to name before it takes lines again, from a "wait" line: -1
// for a plain wait, to the work's end.
long ReadWaitFiles(ScriptLines& lines, const Action& wait);

}  // namespace frontends::script
