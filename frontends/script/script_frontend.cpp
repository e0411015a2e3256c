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
#include "frontends/script/script_waits.h"
#include "frontends/script/settings_file.h"
#include "frontends/script/transcript_lines.h"
#include "frontends/script/window_transcript.h"
#include "platform/frontend.h"
#include "platform/window.h"

namespace frontends::script {

// The stand-in's names this front end works in.
using platform::ControlKind;
using platform::FileDialogRequest;
using platform::FrontEnd;
using platform::Input;
using platform::PopupMenuItem;

namespace {

struct ScriptError {
  std::string reason;
};

class ScriptFrontEnd : public FrontEnd, public ScriptLines {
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
    if (!gone_) out_ << ClipboardLine(text) << '\n';
  }

  Input NextInput(HWND dialog) override {
    if (!pendingMouse_.empty()) {
      Input next = pendingMouse_.front();
      pendingMouse_.erase(pendingMouse_.begin());
      return next;
    }
    for (;;) {
      const VerbLine line = Read(Next(), ScriptVerb::Waiting::Dialog);
      if (PrintOnly(dialog, line)) continue;
      return InputFor(dialog, line);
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
      const VerbLine line = Read(Next(), ScriptVerb::Waiting::ProgressWindow);
      if (PrintOnly(dialog, line)) continue;
      if (line.verb->verb == Verb::Wait) {
        pumped.filesLeft = ReadWaitFiles(*this, *line.action);
        pumped.takesLines = false;
        return false;
      }
      input = InputFor(dialog, line);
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
  // A line that only prints (show, show menu, place, dragout): true once it has printed.
  bool PrintOnly(HWND dialog, const VerbLine& line) {
    const Action& a = *line.action;
    switch (line.verb->verb) {
      case Verb::ShowMenu: {
        const int position = Number(a, 2);
        if (!PrintMenu(out_, dialog, position))
          Fail("no menu " + std::to_string(position) + " in the window in front");
        return true;
      }
      case Verb::Show:
        PrintWindow(out_, dialog);
        return true;
      case Verb::DragOut: {
        // A drag of the list's selection out of the window, to a place that takes the files: the
        // names it carries are printed, and the drag ends as the next line is read.
        Window* list = List(dialog, line.id);
        const std::string files = platform::BeginDrag(list);
        out_ << "drag";
        std::size_t at = 0;
        while (at < files.size()) {
          std::size_t end = files.find('\0', at);
          if (end == std::string::npos) end = files.size();
          const std::string path = files.substr(at, end - at);
          if (!path.empty()) out_ << ' ' << Quote(BaseName(path));
          at = end + 1;
        }
        out_ << '\n';
        dragging_ = list;
        return true;
      }
      case Verb::Place: {
        const Window* c = dialog->Child(line.id);
        if (c == nullptr) Fail("no control " + std::to_string(line.id) + " in the window in front");
        out_ << PlaceLine(line.id, c->rect.left, c->rect.top, c->rect.right - c->rect.left,
                          c->rect.bottom - c->rect.top)
             << '\n';
        return true;
      }
      default:
        return false;
    }
  }

  // The input a line stands for in dialog, the window in front; a line of no input fails.
  Input InputFor(HWND dialog, const VerbLine& line) {
    const Action& a = *line.action;
    const int id = line.id;
    switch (line.verb->verb) {
      case Verb::Menu:
        if (!HasMenuCommand(dialog->Menu(), id))
          Fail("no menu command " + std::to_string(id) + " in the window in front");
        return Input{Input::Kind::Menu, id, {}, -1, {}};
      case Verb::Click: {
        Window* c = dialog->Child(id);
        if (c == nullptr || (c->control != ControlKind::PushButton && c->control != ControlKind::DefPushButton)) {
          Fail("no button " + std::to_string(id) + " in the window in front");
        }
        return Input{Input::Kind::Click, id, {}, -1, {}};
      }
      case Verb::Select: {
        Window* list = List(dialog, id);
        std::vector<int> items;
        items.reserve(a.words.size() - 2);
        for (std::size_t w = 2; w < a.words.size(); ++w) items.push_back(Item(a, w, *list, items));
        if (!list->list->multiple() && items.size() > 1) {
          Fail("list " + std::to_string(list->id) + " allows one selected item");
        }
        return Input{Input::Kind::Select, list->id, items, -1, {}};
      }
      case Verb::DoubleClick: {
        Window* list = List(dialog, id);
        int item = Item(a, 2, *list, {});
        return Input{Input::Kind::DoubleClick, list->id, {}, item, {}};
      }
      case Verb::Type: {
        Window* c = dialog->Child(id);
        if (c == nullptr || c->control != ControlKind::Edit) {
          Fail("no edit box " + std::to_string(id) + " in the window in front");
        }
        return Input{Input::Kind::Type, id, {}, -1, a.words.size() == 3 ? a.words[2] : ""};
      }
      case Verb::Key:
        if (a.words[1] == "enter") return Input{Input::Kind::Enter, 0, {}, -1, {}};
        if (a.words[1] == "escape") return Input{Input::Kind::Escape, 0, {}, -1, {}};
        return KeyInput(a.words[1]);
      case Verb::Context: {
        Window* c = dialog->Child(id);
        if (c == nullptr) Fail("no control " + std::to_string(id) + " in the window in front");
        // A right click in the middle of the control.
        const int x = static_cast<int>((c->rect.left + c->rect.right) / 2);
        const int y = static_cast<int>((c->rect.top + c->rect.bottom) / 2);
        return Input{Input::Kind::ContextMenu, id, {x, y}, -1, {}};
      }
      case Verb::Drop:
        return Input{Input::Kind::Drop, 0, {}, -1, DroppedPaths(a, 1)};
      case Verb::DropOn: {
        const POINT at = ItemPoint(dialog, a, id);
        return Input{Input::Kind::Drop, 0, {at.x, at.y}, -1, DroppedPaths(a, 3)};
      }
      case Verb::DragOver: {
        if (a.words.size() == 1) return Input{Input::Kind::DragOver, 0, {}, -1, {}};
        const POINT at = ItemPoint(dialog, a, id);
        return Input{Input::Kind::DragOver, 0, {at.x, at.y}, -1, {}};
      }
      case Verb::DragLeave:
        return Input{Input::Kind::DragLeave, 0, {}, -1, {}};
      case Verb::Drag: {
        // The left button pressed at one point of the window, moved and let go at another.
        const int x1 = Number(a, 1), y1 = Number(a, 2), x2 = Number(a, 3), y2 = Number(a, 4);
        pendingMouse_.push_back(Input{Input::Kind::Mouse, 0, {x2, y2}, static_cast<int>(WM_MOUSEMOVE), {}});
        pendingMouse_.push_back(Input{Input::Kind::Mouse, 0, {x2, y2}, static_cast<int>(WM_LBUTTONUP), {}});
        return Input{Input::Kind::Mouse, 0, {x1, y1}, static_cast<int>(WM_LBUTTONDOWN), {}};
      }
      case Verb::Size:
        return Input{Input::Kind::Size, 0, {Number(a, 1), Number(a, 2)}, 0, {}};
      case Verb::Close:
        return Input{Input::Kind::Close, 0, {}, -1, {}};
      case Verb::Edit:
        // Another program saves the copy it was given: written in place, then told as a change.
        for (const std::string& path : watched_) {
          if (BaseName(path) != a.words[1]) continue;
          std::ofstream file(path, std::ios::binary | std::ios::trunc);
          file << a.words[2];
          if (!file.flush()) Fail("cannot write " + path);
          return Input{Input::Kind::FileChanged, 0, {}, -1, path};
        }
        Fail("no file " + Quote(a.words[1]) + " is open in another program");
      default:
        // The lines of another wait, and what only prints, which never come here.
        Fail(a.words[0] + " cannot be carried out now: " +
             std::string(
                 WaitingFor(dialog->modeless ? ScriptVerb::Waiting::ProgressWindow : ScriptVerb::Waiting::Dialog)));
    }
  }

 public:
  int ShowMessageBox(HWND, const std::string& text, const std::string& caption, UINT type) override {
    UINT icon = type & MB_ICONMASK;
    bool yesNo = (type & MB_TYPEMASK) == MB_YESNO;
    out_ << BoxLine(caption,
                    icon == MB_ICONERROR         ? "error"
                    : icon == MB_ICONWARNING     ? "warning"
                    : icon == MB_ICONINFORMATION ? "information"
                                                 : "none",
                    yesNo, text)
         << '\n';
    if (!yesNo) return IDOK;
    return ReadAnswer(*this) ? IDYES : IDNO;
  }

  int ShowPopupMenu(HWND, const std::vector<platform::PopupMenuItem>& items, int, int) override {
    std::vector<int> ids;
    for (const PopupMenuItem& item : items) {
      if (item.id != 0) ids.push_back(item.id);
    }
    out_ << PopupLine(ids) << '\n';
    return ReadPopupChoice(*this, ids);
  }

  bool ShowFileDialog(FileDialogRequest& request) override {
    // Where it opens is the disk's business: the script's paths count from where it started.
    out_ << FileDialogLine(request.save, request.title) << '\n';
    FileDialogAsks asks;
    asks.multiple = request.multiple;
    asks.mustExist = request.mustExist;
    asks.isFile = [](const std::string& path) {
      struct stat info {};
      return ::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
    };
    return ReadFileChoice(*this, asks, request.chosen);
  }

  // Once the script has ended or failed, the program is taken down as it stands: what its windows
  // do on the way out is no longer anything a person sees, and the transcript ends where the
  // script did, as it does on Windows.
  void DialogOpened(HWND dialog) override {
    if (!gone_) out_ << DialogLine(dialog->id, dialog->text) << '\n';
  }
  void DialogEnded(HWND dialog, INT_PTR result) override {
    pumped_.erase(dialog);
    if (!gone_) out_ << EndLine(dialog->id, result) << '\n';
  }
  void TitleChanged(HWND dialog) override {
    if (!gone_) out_ << TitleLine(dialog->id, dialog->text) << '\n';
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

  // What the readers of a box's, a popup's or a file dialog's lines ask (script_waits.h).
  std::string_view System() const override { return kLinux; }
  const Action& NextLine() override { return Next(); }
  [[noreturn]] void FailLine(const std::string& reason) override { Fail(reason); }
  void ShowFront() override { PrintWindow(out_, platform::FrontDialog()); }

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
      throw platform::UserGone{};
    }
    line_ = current_.line;
    if (dragging_ != nullptr) {
      Window* list = dragging_;
      dragging_ = nullptr;
      platform::EndDrag(list);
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
  POINT ItemPoint(HWND dialog, const Action& a, int listId) {
    Window* list = List(dialog, listId);
    const int item = Item(a, 2, *list, {});
    const int line = std::max(1, dialog->baseUnitY);
    const LONG top = list->rect.top + static_cast<LONG>(item) * line;
    if (top + line > list->rect.bottom)
      Fail("item " + Quote(a.words[2]) + " is out of sight in list " + std::to_string(list->id));
    return POINT{(list->rect.left + list->rect.right) / 2, top + line / 2};
  }

  int Number(const Action& a, std::size_t w) {
    int value = 0;
    if (!ParseScriptNumber(a, w, value)) Fail("expected a number");
    return value;
  }

  static std::string BaseName(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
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

  Window* List(HWND dialog, int id) {
    Window* c = dialog->Child(id);
    if (c == nullptr || !c->IsList()) {
      Fail("no list " + std::to_string(id) + " in the window in front");
    }
    return c;
  }

  int Item(const Action& a, std::size_t w, const Window& list, const std::vector<int>& taken) {
    std::string why;
    const int item = ScriptItem(
        a, w, list.id, list.list->Count(),
        [&](const std::string& text) { return list.list->FindVerbatim(text, taken); }, why);
    if (item < 0) Fail(why);
    return item;
  }

  ScriptReader& reader_;
  std::string startDirectory_;
  std::string settingsFolder_;  // empty: the settings last for the run
  SettingValues settings_;
  std::vector<platform::Input> pendingMouse_;  // the rest of a drag, given as the program asks
  Window* dragging_ = nullptr;                 // the list of a drag out, until the next line
  std::vector<std::string> watched_;           // the files the program watches, opened in "another program"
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
  platform::SetFrontEnd(&frontEnd);
  int status = 0;
  try {
    WinMain(reinterpret_cast<HINSTANCE>(&InstanceTagStorage), nullptr, tail.data(), 1);
    frontEnd.CheckFinished();
  } catch (const platform::UserGone&) {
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
  platform::SetFrontEnd(nullptr);
  out.flush();
  return status;
}

}  // namespace frontends::script
