#include "frontends/script/script_verbs.h"

namespace frontends::script {

std::string_view WaitingFor(ScriptVerb::Waiting waiting) {
  switch (waiting) {
    case ScriptVerb::Waiting::Dialog:
      return "a dialog is waiting for input";
    case ScriptVerb::Waiting::ProgressWindow:
      return "a progress window is waiting for input";
    case ScriptVerb::Waiting::YesNoBox:
      return "a Yes/No box is waiting for an answer";
    case ScriptVerb::Waiting::PopupMenu:
      return "a popup menu is waiting for a choice";
    case ScriptVerb::Waiting::FileDialog:
      return "a file dialog is waiting for a choice";
  }
  return {};
}

std::string ReadVerbLine(const Action& a, std::string_view system, ScriptVerb::Waiting waiting, VerbLine& line) {
  line = VerbLine{};
  const std::string& name = a.words[0];
  const ScriptVerb* verb = name == "show" && a.words.size() == 3 && a.words[1] == "menu" ? FindScriptVerb("show menu")
                                                                                         : FindScriptVerb(name);
  if (verb == nullptr) return "unknown action " + name;
  if (verb->notOn == system) return "verb '" + name + "' is not available on " + std::string(system);
  // "show" prints the window in front whatever waits; a window of long work takes a dialog's lines.
  const bool now = verb->verb == Verb::Show || verb->waiting == waiting ||
                   (waiting == ScriptVerb::Waiting::ProgressWindow && verb->waiting == ScriptVerb::Waiting::Dialog);
  if (!now) return name + " cannot be carried out now: " + std::string(WaitingFor(waiting));
  // In another wait than a dialog's, "show" prints the dialog behind it, whatever follows it.
  if (verb->verb != Verb::Show || waiting == ScriptVerb::Waiting::Dialog ||
      waiting == ScriptVerb::Waiting::ProgressWindow) {
    std::string why = WrongWordCount(a, *verb);
    if (!why.empty()) return why;
  }
  if (verb->idWord >= 0 && static_cast<std::size_t>(verb->idWord) < a.words.size() &&
      !ParseScriptNumber(a, static_cast<std::size_t>(verb->idWord), line.id)) {
    return "expected an id";
  }
  line.action = &a;
  line.verb = verb;
  return {};
}

}  // namespace frontends::script
