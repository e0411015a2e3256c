#include "frontends/script/script_frontend.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include <fstream>
#include <istream>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "files/file.h"
#include "frontends/script/script_keys.h"
#include "frontends/script/script_reader.h"
#include "frontends/script/script_verbs.h"
#include "frontends/script/settings_file.h"
#include "frontends/script/window_transcript.h"
#include "platform/frontend.h"
#include "platform/window.h"

namespace platform {

namespace {

struct ScriptError {
  std::string reason;
};

class ScriptFrontEnd : public FrontEnd {
 public:
  ScriptFrontEnd(ScriptReader& reader, std::ostream& out, const ScriptOptions& options)
      : reader_(reader), out_(out), options_(options) {
    // Dropped paths count from where the script started, however the program moves the current
    // directory.
    char here[4096];
    if (::getcwd(here, sizeof here) != nullptr) startDirectory_ = here;
    // The user's settings are kept only where the caller says, so a test or a batch job never
    // changes those of the person running it.
    const char* folder = std::getenv(kSettingsFolderVariable);
    if (folder != nullptr && *folder != '\0') {
      settingsFolder_ = folder;
      std::ifstream file(settingsFolder_ + "/" + kSettingsFileName, std::ios::binary);
      std::ostringstream text;
      text << file.rdbuf();
      settings_ = ParseSettings(text.str());
    }
  }

  bool ReadSetting(const std::string& key, const std::string& name, std::string& value) override {
    if (settingsFolder_.empty()) return FrontEnd::ReadSetting(key, name, value);
    auto it = settings_.find({key, name});
    if (it == settings_.end()) return false;
    value = it->second;
    return true;
  }
  void WriteSetting(const std::string& key, const std::string& name, const std::string& value) override {
    if (settingsFolder_.empty()) return FrontEnd::WriteSetting(key, name, value);
    settings_[{key, name}] = value;
    SaveSettings();
  }
  void DeleteSetting(const std::string& key, const std::string& name) override {
    if (settingsFolder_.empty()) return FrontEnd::DeleteSetting(key, name);
    settings_.erase({key, name});
    SaveSettings();
  }

  // The system's program for a file's type is the script's to play: the transcript names the file
  // opened, and "edit NAME TEXT" saves the watched copy of that name with TEXT in it.
  bool OpenWithSystem(const std::string& path) override {
    if (!gone_) out_ << "open " << Quote(BaseName(path)) << '\n';
    return true;
  }
  void WatchFile(const std::string& path) override { watched_.push_back(path); }
  void UnwatchFile(const std::string& path) override {
    watched_.erase(std::remove(watched_.begin(), watched_.end(), path), watched_.end());
  }

  void ClipboardChanged(const std::string& text) override {
    if (!gone_) out_ << "clipboard " << Quote(WithoutCarriageReturns(text)) << '\n';
  }

  Input NextInput(HWND dialog) override {
    if (!pendingMouse_.empty()) {
      Input next = pendingMouse_.front();
      pendingMouse_.erase(pendingMouse_.begin());
      return next;
    }
    for (;;) {
      const Action& a = Next();
      if (PrintOnly(dialog, a)) continue;
      return InputFor(dialog, a);
    }
  }

  std::chrono::milliseconds ProgressDelay() const override {
    return std::chrono::milliseconds(options_.progress ? 0 : -1);
  }

  // Long work's window takes the script's next line each time the work looks for input, until
  // "wait" lets the work go on by itself: to its end, or until the window has named N more files,
  // when it takes lines again.
  bool PollInput(HWND dialog, Input& input) override {
    Pumped& pumped = pumped_[dialog];
    if (!pumped.takesLines) return false;
    for (;;) {
      const Action& a = Next();
      if (PrintOnly(dialog, a)) continue;
      if (a.words[0] == "wait") {
        Words(a);
        long files = -1;
        if (a.words.size() == 2 && (!ParseNumber(a.words[1], files) || files < 1))
          Fail("wait takes a number of files");
        pumped.takesLines = false;
        pumped.filesLeft = files;
        return false;
      }
      input = InputFor(dialog, a);
      return true;
    }
  }

  void ControlChanged(HWND control) override {
    if (control == nullptr || control->parent == nullptr || control->control != ControlKind::Static) return;
    auto it = pumped_.find(control->parent);
    if (it == pumped_.end() || it->second.filesLeft <= 0) return;
    if (--it->second.filesLeft == 0) it->second.takesLines = true;
  }

 private:
  // A line that only prints (show, show menu, place): true once it has printed.
  bool PrintOnly(HWND dialog, const Action& a) {
    const std::string& verb = a.words[0];
    if (verb == "show" && a.words.size() == 3 && a.words[1] == "menu") {
      const int position = Number(a, 2);
      if (!PrintMenu(out_, dialog, position)) Fail("no menu " + std::to_string(position) + " in the window in front");
      return true;
    }
    if (verb == "show") {
      Words(a);
      PrintWindow(out_, dialog);
      return true;
    }
    if (verb == "dragout") {
      // A drag of the list's selection out of the window, to a place that takes the files: the
      // names it carries are printed, and the drag ends as the next line is read.
      Words(a);
      Window* list = List(dialog, Id(a, 1));
      const std::string files = BeginDrag(list);
      out_ << "drag";
      std::size_t at = 0;
      while (at < files.size()) {
        std::size_t end = files.find('\0', at);
        if (end == std::string::npos) end = files.size();
        const std::string path = files.substr(at, end - at);
        const std::size_t slash = path.find_last_of('/');
        if (!path.empty()) out_ << ' ' << Quote(slash == std::string::npos ? path : path.substr(slash + 1));
        at = end + 1;
      }
      out_ << '\n';
      dragging_ = list;
      return true;
    }
    if (verb == "place") {
      Words(a);
      const int id = Id(a, 1);
      const Window* c = dialog->Child(id);
      if (c == nullptr) Fail("no control " + std::to_string(id) + " in the window in front");
      out_ << "place " << id << ' ' << c->rect.left << ' ' << c->rect.top << ' ' << (c->rect.right - c->rect.left)
           << ' ' << (c->rect.bottom - c->rect.top) << '\n';
      return true;
    }
    return false;
  }

  // The input a line stands for in dialog, the window in front; a line of no input fails.
  Input InputFor(HWND dialog, const Action& a) {
    const std::string& verb = a.words[0];
    if (verb == "menu") {
      int id = Id(a, 1);
      Words(a);
      if (!HasMenuCommand(dialog->Menu(), id))
        Fail("no menu command " + std::to_string(id) + " in the window in front");
      return Input{Input::Kind::Menu, id, {}, -1, {}};
    }
    if (verb == "click") {
      Words(a);
      int id = Id(a, 1);
      Window* c = dialog->Child(id);
      if (c == nullptr || (c->control != ControlKind::PushButton && c->control != ControlKind::DefPushButton)) {
        Fail("no button " + std::to_string(id) + " in the window in front");
      }
      return Input{Input::Kind::Click, id, {}, -1, {}};
    }
    if (verb == "select") {
      Words(a);
      Window* list = List(dialog, Id(a, 1));
      std::vector<int> items;
      items.reserve(a.words.size() - 2);
      for (std::size_t w = 2; w < a.words.size(); ++w) items.push_back(Item(a, w, *list, items));
      if (!list->list->multiple() && items.size() > 1) {
        Fail("list " + std::to_string(list->id) + " allows one selected item");
      }
      return Input{Input::Kind::Select, list->id, items, -1, {}};
    }
    if (verb == "dblclick") {
      Words(a);
      Window* list = List(dialog, Id(a, 1));
      int item = Item(a, 2, *list, {});
      return Input{Input::Kind::DoubleClick, list->id, {}, item, {}};
    }
    if (verb == "type") {
      Words(a);
      int id = Id(a, 1);
      Window* c = dialog->Child(id);
      if (c == nullptr || c->control != ControlKind::Edit) {
        Fail("no edit box " + std::to_string(id) + " in the window in front");
      }
      return Input{Input::Kind::Type, id, {}, -1, a.words.size() == 3 ? a.words[2] : ""};
    }
    if (verb == "key") {
      Words(a);
      if (a.words[1] == "enter") return Input{Input::Kind::Enter, 0, {}, -1, {}};
      if (a.words[1] == "escape") return Input{Input::Kind::Escape, 0, {}, -1, {}};
      return KeyInput(a.words[1]);
    }
    if (verb == "context") {
      Words(a);
      int id = Id(a, 1);
      if (dialog->Child(id) == nullptr) Fail("no control " + std::to_string(id) + " in the window in front");
      Window* c = dialog->Child(id);
      // A right click in the middle of the control.
      const int x = static_cast<int>((c->rect.left + c->rect.right) / 2);
      const int y = static_cast<int>((c->rect.top + c->rect.bottom) / 2);
      return Input{Input::Kind::ContextMenu, id, {x, y}, -1, {}};
    }
    if (verb == "drop") {
      Words(a);
      return Input{Input::Kind::Drop, 0, {}, -1, DroppedPaths(a, 1)};
    }
    if (verb == "dropon") {
      Words(a);
      const POINT at = ItemPoint(dialog, a);
      Input drop{Input::Kind::Drop, 0, {at.x, at.y}, -1, DroppedPaths(a, 3)};
      return drop;
    }
    if (verb == "dragover") {
      if (a.words.size() != 1 && a.words.size() != 3) Fail("dragover takes a list and an item, or nothing");
      if (a.words.size() == 1) return Input{Input::Kind::DragOver, 0, {}, -1, {}};
      const POINT at = ItemPoint(dialog, a);
      return Input{Input::Kind::DragOver, 0, {at.x, at.y}, -1, {}};
    }
    if (verb == "dragleave") {
      Words(a);
      return Input{Input::Kind::DragLeave, 0, {}, -1, {}};
    }
    if (verb == "drag") {
      // The left button pressed at one point of the window, moved and let go at another.
      Words(a);
      const int x1 = Number(a, 1), y1 = Number(a, 2), x2 = Number(a, 3), y2 = Number(a, 4);
      pendingMouse_.push_back(Input{Input::Kind::Mouse, 0, {x2, y2}, static_cast<int>(WM_MOUSEMOVE), {}});
      pendingMouse_.push_back(Input{Input::Kind::Mouse, 0, {x2, y2}, static_cast<int>(WM_LBUTTONUP), {}});
      return Input{Input::Kind::Mouse, 0, {x1, y1}, static_cast<int>(WM_LBUTTONDOWN), {}};
    }
    if (verb == "size") {
      Words(a);
      return Input{Input::Kind::Size, 0, {Number(a, 1), Number(a, 2)}, 0, {}};
    }
    if (verb == "close") {
      Words(a);
      return Input{Input::Kind::Close, 0, {}, -1, {}};
    }
    if (verb == "edit") {
      // Another program saves the copy it was given: written in place, then told as a change.
      Words(a);
      for (const std::string& path : watched_) {
        if (BaseName(path) != a.words[1]) continue;
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file << a.words[2];
        if (!file.flush()) Fail("cannot write " + path);
        return Input{Input::Kind::FileChanged, 0, {}, -1, path};
      }
      Fail("no file " + Quote(a.words[1]) + " is open in another program");
    }
    Misplaced(a, dialog->modeless ? "a progress window is waiting for input" : "a dialog is waiting for input");
  }

 public:
  int ShowMessageBox(HWND, const std::string& text, const std::string& caption, UINT type) override {
    UINT icon = type & MB_ICONMASK;
    bool yesNo = (type & MB_TYPEMASK) == MB_YESNO;
    out_ << "box " << Quote(caption) << ' '
         << (icon == MB_ICONERROR         ? "error"
             : icon == MB_ICONWARNING     ? "warning"
             : icon == MB_ICONINFORMATION ? "information"
                                          : "none")
         << ' ' << (yesNo ? "yesno" : "ok") << ' ' << Quote(text) << '\n';
    if (!yesNo) return IDOK;
    for (;;) {
      const Action& a = Next();
      if (a.words[0] == "show") {
        PrintWindow(out_, FrontDialog());
        continue;
      }
      if (a.words[0] != "answer") Misplaced(a, "a Yes/No box is waiting for an answer");
      Words(a);
      if (a.words[1] == "yes") return IDYES;
      if (a.words[1] == "no") return IDNO;
      Fail("answer is yes or no");
    }
  }

  int ShowPopupMenu(HWND, const std::vector<PopupMenuItem>& items, int, int) override {
    out_ << "popup";
    for (const PopupMenuItem& item : items) {
      if (item.id != 0) out_ << ' ' << item.id;
    }
    out_ << '\n';
    for (;;) {
      const Action& a = Next();
      if (a.words[0] == "show") {
        PrintWindow(out_, FrontDialog());
        continue;
      }
      if (a.words[0] == "key" && a.words.size() == 2 && a.words[1] == "escape") return 0;
      if (a.words[0] != "pick") Misplaced(a, "a popup menu is waiting for a choice");
      Words(a);
      const int id = Id(a, 1);
      for (const PopupMenuItem& item : items) {
        if (item.id == id && id != 0) return id;
      }
      Fail("no item " + std::to_string(id) + " in the popup menu");
    }
  }

  bool ShowFileDialog(FileDialogRequest& request) override {
    // Where it opens is the disk's business: the script's paths count from where it started.
    out_ << "filedialog " << (request.save ? "save" : "open") << ' ' << Quote(request.title) << '\n';
    for (;;) {
      const Action& a = Next();
      if (a.words[0] == "show") {
        PrintWindow(out_, FrontDialog());
        continue;
      }
      if (a.words[0] == "cancel") {
        Words(a);
        return false;
      }
      if (a.words[0] != "choose") Misplaced(a, "a file dialog is waiting for a choice");
      Words(a);
      if (a.words.size() > 2 && !request.multiple) Fail("this dialog takes one file");
      for (std::size_t w = 1; w < a.words.size(); ++w) {
        struct stat info {};
        bool exists = ::stat(a.words[w].c_str(), &info) == 0;
        if (request.mustExist && (!exists || S_ISDIR(info.st_mode))) {
          Fail("no such file: " + a.words[w]);
        }
        request.chosen.push_back(a.words[w]);
      }
      return true;
    }
  }

  // Once the script has ended or failed, the program is taken down as it stands: what its windows
  // do on the way out is no longer anything a person sees, and the transcript ends where the
  // script did, as it does on Windows.
  void DialogOpened(HWND dialog) override {
    if (!gone_) out_ << "dialog " << dialog->id << ' ' << Quote(dialog->text) << '\n';
  }
  void DialogEnded(HWND dialog, INT_PTR result) override {
    pumped_.erase(dialog);
    if (!gone_) out_ << "end " << dialog->id << ' ' << result << '\n';
  }
  void TitleChanged(HWND dialog) override {
    if (!gone_) out_ << "title " << dialog->id << ' ' << Quote(dialog->text) << '\n';
  }

  // Lines left over once the program has ended on its own.
  void CheckFinished() {
    if (reader_.Next(current_)) {
      line_ = current_.line;
      Fail("the program has ended");
    }
  }

  [[noreturn]] void Fail(const std::string& reason) {
    gone_ = true;
    throw ScriptError{reason};
  }
  int line() const { return line_; }

 private:
  // The next action, read only when the program asks for it, so a driver may act between two lines.
  // The transcript is flushed here, where the program waits on its script, and not at each line:
  // whoever drives it sees all of it before each line it sends, and an Export All of 10,000 files,
  // two title lines a file, makes a few large writes instead of 20,000 small ones.
  const Action& Next() {
    out_.flush();
    bool more = false;
    try {
      more = reader_.Next(current_);
    } catch (const ScriptReader::LineError&) {
      gone_ = true;
      throw;
    }
    if (!more) {
      gone_ = true;
      throw UserGone{};
    }
    line_ = current_.line;
    if (dragging_ != nullptr) {
      Window* list = dragging_;
      dragging_ = nullptr;
      EndDrag(list);
    }
    return current_;
  }

  static bool HasMenuCommand(const MenuTag* menu, int id) {
    if (menu == nullptr || id == 0) return false;
    for (const MenuTag::Item& item : menu->items) {
      if (item.popup ? HasMenuCommand(item.popup.get(), id) : item.id == id) return true;
    }
    return false;
  }

  [[noreturn]] void Misplaced(const Action& a, const std::string& waiting) { Fail(MisplacedReason(a, waiting)); }

  Input KeyInput(const std::string& word) {
    int key = 0;
    int modifiers = 0;
    if (!ParseScriptKey(word, key, modifiers)) Fail("unknown key " + word);
    return Input{Input::Kind::Key, key, {}, modifiers, {}};
  }

  // The paths of words from first on, relative ones from where the script started, each ended by
  // a zero byte.
  std::string DroppedPaths(const Action& a, std::size_t first) {
    std::string paths;
    for (std::size_t w = first; w < a.words.size(); ++w) {
      std::string path = a.words[w];
      if (path.empty() || path[0] != '/') path = startDirectory_ + "/" + path;
      struct stat info {};
      if (::stat(path.c_str(), &info) != 0) Fail("no such file or folder: " + a.words[w]);
      paths += path;
      paths += '\0';
    }
    return paths;
  }

  // The middle of item words[2] of list words[1], in the dialog's client area, where the list
  // shows it: a line of the dialog's font each, from the list's top.
  POINT ItemPoint(HWND dialog, const Action& a) {
    Window* list = List(dialog, Id(a, 1));
    const int item = Item(a, 2, *list, {});
    const int line = std::max(1, dialog->baseUnitY);
    const LONG top = list->rect.top + static_cast<LONG>(item) * line;
    if (top + line > list->rect.bottom)
      Fail("item " + Quote(a.words[2]) + " is out of sight in list " + std::to_string(list->id));
    return POINT{(list->rect.left + list->rect.right) / 2, top + line / 2};
  }

  int Number(const Action& a, std::size_t w) {
    long value = 0;
    if (w >= a.words.size() || !ParseNumber(a.words[w], value)) Fail("expected a number");
    return static_cast<int>(value);
  }

  static std::string BaseName(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
  }

  static std::string WithoutCarriageReturns(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
      out += text[i];
    }
    return out;
  }

  // The settings file written whole beside the old one and renamed over it, so a run that is
  // killed leaves the old settings or the new ones.
  void SaveSettings() {
    ::mkdir(settingsFolder_.c_str(), 0700);
    files::OutputFile file(settingsFolder_ + "/" + kSettingsFileName);
    const std::string text = FormatSettings(settings_);
    if (!file.IsOpen() || !file.file().Write(text.data(), text.size()) || !file.Commit()) {
      Fail("cannot write the settings file in " + settingsFolder_);
    }
  }

  // The line has as many words as its verb takes (script_verbs.h).
  void Words(const Action& a) {
    const ScriptVerb* verb = FindScriptVerb(a.words[0]);
    const std::string why = verb != nullptr ? WrongWordCount(a, *verb) : std::string();
    if (!why.empty()) Fail(why);
  }

  int Id(const Action& a, std::size_t w) {
    int id = 0;
    if (!ParseScriptId(a, w, id)) Fail("expected an id");
    return id;
  }

  Window* List(HWND dialog, int id) {
    Window* c = dialog->Child(id);
    if (c == nullptr || !c->IsList()) {
      Fail("no list " + std::to_string(id) + " in the window in front");
    }
    return c;
  }

  int Item(const Action& a, std::size_t w, const Window& list, const std::vector<int>& taken) {
    const std::string& word = a.words[w];
    long position = 0;
    if (word.size() > 1 && word[0] == '@' && a.quoted[w] == 0 &&
        ParseNumber(std::string_view(word.data() + 1, word.size() - 1), position)) {
      if (position < 0 || position >= list.list->Count()) {
        Fail("no item " + word + " in list " + std::to_string(list.id));
      }
      return static_cast<int>(position);
    }
    int found = list.list->FindVerbatim(word, taken);
    if (found < 0) Fail("no item " + Quote(word) + " in list " + std::to_string(list.id));
    return found;
  }

  ScriptReader& reader_;
  std::string startDirectory_;
  std::string settingsFolder_;  // empty: the settings last for the run
  SettingValues settings_;
  std::vector<Input> pendingMouse_;   // the rest of a drag, given as the program asks
  Window* dragging_ = nullptr;        // the list of a drag out, until the next line
  std::vector<std::string> watched_;  // the files the program watches, opened in "another program"
  // What a window that long work pumps takes from the script.
  struct Pumped {
    bool takesLines = true;
    long filesLeft = -1;  // after "wait N": the names still to come before it takes lines again
  };
  Action current_;
  std::ostream& out_;
  ScriptOptions options_;
  std::map<const Window*, Pumped> pumped_;
  int line_ = 0;
  bool gone_ = false;
};

char InstanceTagStorage;

}  // namespace

int RunScript(std::istream& script, std::ostream& out, std::ostream& err, const ScriptOptions& options) {
  ScriptReader reader(script);
  std::string tail;
  if (!reader.ReadStart(tail, err)) return 1;

  ScriptFrontEnd frontEnd(reader, out, options);
  SetFrontEnd(&frontEnd);
  int status = 0;
  try {
    WinMain(reinterpret_cast<HINSTANCE>(&InstanceTagStorage), nullptr, tail.data(), 1);
    frontEnd.CheckFinished();
  } catch (const UserGone&) {
    status = 0;
  } catch (const ScriptError& e) {
    out.flush();
    err << "script line " << frontEnd.line() << ": " << e.reason << '\n';
    status = 1;
  } catch (const ScriptReader::LineError& e) {
    out.flush();
    err << "script line " << e.line << ": " << e.reason << '\n';
    status = 1;
  }
  SetFrontEnd(nullptr);
  out.flush();
  return status;
}

}  // namespace platform
