// The verbs of the script language and the words each takes, for every back end that carries them
// out: the one over the stand-in's windows here, and one over a system's real windows. What a verb
// does is each back end's own; how many words it takes, which of them names a control or a
// command, and what is said when the count is wrong are the same everywhere, so they are here once.
#pragma once

#include <cstddef>
#include <limits>
#include <string>
#include <string_view>

#include "frontends/script/script_reader.h"

namespace platform {

struct ScriptVerb {
  // What waits for the line when the verb may be given.
  enum class Waiting { Dialog, ProgressWindow, YesNoBox, PopupMenu, FileDialog };

  std::string_view name;
  std::size_t fewestWords;  // counting the verb itself
  std::size_t mostWords;
  int idWord;  // the word that names a control, a menu command or a popup item; -1 for none
  Waiting waiting;
  // Said when the line has too few or too many words; empty for "wrong number of words for VERB".
  std::string_view wrongCount = {};
};

inline constexpr std::size_t kAnyWords = std::numeric_limits<std::size_t>::max();

// Every verb, with the line forms that are verbs of their own ("show menu N"). A window of long work
// takes the verbs of a dialog too.
inline constexpr ScriptVerb kScriptVerbs[] = {
    // Lines that only print what is on screen, in any window that waits.
    {"show", 1, 1, -1, ScriptVerb::Waiting::Dialog},
    {"show menu", 3, 3, -1, ScriptVerb::Waiting::Dialog},
    {"place", 2, 2, 1, ScriptVerb::Waiting::Dialog},
    {"dragout", 2, 2, 1, ScriptVerb::Waiting::Dialog},
    // The user's input to the window in front.
    {"menu", 2, 2, 1, ScriptVerb::Waiting::Dialog},
    {"click", 2, 2, 1, ScriptVerb::Waiting::Dialog},
    {"select", 2, kAnyWords, 1, ScriptVerb::Waiting::Dialog, "select needs a list id"},
    {"dblclick", 3, 3, 1, ScriptVerb::Waiting::Dialog},
    {"type", 2, 3, 1, ScriptVerb::Waiting::Dialog, "type needs an edit box id and a text"},
    {"key", 2, 2, -1, ScriptVerb::Waiting::Dialog},
    {"context", 2, 2, 1, ScriptVerb::Waiting::Dialog},
    {"drop", 2, kAnyWords, -1, ScriptVerb::Waiting::Dialog, "drop needs a path"},
    {"dropon", 4, kAnyWords, 1, ScriptVerb::Waiting::Dialog, "dropon needs a list, an item and a path"},
    // One word, or a list and one of its items; two words are neither.
    {"dragover", 1, 3, 1, ScriptVerb::Waiting::Dialog, "dragover takes a list and an item, or nothing"},
    {"dragleave", 1, 1, -1, ScriptVerb::Waiting::Dialog},
    {"drag", 5, 5, -1, ScriptVerb::Waiting::Dialog},
    {"size", 3, 3, -1, ScriptVerb::Waiting::Dialog},
    {"close", 1, 1, -1, ScriptVerb::Waiting::Dialog},
    {"edit", 3, 3, -1, ScriptVerb::Waiting::Dialog},
    // Only the Windows back end reads a list's selection back; this one refuses it as misplaced.
    {"selection", 2, 2, 1, ScriptVerb::Waiting::Dialog},
    {"wait", 1, 2, -1, ScriptVerb::Waiting::ProgressWindow},
    {"answer", 2, 2, -1, ScriptVerb::Waiting::YesNoBox},
    {"pick", 2, 2, 1, ScriptVerb::Waiting::PopupMenu},
    {"cancel", 1, 1, -1, ScriptVerb::Waiting::FileDialog},
    {"choose", 2, kAnyWords, -1, ScriptVerb::Waiting::FileDialog, "choose needs a path"},
};

// The verb of that name (a line form of its own such as "show menu" by its full name), or nullptr.
inline const ScriptVerb* FindScriptVerb(std::string_view name) {
  for (const ScriptVerb& verb : kScriptVerbs) {
    if (verb.name == name) return &verb;
  }
  return nullptr;
}

// Why a, a line of verb, has too few or too many words; empty when the count is right.
inline std::string WrongWordCount(const Action& a, const ScriptVerb& verb) {
  if (a.words.size() >= verb.fewestWords && a.words.size() <= verb.mostWords) return {};
  if (!verb.wrongCount.empty()) return std::string(verb.wrongCount);
  return "wrong number of words for " + std::string(verb.name);
}

// Word w of a as the id of a control, a menu command or a popup item; false when there is no such
// word or it is no number.
inline bool ParseScriptId(const Action& a, std::size_t w, int& id) {
  long value = 0;
  if (w >= a.words.size() || !ParseNumber(a.words[w], value)) return false;
  id = static_cast<int>(value);
  return true;
}

}  // namespace platform
