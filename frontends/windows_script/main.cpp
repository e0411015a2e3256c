// parcelscope-script.exe [FILE]: the program on Windows, driven by a script through the real USER32.
// The program's dialogs, controls, list boxes and message boxes are the system's own: a thread timer
// takes the script's next line whenever the dialog in front or a popup menu waits in its modal loop,
// sends the messages that the user's click, selection, typing, key, right click or drop would, and
// reads the texts back from the windows. The transcript is the Linux one. Only the system's Open and Save dialogs are answered
// through a seam (file_dialogs.cpp).
#include <fcntl.h>
#include <io.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "frontends/script/settings_file.h"
#include "frontends/windows_script/script_driver.h"
#include "frontends/windows_script/user_input.h"
#include "platform/windows/dialog_watch.h"
#include "platform/windows/utf8_text.h"

#include <commctrl.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int);

namespace {

using script::Action;

struct OpenDialog {
  HWND window;
  int id;
  WNDPROC previous;
  // A window of long work (modeless): it takes the script's next line each time the work pumps it,
  // until "wait" lets the work go on; after "wait N", again once it has named N more files.
  bool modeless = false;
  bool takesLines = true;
  long filesLeft = -1;
};

std::vector<OpenDialog> Dialogs;  // the program's dialogs that exist, the one in front last
std::vector<HWND> Acting;         // dialogs an outer timer call is sending input to
std::string StartFolder;          // where the script started; dropped relative paths count from it

// The popup menu TrackPopupMenu has up, as its owner is told when it opens; null when none is.
bool InPopupLoop = false;
HMENU PopupMenu = nullptr;
bool PopupShown = false;     // its "popup" line printed
bool PopupAnswered = false;  // the user's choice or Escape on its way to it

OpenDialog* Find(HWND window) {
  for (OpenDialog& d : Dialogs) {
    if (d.window == window) return &d;
  }
  return nullptr;
}

// The labels of the windows of long work, whose new texts are the files the work names in turn.
struct WatchedLabel {
  HWND label;
  WNDPROC previous;
};
std::vector<WatchedLabel> Labels;

std::string TextOf(HWND window) {
  int n = GetWindowTextLengthA(window);
  std::string text(static_cast<std::size_t>(n) + 1, '\0');
  n = GetWindowTextA(window, text.data(), n + 1);
  text.resize(static_cast<std::size_t>(n));
  return text;
}

std::string Utf8TextOf(HWND window) {
  int n = GetWindowTextLengthW(window);
  std::wstring wide(static_cast<std::size_t>(n) + 1, L'\0');
  n = GetWindowTextW(window, wide.data(), n + 1);
  if (n <= 0) return "";
  const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), n, nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), n, text.data(), size, nullptr, nullptr);
  return text;
}

std::string ClassOf(HWND window) {
  char name[64] = "";
  GetClassNameA(window, name, sizeof name);
  return name;
}

bool IsClass(HWND window, const char* name) { return lstrcmpiA(ClassOf(window).c_str(), name) == 0; }

// A dialog's title changes through WM_SETTEXT; only a different text is a change.
LRESULT CALLBACK WatchTitle(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  OpenDialog* d = Find(window);
  WNDPROC previous = d != nullptr ? d->previous : DefDlgProcA;
  // TrackPopupMenu tells the owner when its loop starts (wParam TRUE), which menu opens and when
  // the loop ends. WM_INITMENUPOPUP alone is no popup: TranslateAccelerator sends it too, for the
  // menu that holds the key's command.
  if (message == WM_ENTERMENULOOP) {
    InPopupLoop = wParam != FALSE;
  } else if (message == WM_INITMENUPOPUP && InPopupLoop && HIWORD(lParam) == 0 && PopupMenu == nullptr) {
    PopupMenu = reinterpret_cast<HMENU>(wParam);
    PopupShown = false;
    PopupAnswered = false;
  } else if (message == WM_EXITMENULOOP) {
    InPopupLoop = false;
    PopupMenu = nullptr;
  }
  if (message == WM_SETTEXT && d != nullptr) {
    std::string before = TextOf(window);
    const char* after = reinterpret_cast<const char*>(lParam);
    LRESULT result = CallWindowProcA(previous, window, message, wParam, lParam);
    if (before != (after ? after : ""))
      script::Print("title " + std::to_string(d->id) + ' ' + script::Quote(TextOf(window)));
    return result;
  }
  // A window of long work goes by DestroyWindow, as a dialog that ended with 0.
  if (message == WM_DESTROY && d != nullptr && d->modeless) {
    const int id = d->id;
    Dialogs.erase(Dialogs.begin() + (d - Dialogs.data()));
    script::Print("end " + std::to_string(id) + " 0");
  }
  return CallWindowProcA(previous, window, message, wParam, lParam);
}

LRESULT CALLBACK WatchLabel(HWND label, UINT message, WPARAM wParam, LPARAM lParam) {
  WNDPROC previous = DefWindowProcA;
  for (const WatchedLabel& l : Labels) {
    if (l.label == label) previous = l.previous;
  }
  if (message == WM_SETTEXT) {
    const std::string before = TextOf(label);
    const char* after = reinterpret_cast<const char*>(lParam);
    OpenDialog* d = Find(GetParent(label));
    if (d != nullptr && before != (after ? after : "") && d->filesLeft > 0 && --d->filesLeft == 0)
      d->takesLines = true;
  } else if (message == WM_NCDESTROY) {
    for (auto it = Labels.begin(); it != Labels.end(); ++it) {
      if (it->label == label) {
        Labels.erase(it);
        break;
      }
    }
  }
  return CallWindowProcA(previous, label, message, wParam, lParam);
}

bool ActOnProgress(OpenDialog& progress, const script::Action& a);

class Transcript : public platform::win32::DialogWatcher {
 public:
  void Opened(HWND dialog, int templateId, bool modeless) override {
    auto previous =
        reinterpret_cast<WNDPROC>(SetWindowLongPtrA(dialog, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(WatchTitle)));
    OpenDialog opened{dialog, templateId, previous};
    opened.modeless = modeless;
    Dialogs.push_back(opened);
    if (modeless) {
      for (HWND c = GetWindow(dialog, GW_CHILD); c != nullptr; c = GetWindow(c, GW_HWNDNEXT)) {
        if (!IsClass(c, "Static")) continue;
        Labels.push_back({c, reinterpret_cast<WNDPROC>(
                                 SetWindowLongPtrA(c, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(WatchLabel)))});
      }
    }
    script::Print("dialog " + std::to_string(templateId) + ' ' + script::Quote(TextOf(dialog)));
  }
  // The window of long work takes the script's next line now, the moment the work looks for the
  // user's input: lines that only print or let the work go on are taken as they come, up to one
  // that acts.
  void Pumped(HWND dialog) override {
    for (;;) {
      OpenDialog* d = Find(dialog);
      if (d == nullptr || !d->takesLines) return;
      if (ActOnProgress(*d, script::Next())) return;
    }
  }
  void Ended(HWND dialog, int templateId, INT_PTR result) override {
    for (auto it = Dialogs.begin(); it != Dialogs.end(); ++it) {
      if (it->window == dialog) {
        Dialogs.erase(it);
        break;
      }
    }
    script::Print("end " + std::to_string(templateId) + ' ' + std::to_string(result));
  }
};

// The message box in front of the program's dialogs, if one is up: a dialog of the thread that is
// none of the program's own.
BOOL CALLBACK FindBox(HWND window, LPARAM out) {
  if (IsWindowVisible(window) && IsClass(window, "#32770") && Find(window) == nullptr) {
    *reinterpret_cast<HWND*>(out) = window;
    return FALSE;
  }
  return TRUE;
}

HWND FrontBox() {
  HWND found = nullptr;
  EnumThreadWindows(GetCurrentThreadId(), FindBox, reinterpret_cast<LPARAM>(&found));
  return found;
}

// Marks kept on the box itself, so they go with it and a later box that gets the same handle
// starts without them.
constexpr char kShown[] = "Parcelscope.Shown";
constexpr char kAnswered[] = "Parcelscope.Answered";

OpenDialog* Front() { return Dialogs.empty() ? nullptr : &Dialogs.back(); }

HWND Control(HWND dialog, int id, const char* kind, bool (*fits)(HWND)) {
  HWND control = id == -1 ? nullptr : GetDlgItem(dialog, id);
  if (control == nullptr || !fits(control))
    script::Fail(std::string("no ") + kind + ' ' + std::to_string(id) + " in the window in front");
  return control;
}

bool IsButton(HWND c) {
  LONG style = GetWindowLongA(c, GWL_STYLE) & BS_TYPEMASK;
  return IsClass(c, "Button") && (style == BS_PUSHBUTTON || style == BS_DEFPUSHBUTTON);
}
bool IsList(HWND c) { return IsClass(c, "ListBox"); }
bool IsEdit(HWND c) { return IsClass(c, "Edit"); }
bool IsMultiple(HWND list) { return (GetWindowLongA(list, GWL_STYLE) & (LBS_EXTENDEDSEL | LBS_MULTIPLESEL)) != 0; }

std::string ItemText(HWND list, int i) {
  LRESULT n = SendMessageA(list, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0);
  if (n == LB_ERR) return "";
  std::string text(static_cast<std::size_t>(n) + 1, '\0');
  SendMessageA(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<std::size_t>(n));
  return text;
}

int Item(const Action& a, std::size_t w, HWND list, const std::vector<int>& taken) {
  const std::string& word = a.words[w];
  const int count = static_cast<int>(SendMessageA(list, LB_GETCOUNT, 0, 0));
  long position = 0;
  if (!a.quoted[w] && word.size() > 1 && word[0] == '@' && script::ParseNumber(word.substr(1), position)) {
    if (position < 0 || position >= count)
      script::Fail("no item " + word + " in list " + std::to_string(GetDlgCtrlID(list)));
    return static_cast<int>(position);
  }
  for (int i = 0; i < count; ++i) {
    bool used = false;
    for (int t : taken) used = used || t == i;
    if (!used && ItemText(list, i) == word) return i;
  }
  script::Fail("no item " + script::Quote(word) + " in list " + std::to_string(GetDlgCtrlID(list)));
}

// The notification a user's selection sends; one the program makes itself sends none.
void Notify(HWND dialog, HWND list, WORD code) {
  if (GetWindowLongA(list, GWL_STYLE) & LBS_NOTIFY) {
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(list), code), reinterpret_cast<LPARAM>(list));
  }
}

void Select(HWND dialog, HWND list, const std::vector<int>& items) {
  SetFocus(list);
  if (IsMultiple(list)) {
    SendMessageA(list, LB_SETSEL, FALSE, -1);
    for (int i : items) SendMessageA(list, LB_SETSEL, TRUE, i);
  } else {
    SendMessageA(list, LB_SETCURSEL, items.empty() ? static_cast<WPARAM>(-1) : static_cast<WPARAM>(items[0]), 0);
  }
  Notify(dialog, list, LBN_SELCHANGE);
}

// The system's icon an icon control shows, by the name the transcript gives it.
const char* IconName(HICON icon) {
  if (icon == nullptr) return "none";
  if (icon == LoadIconA(nullptr, IDI_WARNING)) return "warning";
  if (icon == LoadIconA(nullptr, IDI_INFORMATION)) return "information";
  return "none";
}

void Show(const OpenDialog* d) {
  if (d == nullptr) return;
  script::Print("window " + std::to_string(d->id) + ' ' + script::Quote(TextOf(d->window)));
  // The controls in template order, which is the order the dialog made them in.
  for (HWND c = GetWindow(d->window, GW_CHILD); c != nullptr; c = GetWindow(c, GW_HWNDNEXT)) {
    int id = GetDlgCtrlID(c);
    if (id == -1 || id == 0xFFFF) continue;
    if (IsList(c)) {
      std::string line = "list " + std::to_string(id);
      int count = static_cast<int>(SendMessageA(c, LB_GETCOUNT, 0, 0));
      for (int i = 0; i < count; ++i) {
        line += ' ' + script::Quote(ItemText(c, i));
        if (SendMessageA(c, LB_GETSEL, static_cast<WPARAM>(i), 0) > 0) line += '*';
      }
      script::Print(line);
    } else if (IsEdit(c) && (GetWindowLongA(c, GWL_STYLE) & ES_MULTILINE)) {
      // Preview's box: its text is the data's, which the program gives as the characters of UTF-8
      // when the data are UTF-8, so it is read as characters and written in UTF-8, as the Linux
      // transcript has such text. It keeps its lines ending in CR LF; each is one line end here.
      std::string text = Utf8TextOf(c), shown;
      for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        shown += text[i];
      }
      script::Print("text " + std::to_string(id) + ' ' + script::Quote(shown));
    } else if (IsClass(c, "Static") && (GetWindowLongA(c, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) {
      script::Print("icon " + std::to_string(id) + ' ' +
                    IconName(reinterpret_cast<HICON>(SendMessageA(c, STM_GETICON, 0, 0))));
    } else if (IsClass(c, "Static") || IsEdit(c)) {
      script::Print("text " + std::to_string(id) + ' ' + script::Quote(TextOf(c)));
    } else if (IsClass(c, PROGRESS_CLASSA)) {
      script::Print("progress " + std::to_string(id) + ' ' + std::to_string(SendMessageA(c, PBM_GETPOS, 0, 0)) + ' ' +
                    std::to_string(SendMessageA(c, PBM_GETRANGE, FALSE, 0)));
    }
  }
}

// What a user types is characters: a script's UTF-8 goes into the box as the characters it stands
// for, and the program reads them back in its code page, as it would read a user's typing. Bytes
// that are no UTF-8 go in as the program's own code page has them.
void TypeInto(HWND edit, const std::string& text) { SetWindowTextFromUtf8(edit, text); }

// A drop's path as the shell gives it: whole, relative ones taken from the script's start folder.
std::string DroppedPath(const std::string& word) {
  const bool rooted = (word.size() >= 2 && word[1] == ':') || (!word.empty() && (word[0] == '\\' || word[0] == '/'));
  const std::string path = rooted ? word : StartFolder + '\\' + word;
  char full[MAX_PATH * 4];
  const DWORD n = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
  return n == 0 || n >= sizeof full ? path : std::string(full, n);
}

void Drop(HWND dialog, const Action& a) {
  if (a.words.size() < 2) script::Fail("drop needs a path");
  std::vector<std::string> paths;
  for (std::size_t w = 1; w < a.words.size(); ++w) {
    paths.push_back(DroppedPath(a.words[w]));
    if (GetFileAttributesA(paths.back().c_str()) == INVALID_FILE_ATTRIBUTES)
      script::Fail("no such file or folder: " + a.words[w]);
  }
  // The shell hands a drop only to a window that said it takes files; the dialog in front of the
  // main window takes none, and the drop comes to nothing.
  if ((GetWindowLongA(dialog, GWL_EXSTYLE) & WS_EX_ACCEPTFILES) == 0) return;
  RECT client{};
  GetClientRect(dialog, &client);
  const POINT middle{(client.left + client.right) / 2, (client.top + client.bottom) / 2};
  if (!script::DropFiles(dialog, middle, paths)) script::Fail("no memory for the drop");
}

// The middle of item words[2] of list words[1], in the dialog's client area.
POINT ItemPoint(HWND dialog, const Action& a) {
  HWND list = Control(dialog, script::Id(a, 1), "list", IsList);
  const int item = Item(a, 2, list, {});
  RECT r{};
  if (SendMessageA(list, LB_GETITEMRECT, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&r)) == LB_ERR) {
    script::Fail("no item " + script::Quote(a.words[2]) + " in list " + std::to_string(GetDlgCtrlID(list)));
  }
  RECT inside{};
  GetClientRect(list, &inside);
  if (r.top < inside.top || r.bottom > inside.bottom) {
    script::Fail("item " + script::Quote(a.words[2]) + " is out of sight in list " +
                 std::to_string(GetDlgCtrlID(list)));
  }
  POINT at{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  MapWindowPoints(list, dialog, &at, 1);
  return at;
}

// Files dropped on an item of a list, as the shell hands them to the window.
void DropOn(HWND dialog, const Action& a) {
  if (a.words.size() < 4) script::Fail("dropon needs a list, an item and a path");
  const POINT at = ItemPoint(dialog, a);
  std::vector<std::string> paths;
  for (std::size_t w = 3; w < a.words.size(); ++w) {
    paths.push_back(DroppedPath(a.words[w]));
    if (GetFileAttributesA(paths.back().c_str()) == INVALID_FILE_ATTRIBUTES)
      script::Fail("no such file or folder: " + a.words[w]);
  }
  if ((GetWindowLongA(dialog, GWL_EXSTYLE) & WS_EX_ACCEPTFILES) == 0) return;
  if (!script::DropFiles(dialog, at, paths)) script::Fail("no memory for the drop");
}

// Files dragged over the window, or away from it: what the program's drop target tells the window.
void DragOver(HWND dialog, const Action& a, bool leaving) {
  if ((GetWindowLongA(dialog, GWL_EXSTYLE) & WS_EX_ACCEPTFILES) == 0) return;
  NMDRAGFILES info{};
  info.hdr.hwndFrom = dialog;
  info.hdr.code = leaving ? DFN_DRAGLEAVE : DFN_DRAGOVER;
  if (!leaving && a.words.size() == 3) {
    info.pt = ItemPoint(dialog, a);
  } else {
    RECT client{};
    GetClientRect(dialog, &client);
    info.pt = POINT{(client.left + client.right) / 2, (client.top + client.bottom) / 2};
  }
  SendMessageA(dialog, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&info));
}

// One popup of the dialog's menu bar, as the Linux front end prints it.
void ShowMenu(HWND dialog, int position) {
  HMENU popup = GetSubMenu(GetMenu(dialog), position);
  if (popup == nullptr) script::Fail("no menu " + std::to_string(position) + " in the window in front");
  char text[512] = "";
  GetMenuStringA(GetMenu(dialog), static_cast<UINT>(position), text, sizeof text, MF_BYPOSITION);
  std::string line = "menu " + script::Quote(text);
  for (int i = 0, n = GetMenuItemCount(popup); i < n; ++i) {
    const UINT state = GetMenuState(popup, static_cast<UINT>(i), MF_BYPOSITION);
    if (state & MF_SEPARATOR) {
      line += " -";
      continue;
    }
    text[0] = '\0';
    GetMenuStringA(popup, static_cast<UINT>(i), text, sizeof text, MF_BYPOSITION);
    const std::string item = text;
    const std::size_t tab = item.find('\t');
    line += ' ' + std::to_string(GetMenuItemID(popup, i)) + ' ' + script::Quote(item.substr(0, tab));
    if (tab != std::string::npos) line += ' ' + script::Quote(item.substr(tab + 1));
  }
  script::Print(line);
}

void ContextClick(HWND dialog, const Action& a) {
  script::Arity(a, 2);
  const int id = script::Id(a, 1);
  HWND control = GetDlgItem(dialog, id);
  if (control == nullptr) script::Fail("no control " + std::to_string(id) + " in the window in front");
  // The right button let go in the middle of the control: Windows tells the control, in screen
  // coordinates, and the control's default handling passes it on to the dialog.
  RECT r{};
  GetWindowRect(control, &r);
  const int x = (r.left + r.right) / 2;
  const int y = (r.top + r.bottom) / 2;
  PostMessageA(control, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(control), MAKELPARAM(x, y));
}

bool HasMenuCommand(HMENU menu, int id) {
  if (menu == nullptr || id == 0) return false;
  for (int i = 0, n = GetMenuItemCount(menu); i < n; ++i) {
    if (HMENU sub = GetSubMenu(menu, i)) {
      if (HasMenuCommand(sub, id)) return true;
    } else if (static_cast<int>(GetMenuItemID(menu, i)) == id) {
      return true;
    }
  }
  return false;
}

// One line for the program's dialog in front; false when the line was one that only prints.
bool Act(OpenDialog& front, const Action& a) {
  const std::string& verb = a.words[0];
  HWND dialog = front.window;
  if (verb == "show" && a.words.size() == 3 && a.words[1] == "menu") {
    ShowMenu(dialog, script::Id(a, 2));
    return false;
  }
  if (verb == "show") {
    script::Arity(a, 1);
    Show(&front);
    return false;
  }
  if (verb == "selection") {
    // Where the caret and the selection of an edit box are, and its first line in sight: what the
    // user sees of it when the dialog opens (a Windows script's own line).
    script::Arity(a, 2);
    HWND edit = Control(dialog, script::Id(a, 1), "edit box", IsEdit);
    DWORD start = 0, end = 0;
    SendMessageA(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    const LRESULT first = SendMessageA(edit, EM_GETFIRSTVISIBLELINE, 0, 0);
    script::Print("selection " + std::to_string(GetDlgCtrlID(edit)) + ' ' + std::to_string(start) + ' ' +
                  std::to_string(end) + " line " + std::to_string(first));
    return false;
  }
  if (verb == "dropon") {
    DropOn(dialog, a);
    return true;
  }
  if (verb == "dragover") {
    if (a.words.size() != 1 && a.words.size() != 3) script::Fail("dragover takes a list and an item, or nothing");
    DragOver(dialog, a, false);
    return true;
  }
  if (verb == "dragleave") {
    script::Arity(a, 1);
    DragOver(dialog, a, true);
    return true;
  }
  if (verb == "menu") {
    script::Arity(a, 2);
    int id = script::Id(a, 1);
    if (!HasMenuCommand(GetMenu(dialog), id))
      script::Fail("no menu command " + std::to_string(id) + " in the window in front");
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, 0), 0);
    return true;
  }
  if (verb == "click") {
    script::Arity(a, 2);
    HWND button = Control(dialog, script::Id(a, 1), "button", IsButton);
    SendMessageA(button, BM_CLICK, 0, 0);
    return true;
  }
  if (verb == "select") {
    if (a.words.size() < 2) script::Fail("select needs a list id");
    HWND list = Control(dialog, script::Id(a, 1), "list", IsList);
    std::vector<int> items;
    for (std::size_t w = 2; w < a.words.size(); ++w) items.push_back(Item(a, w, list, items));
    if (!IsMultiple(list) && items.size() > 1)
      script::Fail("list " + std::to_string(GetDlgCtrlID(list)) + " allows one selected item");
    Select(dialog, list, items);
    return true;
  }
  if (verb == "dblclick") {
    script::Arity(a, 3);
    HWND list = Control(dialog, script::Id(a, 1), "list", IsList);
    int item = Item(a, 2, list, {});
    SetFocus(list);
    if (SendMessageA(list, LB_GETSEL, static_cast<WPARAM>(item), 0) <= 0) {
      if (IsMultiple(list)) {
        SendMessageA(list, LB_SETSEL, TRUE, item);
      } else {
        SendMessageA(list, LB_SETCURSEL, static_cast<WPARAM>(item), 0);
      }
      Notify(dialog, list, LBN_SELCHANGE);
    }
    Notify(dialog, list, LBN_DBLCLK);
    return true;
  }
  if (verb == "type") {
    if (a.words.size() < 2 || a.words.size() > 3) script::Fail("type needs an edit box id and a text");
    HWND edit = Control(dialog, script::Id(a, 1), "edit box", IsEdit);
    SetFocus(edit);
    TypeInto(edit, a.words.size() == 3 ? a.words[2] : "");
    return true;
  }
  if (verb == "key") {
    script::Arity(a, 2);
    // Posted, as the keyboard's messages are, to the control with the focus: the dialog's loop
    // hands them to the program's message filter and turns Enter and Escape into its buttons.
    script::Key key;
    if (!script::ParseKey(a.words[1], key)) script::Fail("unknown key " + a.words[1]);
    script::PressKey(dialog, key);
    return true;
  }
  if (verb == "context") {
    ContextClick(dialog, a);
    return true;
  }
  if (verb == "drop") {
    Drop(dialog, a);
    return true;
  }
  if (verb == "close") {
    script::Arity(a, 1);
    PostMessageA(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
    return true;
  }
  script::Misplaced(a, front.modeless ? "a progress window is waiting for input" : "a dialog is waiting for input");
}

// One line for the window of long work; false when the line was one that only prints. "wait" lets
// the work go on without taking lines.
bool ActOnProgress(OpenDialog& progress, const script::Action& a) {
  if (a.words[0] != "wait") return Act(progress, a);
  if (a.words.size() > 2) script::Fail("wrong number of words for wait");
  long files = -1;
  if (a.words.size() == 2 && (!script::ParseNumber(a.words[1], files) || files < 1))
    script::Fail("wait takes a number of files");
  progress.takesLines = false;
  progress.filesLeft = files;
  return true;
}

const char* IconOf(HWND box) {
  // The box shows the system's shared icon for its kind.
  for (HWND c = GetWindow(box, GW_CHILD); c != nullptr; c = GetWindow(c, GW_HWNDNEXT)) {
    if (!IsClass(c, "Static") || (GetWindowLongA(c, GWL_STYLE) & SS_TYPEMASK) != SS_ICON) continue;
    auto icon = reinterpret_cast<HICON>(SendMessageA(c, STM_GETICON, 0, 0));
    if (icon == LoadIconA(nullptr, IDI_HAND)) return "error";
    if (icon == LoadIconA(nullptr, IDI_EXCLAMATION)) return "warning";
    if (icon == LoadIconA(nullptr, IDI_ASTERISK)) return "information";
  }
  return "none";
}

void Answer(HWND box, int id) {
  SetPropA(box, kAnswered, box);
  HWND button = GetDlgItem(box, id);
  if (button != nullptr) {
    SendMessageA(button, BM_CLICK, 0, 0);
  } else {
    SendMessageA(box, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
  }
}

void HandleBox(HWND box) {
  const bool yesNo = GetDlgItem(box, IDYES) != nullptr && GetDlgItem(box, IDNO) != nullptr;
  if (GetPropA(box, kShown) == nullptr) {
    SetPropA(box, kShown, box);
    script::Print("box " + script::Quote(TextOf(box)) + ' ' + IconOf(box) + ' ' + (yesNo ? "yesno" : "ok") + ' ' +
                  script::Quote(TextOf(GetDlgItem(box, 0xFFFF))));
  }
  if (!yesNo) {
    Answer(box, IDOK);
    return;
  }
  for (;;) {
    const Action& a = script::Next();
    if (a.words[0] == "show") {
      Show(Front());
      continue;
    }
    if (a.words[0] != "answer") script::Misplaced(a, "a Yes/No box is waiting for an answer");
    script::Arity(a, 2);
    if (a.words[1] == "yes") return Answer(box, IDYES);
    if (a.words[1] == "no") return Answer(box, IDNO);
    script::Fail("answer is yes or no");
  }
}

BOOL CALLBACK FindMenuWindow(HWND window, LPARAM out) {
  if (IsWindowVisible(window) && IsClass(window, "#32768")) {
    *reinterpret_cast<HWND*>(out) = window;
    return FALSE;
  }
  return TRUE;
}

bool MenuWindowShown() {
  HWND found = nullptr;
  EnumThreadWindows(GetCurrentThreadId(), FindMenuWindow, reinterpret_cast<LPARAM>(&found));
  return found != nullptr;
}

// Chooses the item with command id the way the keyboard does: the arrows from the item lit now
// (none, when the menu has just opened) to it, then Enter. False when the menu has no such item.
bool PickItem(HWND owner, HMENU menu, int id) {
  std::vector<int> items;  // positions the arrows stop at: every item but the separators
  int target = -1, lit = -1;
  for (int i = 0, n = GetMenuItemCount(menu); i < n; ++i) {
    const UINT state = GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION);
    if (state & MF_SEPARATOR) continue;
    if (state & MF_HILITE) lit = static_cast<int>(items.size());
    if (id != 0 && static_cast<int>(GetMenuItemID(menu, i)) == id) target = static_cast<int>(items.size());
    items.push_back(i);
  }
  if (target < 0) return false;
  script::Key arrow;
  arrow.virtualKey = target > lit ? VK_DOWN : VK_UP;
  for (int steps = lit < 0 ? target + 1 : std::abs(target - lit); steps > 0; --steps) script::PressKey(owner, arrow);
  script::Key enter;
  enter.virtualKey = VK_RETURN;
  script::PressKey(owner, enter);
  return true;
}

// The popup menu up in its own loop: its line once, then the user's choice or Escape.
void HandlePopup() {
  if (PopupAnswered || !MenuWindowShown()) return;  // not yet drawn, or closing
  OpenDialog* owner = Front();
  if (owner == nullptr) return;  // only the program's dialogs open popup menus
  if (!PopupShown) {
    PopupShown = true;
    std::string line = "popup";
    for (int i = 0, n = GetMenuItemCount(PopupMenu); i < n; ++i) {
      const UINT id = GetMenuItemID(PopupMenu, i);
      if (id != 0 && id != static_cast<UINT>(-1)) line += ' ' + std::to_string(id);
    }
    script::Print(line);
  }
  for (;;) {
    const Action& a = script::Next();
    if (a.words[0] == "show") {
      Show(Front());
      continue;
    }
    if (a.words[0] == "key" && a.words.size() == 2 && a.words[1] == "escape") {
      script::Key escape;
      escape.virtualKey = VK_ESCAPE;
      script::PressKey(owner->window, escape);
      PopupAnswered = true;
      return;
    }
    if (a.words[0] != "pick") script::Misplaced(a, "a popup menu is waiting for a choice");
    script::Arity(a, 2);
    const int id = script::Id(a, 1);
    if (!PickItem(owner->window, PopupMenu, id)) script::Fail("no item " + std::to_string(id) + " in the popup menu");
    PopupAnswered = true;
    return;
  }
}

// Text the program put on the clipboard since the last look, as the Linux front end prints it.
DWORD ClipboardSeen = 0;

void ShowClipboardChange() {
  const DWORD now = GetClipboardSequenceNumber();
  if (now == ClipboardSeen) return;
  ClipboardSeen = now;
  if (!OpenClipboard(nullptr)) return;
  std::string text;
  if (HANDLE data = GetClipboardData(CF_TEXT)) {
    if (const char* bytes = static_cast<const char*>(GlobalLock(data))) {
      text = bytes;
      GlobalUnlock(data);
    }
  }
  CloseClipboard();
  std::string shown;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    shown += text[i];
  }
  script::Print("clipboard " + script::Quote(shown));
}

// Every turn of a modal loop with nothing else to do: the next line for the window in front.
void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
  ShowClipboardChange();
  if (PopupMenu != nullptr) {
    HandlePopup();
    return;
  }
  if (HWND box = FrontBox()) {
    if (GetPropA(box, kAnswered) != nullptr) return;  // it is closing
    HandleBox(box);
    return;
  }
  OpenDialog* front = Front();
  // A window of long work takes its lines when the work pumps it, never between.
  if (front == nullptr || !IsWindowEnabled(front->window) || front->modeless) return;
  for (HWND w : Acting) {
    if (w == front->window) return;
  }
  Acting.push_back(front->window);
  for (;;) {
    const Action& a = script::Next();
    OpenDialog* now = Find(Acting.back());
    if (now == nullptr || Act(*now, a)) break;
  }
  Acting.pop_back();
}

// The user's settings in a registry key of the run's own, which stands in for HKEY_CURRENT_USER
// while the program runs: a test never reads or changes the prefix's own, and with
// PARCELSCOPE_SETTINGS they come from and go back to the settings file there, as on Linux.
HKEY RunKey = nullptr;
std::string SettingsFile;

void PutValues(HKEY root, const platform::SettingValues& values) {
  for (const auto& [where, value] : values) {
    HKEY key = nullptr;
    if (RegCreateKeyExA(root, where.first.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr) != ERROR_SUCCESS) {
      continue;
    }
    RegSetValueExA(key, where.second.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>(value.size() + 1));
    RegCloseKey(key);
  }
}

void TakeValues(HKEY key, const std::string& path, platform::SettingValues& values) {
  for (DWORD i = 0;; ++i) {
    char name[256];
    DWORD nameSize = sizeof name;
    DWORD type = 0;
    BYTE data[1024];
    DWORD dataSize = sizeof data - 1;
    const LSTATUS status = RegEnumValueA(key, i, name, &nameSize, nullptr, &type, data, &dataSize);
    if (status == ERROR_NO_MORE_ITEMS) break;
    if (status != ERROR_SUCCESS || type != REG_SZ) continue;
    data[dataSize] = 0;
    values[{path, name}] = reinterpret_cast<const char*>(data);
  }
  for (DWORD i = 0;; ++i) {
    char name[256];
    DWORD nameSize = sizeof name;
    if (RegEnumKeyExA(key, i, name, &nameSize, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    HKEY sub = nullptr;
    if (RegOpenKeyExA(key, name, 0, KEY_READ, &sub) != ERROR_SUCCESS) continue;
    TakeValues(sub, path.empty() ? name : path + '\\' + name, values);
    RegCloseKey(sub);
  }
}

std::string RunKeyPath;

void BeginSettings() {
  // An ordinary key, not a volatile one, since the program makes ordinary keys below it; it is
  // removed when the run ends.
  RunKeyPath = "Software\\Parcelscope Script Runs\\" + std::to_string(GetCurrentProcessId());
  RegDeleteTreeA(HKEY_CURRENT_USER, RunKeyPath.c_str());
  if (RegCreateKeyExA(HKEY_CURRENT_USER, RunKeyPath.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                      nullptr, &RunKey, nullptr) != ERROR_SUCCESS ||
      RegOverridePredefKey(HKEY_CURRENT_USER, RunKey) != ERROR_SUCCESS) {
    std::fprintf(stderr, "parcelscope-script: cannot keep the settings of the run apart\n");
    ExitProcess(2);
  }
  const char* folder = std::getenv(platform::kSettingsFolderVariable);
  if (folder == nullptr || *folder == '\0') return;
  SettingsFile = std::string(folder) + '\\' + platform::kSettingsFileName;
  std::ifstream file(SettingsFile, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  PutValues(HKEY_CURRENT_USER, platform::ParseSettings(text.str()));
}

void EndSettings() {
  if (RunKey == nullptr) return;
  if (!SettingsFile.empty()) {
    platform::SettingValues values;
    TakeValues(RunKey, "", values);
    const std::string folder = SettingsFile.substr(0, SettingsFile.find_last_of('\\'));
    CreateDirectoryA(folder.c_str(), nullptr);
    // Written beside the old file and moved over it, so a run that dies leaves one or the other.
    const std::string fresh = SettingsFile + ".new";
    std::ofstream out(fresh, std::ios::binary | std::ios::trunc);
    out << platform::FormatSettings(values);
    out.close();
    if (!out ||
        !MoveFileExA(fresh.c_str(), SettingsFile.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      std::fprintf(stderr, "parcelscope-script: cannot write %s\n", SettingsFile.c_str());
    }
  }
  RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
  RegCloseKey(RunKey);
  RunKey = nullptr;
  RegDeleteTreeA(HKEY_CURRENT_USER, RunKeyPath.c_str());
}

}  // namespace

void script::ShowFront() { Show(Front()); }
void script::EndRun() {
  ShowClipboardChange();
  EndSettings();
}

int main(int argc, char** argv) {
  // Lines end in a line feed, as the Linux transcript's do.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  // A script is bytes: no line ends translated, and no Ctrl+Z taken for its end.
  _setmode(_fileno(stdin), _O_BINARY);
  // --progress shows the window of long work at its start, as on Linux; without it the window never
  // appears, so that the transcript does not depend on the machine's speed.
  int first = 1;
  const bool progress = first < argc && std::strcmp(argv[first], "--progress") == 0;
  if (progress) ++first;
  if (argc - first > 1) {
    std::fprintf(stderr, "usage: parcelscope-script [--progress] [FILE]\n");
    return 2;
  }
  // The script comes from FILE or, as on Linux, from standard input, a line at a time as the
  // program asks for input.
  std::ifstream file;
  if (argc - first == 1) {
    file.open(argv[first], std::ios::binary);
    if (!file) {
      std::fprintf(stderr, "parcelscope-script: cannot read %s\n", argv[first]);
      return 2;
    }
  }
  platform::ScriptReader reader(argc - first == 1 ? static_cast<std::istream&>(file) : std::cin);
  std::string tail;
  if (!reader.ReadStart(tail, std::cerr)) return 1;
  // A test that acts on the disk between two lines is told here when the program waits for one.
  script::Begin(reader, std::getenv("PARCELSCOPE_SCRIPT_WAITING"));

  Transcript transcript;
  platform::win32::SetDialogWatcher(&transcript);
  platform::win32::SetPumpWatcher(&transcript);
  platform::win32::SetProgressDelay(std::chrono::milliseconds(progress ? 0 : -1));
  char here[MAX_PATH * 4];
  const DWORD n = GetCurrentDirectoryA(sizeof here, here);
  if (n > 0 && n < sizeof here) StartFolder.assign(here, n);
  BeginSettings();
  ClipboardSeen = GetClipboardSequenceNumber();
  SetTimer(nullptr, 0, USER_TIMER_MINIMUM, Tick);
  WinMain(GetModuleHandleA(nullptr), nullptr, tail.data(), SW_SHOWNORMAL);
  script::CheckFinished();
  return 0;
}
