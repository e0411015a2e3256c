#include "frontends/script/script_waits.h"

namespace frontends::script {

VerbLine ScriptLines::Read(const Action& a, ScriptVerb::Waiting waiting) {
  VerbLine line;
  const std::string why = ReadVerbLine(a, System(), waiting, line);
  if (!why.empty()) FailLine(why);
  return line;
}

VerbLine ScriptLines::NextVerb(ScriptVerb::Waiting waiting) {
  for (;;) {
    VerbLine line = Read(NextLine(), waiting);
    if (line.verb->verb != Verb::Show) return line;
    ShowFront();
  }
}

bool ReadAnswer(ScriptLines& lines) {
  const VerbLine line = lines.NextVerb(ScriptVerb::Waiting::YesNoBox);
  const std::string& answer = line.action->words[1];
  if (answer != "yes" && answer != "no") lines.FailLine("answer is yes or no");
  return answer == "yes";
}

int ReadPopupChoice(ScriptLines& lines, const std::vector<int>& ids) {
  for (;;) {
    const Action& a = lines.NextLine();
    // Escape closes the menu, as it does a dialog.
    if (a.words[0] == "key" && a.words.size() == 2 && a.words[1] == "escape") return 0;
    const VerbLine line = lines.Read(a, ScriptVerb::Waiting::PopupMenu);
    if (line.verb->verb == Verb::Show) {
      lines.ShowFront();
      continue;
    }
    for (int id : ids) {
      if (id == line.id && id != 0) return id;
    }
    lines.FailLine("no item " + std::to_string(line.id) + " in the popup menu");
  }
}

bool ReadFileChoice(ScriptLines& lines, const FileDialogAsks& asks, std::vector<std::string>& chosen) {
  const VerbLine line = lines.NextVerb(ScriptVerb::Waiting::FileDialog);
  if (line.verb->verb == Verb::Cancel) return false;
  const Action& a = *line.action;
  if (a.words.size() > 2 && !asks.multiple) lines.FailLine("this dialog takes one file");
  for (std::size_t w = 1; w < a.words.size(); ++w) {
    if (asks.mustExist && !asks.isFile(a.words[w])) lines.FailLine("no such file: " + a.words[w]);
    chosen.push_back(a.words[w]);
  }
  return true;
}

long ReadWaitFiles(ScriptLines& lines, const Action& wait) {
  long files = -1;
  if (wait.words.size() == 2 && (!ParseNumber(wait.words[1], files) || files < 1))
    lines.FailLine("wait takes a number of files");
  return files;
}

}  // namespace frontends::script
