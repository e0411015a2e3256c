// The verbs of the script language and the words each takes, for every back end that carries them
// out: the one over the stand-in's windows here, and one over a system's real windows. What a verb
// does is each back end's own; how many words it takes, which of them names a control or a
// command, when it may be given, what is said when the count is wrong, and on which system it
// cannot be carried out at all are the same everywhere, so they are here once.
#pragma once

#include <cstddef>
#include <limits>
#include <string>
#include <string_view>

#include "frontends/script/script_reader.h"

namespace frontends::script {

// Every verb, and the line forms that are verbs of their own ("show menu N").
enum class Verb {
  Show,
  ShowMenu,
  Place,
  DragOut,
  Selection,
  Menu,
  Click,
  Select,
  DoubleClick,
  Type,
  Key,
  Context,
  Drop,
  DropOn,
  DragOver,
  DragLeave,
  Drag,
  Size,
  Close,
  Edit,
  Wait,
  Answer,
  Pick,
  Cancel,
  Choose,
};

// The systems a back end runs on, by the name a refusal gives them.
inline constexpr std::string_view kLinux = "Linux";
inline constexpr std::string_view kWindows = "Windows";

struct ScriptVerb {
  // What waits for the line when the verb may be given.
  enum class Waiting { Dialog, ProgressWindow, YesNoBox, PopupMenu, FileDialog };

  Verb verb;
  std::string_view name;
  std::size_t fewestWords;  // counting the verb itself
  std::size_t mostWords;
  int idWord;  // the word that names a control, a menu command or a popup item; -1 for none
  Waiting waiting;
  // Said when the line has too few or too many words; empty for "wrong number of words for VERB".
  std::string_view wrongCount = {};
  // The system whose back end cannot carry the verb out and refuses it by name; empty for none.
  std::string_view notOn = {};
};

inline constexpr std::size_t kAnyWords = std::numeric_limits<std::size_t>::max();

// A window of long work takes the verbs of a dialog too.
inline constexpr ScriptVerb kScriptVerbs[] = {
    // Lines that only print what is on screen, in any window that waits ("show" while anything
    // waits).
    {Verb::Show, "show", 1, 1, -1, ScriptVerb::Waiting::Dialog},
    {Verb::ShowMenu, "show menu", 3, 3, -1, ScriptVerb::Waiting::Dialog},
    {Verb::Place, "place", 2, 2, 1, ScriptVerb::Waiting::Dialog},
    // A drag of the list's selection out to another program: on Windows the drag is OLE's own
    // loop, which follows the real mouse button and hands the files to another process.
    {Verb::DragOut, "dragout", 2, 2, 1, ScriptVerb::Waiting::Dialog, {}, kWindows},
    // An edit box's caret, selection and first line in sight: the stand-in's edit boxes keep a
    // text and no caret.
    {Verb::Selection, "selection", 2, 2, 1, ScriptVerb::Waiting::Dialog, {}, kLinux},
    // The user's input to the window in front.
    {Verb::Menu, "menu", 2, 2, 1, ScriptVerb::Waiting::Dialog},
    {Verb::Click, "click", 2, 2, 1, ScriptVerb::Waiting::Dialog},
    {Verb::Select, "select", 2, kAnyWords, 1, ScriptVerb::Waiting::Dialog, "select needs a list id"},
    {Verb::DoubleClick, "dblclick", 3, 3, 1, ScriptVerb::Waiting::Dialog},
    {Verb::Type, "type", 2, 3, 1, ScriptVerb::Waiting::Dialog, "type needs an edit box id and a text"},
    {Verb::Key, "key", 2, 2, -1, ScriptVerb::Waiting::Dialog},
    {Verb::Context, "context", 2, 2, 1, ScriptVerb::Waiting::Dialog},
    {Verb::Drop, "drop", 2, kAnyWords, -1, ScriptVerb::Waiting::Dialog, "drop needs a path"},
    {Verb::DropOn, "dropon", 4, kAnyWords, 1, ScriptVerb::Waiting::Dialog, "dropon needs a list, an item and a path"},
    // One word, or a list and one of its items; two words are neither.
    {Verb::DragOver, "dragover", 1, 3, 1, ScriptVerb::Waiting::Dialog,
     "dragover takes a list and an item, or nothing"},
    {Verb::DragLeave, "dragleave", 1, 1, -1, ScriptVerb::Waiting::Dialog},
    {Verb::Drag, "drag", 5, 5, -1, ScriptVerb::Waiting::Dialog},
    {Verb::Size, "size", 3, 3, -1, ScriptVerb::Waiting::Dialog},
    {Verb::Close, "close", 1, 1, -1, ScriptVerb::Waiting::Dialog},
    // Another program saves the copy the program gave it: on Windows the system's ShellExecuteA
    // starts a real program, and none is the script's to play.
    {Verb::Edit, "edit", 3, 3, -1, ScriptVerb::Waiting::Dialog, {}, kWindows},
    {Verb::Wait, "wait", 1, 2, -1, ScriptVerb::Waiting::ProgressWindow},
    {Verb::Answer, "answer", 2, 2, -1, ScriptVerb::Waiting::YesNoBox},
    {Verb::Pick, "pick", 2, 2, 1, ScriptVerb::Waiting::PopupMenu},
    {Verb::Cancel, "cancel", 1, 1, -1, ScriptVerb::Waiting::FileDialog},
    {Verb::Choose, "choose", 2, kAnyWords, -1, ScriptVerb::Waiting::FileDialog, "choose needs a path"},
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

// Word w of a as a number (an id, a position, a size); false when there is no such word or it is
// no number.
inline bool ParseScriptNumber(const Action& a, std::size_t w, int& number) {
  long value = 0;
  if (w >= a.words.size() || !ParseNumber(a.words[w], value)) return false;
  number = static_cast<int>(value);
  return true;
}

// The item of a list word w of a names, for a list of count items: "@N" (unquoted) by its 0-based
// position, any other word by its exact text through find (the position, or -1 for none). -1, with
// why, when the list has no such item.
template <typename Find>
int ScriptItem(const Action& a, std::size_t w, int listId, int count, Find find, std::string& why) {
  const std::string& word = a.words[w];
  long position = 0;
  if (word.size() > 1 && word[0] == '@' && a.quoted[w] == 0 &&
      ParseNumber(std::string_view(word.data() + 1, word.size() - 1), position)) {
    if (position >= 0 && position < count) return static_cast<int>(position);
    why = "no item " + word + " in list " + std::to_string(listId);
    return -1;
  }
  const int found = find(word);
  if (found < 0) why = "no item " + Quote(word) + " in list " + std::to_string(listId);
  return found;
}

// What is waiting for the script, as a line that cannot be given now is told.
std::string_view WaitingFor(ScriptVerb::Waiting waiting);

// A line as a back end is to carry it out: its verb, and the control, command or item it names.
struct VerbLine {
  const Action* action = nullptr;
  const ScriptVerb* verb = nullptr;
  int id = -1;
};

// Reads a for a back end on system while waiting waits: its verb (an unknown one, one that system
// cannot carry out, one that cannot be given now), its count of words and its id. Empty when the
// line can be carried out, with line filled; otherwise why not, as "script line N: " follows.
std::string ReadVerbLine(const Action& a, std::string_view system, ScriptVerb::Waiting waiting, VerbLine& line);

}  // namespace frontends::script
