#include "frontends/windows_script/verb_back_end.h"

#include <vector>

#include "frontends/script/script_keys.h"
#include "frontends/script/transcript_lines.h"
#include "frontends/windows_script/shown_windows.h"
#include "frontends/windows_script/user_input.h"
#include "platform/windows/utf8_text.h"

#include <shlobj.h>

namespace frontends::windows_script {

std::string StartFolder;

namespace {

HWND Control(HWND dialog, int id, const char* kind, bool (*fits)(HWND)) {
  HWND control = id == -1 ? nullptr : GetDlgItem(dialog, id);
  if (control == nullptr || !fits(control))
    Fail(std::string("no ") + kind + ' ' + std::to_string(id) + " in the window in front");
  return control;
}

bool IsButton(HWND c) {
  LONG style = GetWindowLongA(c, GWL_STYLE) & BS_TYPEMASK;
  return IsClass(c, "Button") && (style == BS_PUSHBUTTON || style == BS_DEFPUSHBUTTON);
}
bool IsAny(HWND) { return true; }
bool IsMultiple(HWND list) { return (GetWindowLongA(list, GWL_STYLE) & (LBS_EXTENDEDSEL | LBS_MULTIPLESEL)) != 0; }

int Item(const Action& a, std::size_t w, HWND list, const std::vector<int>& taken) {
  const int count = static_cast<int>(SendMessageA(list, LB_GETCOUNT, 0, 0));
  auto find = [&](const std::string& text) {
    for (int i = 0; i < count; ++i) {
      bool used = false;
      for (int t : taken) used = used || t == i;
      if (!used && ItemText(list, i) == text) return i;
    }
    return -1;
  };
  std::string why;
  const int item = script::ScriptItem(a, w, GetDlgCtrlID(list), count, find, why);
  if (item < 0) Fail(why);
  return item;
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

void DoubleClick(HWND dialog, HWND list, int item) {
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
}

// A drop's path as the shell gives it: whole, relative ones taken from the script's start folder.
std::string DroppedPath(const std::string& word) {
  const bool rooted = (word.size() >= 2 && word[1] == ':') || (!word.empty() && (word[0] == '\\' || word[0] == '/'));
  const std::string path = rooted ? word : StartFolder + '\\' + word;
  char full[MAX_PATH * 4];
  const DWORD n = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
  return n == 0 || n >= sizeof full ? path : std::string(full, n);
}

POINT Middle(HWND dialog) {
  RECT client{};
  GetClientRect(dialog, &client);
  return POINT{(client.left + client.right) / 2, (client.top + client.bottom) / 2};
}

// The middle of item words[2] of list listId, in the dialog's client area.
POINT ItemPoint(HWND dialog, const Action& a, int listId) {
  HWND list = Control(dialog, listId, "list", IsList);
  const int item = Item(a, 2, list, {});
  RECT r{};
  if (SendMessageA(list, LB_GETITEMRECT, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&r)) == LB_ERR) {
    Fail("no item " + Quote(a.words[2]) + " in list " + std::to_string(GetDlgCtrlID(list)));
  }
  RECT inside{};
  GetClientRect(list, &inside);
  if (r.top < inside.top || r.bottom > inside.bottom) {
    Fail("item " + Quote(a.words[2]) + " is out of sight in list " + std::to_string(GetDlgCtrlID(list)));
  }
  POINT at{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  MapWindowPoints(list, dialog, &at, 1);
  return at;
}

// Files dropped at a point of the window, as the shell hands them to it.
void Drop(HWND dialog, const Action& a, std::size_t firstPath, POINT at) {
  std::vector<std::string> paths;
  for (std::size_t w = firstPath; w < a.words.size(); ++w) {
    paths.push_back(DroppedPath(a.words[w]));
    if (GetFileAttributesA(paths.back().c_str()) == INVALID_FILE_ATTRIBUTES)
      Fail("no such file or folder: " + a.words[w]);
  }
  // The shell hands a drop only to a window that said it takes files; the dialog in front of the
  // main window takes none, and the drop comes to nothing.
  if ((GetWindowLongA(dialog, GWL_EXSTYLE) & WS_EX_ACCEPTFILES) == 0) return;
  if (!DropFiles(dialog, at, paths)) Fail("no memory for the drop");
}

// Files dragged over the window, or away from it: what the program's drop target tells the window.
void DragOver(HWND dialog, const Action& a, int listId, bool leaving) {
  if ((GetWindowLongA(dialog, GWL_EXSTYLE) & WS_EX_ACCEPTFILES) == 0) return;
  NMDRAGFILES info{};
  info.hdr.hwndFrom = dialog;
  info.hdr.code = leaving ? DFN_DRAGLEAVE : DFN_DRAGOVER;
  info.pt = !leaving && a.words.size() == 3 ? ItemPoint(dialog, a, listId) : Middle(dialog);
  SendMessageA(dialog, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&info));
}

void ContextClick(HWND dialog, int id) {
  HWND control = Control(dialog, id, "control", IsAny);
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

// A control's place in the dialog's client area, in the system's pixels.
void Place(HWND dialog, int id) {
  HWND control = Control(dialog, id, "control", IsAny);
  RECT r{};
  GetWindowRect(control, &r);
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
  Print(script::PlaceLine(id, r.left, r.top, r.right - r.left, r.bottom - r.top));
}

// The user drags the window's frame until its client area is width by height, as far as the
// window lets it.
void Size(HWND dialog, int width, int height) {
  RECT r{0, 0, width, height};
  AdjustWindowRectEx(&r, static_cast<DWORD>(GetWindowLongA(dialog, GWL_STYLE)), GetMenu(dialog) != nullptr,
                     static_cast<DWORD>(GetWindowLongA(dialog, GWL_EXSTYLE)));
  SetWindowPos(dialog, nullptr, 0, 0, r.right - r.left, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Where the caret and the selection of an edit box are, and its first line in sight: what the
// user sees of it when the dialog opens.
void ShowSelection(HWND dialog, int id) {
  HWND edit = Control(dialog, id, "edit box", IsEdit);
  DWORD start = 0, end = 0;
  SendMessageA(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  const LRESULT first = SendMessageA(edit, EM_GETFIRSTVISIBLELINE, 0, 0);
  Print("selection " + std::to_string(id) + ' ' + std::to_string(start) + ' ' + std::to_string(end) + " line " +
        std::to_string(first));
}

int Number(const Action& a, std::size_t w) {
  int value = 0;
  if (!script::ParseScriptNumber(a, w, value)) Fail("expected a number");
  return value;
}

// The line, already read for what waits, carried out on dialog.
bool Carry(OpenDialog& front, const VerbLine& line) {
  const Action& a = *line.action;
  HWND dialog = front.window;
  const int id = line.id;
  switch (line.verb->verb) {
    case Verb::ShowMenu:
      ShowMenu(dialog, Number(a, 2));
      return false;
    case Verb::Show:
      ShowDialog(front.window, front.id);
      return false;
    case Verb::Place:
      Place(dialog, id);
      return false;
    case Verb::Selection:
      ShowSelection(dialog, id);
      return false;
    case Verb::Menu:
      if (!HasMenuCommand(GetMenu(dialog), id))
        Fail("no menu command " + std::to_string(id) + " in the window in front");
      SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, 0), 0);
      return true;
    case Verb::Click:
      SendMessageA(Control(dialog, id, "button", IsButton), BM_CLICK, 0, 0);
      return true;
    case Verb::Select: {
      HWND list = Control(dialog, id, "list", IsList);
      std::vector<int> items;
      for (std::size_t w = 2; w < a.words.size(); ++w) items.push_back(Item(a, w, list, items));
      if (!IsMultiple(list) && items.size() > 1)
        Fail("list " + std::to_string(GetDlgCtrlID(list)) + " allows one selected item");
      Select(dialog, list, items);
      return true;
    }
    case Verb::DoubleClick: {
      HWND list = Control(dialog, id, "list", IsList);
      DoubleClick(dialog, list, Item(a, 2, list, {}));
      return true;
    }
    case Verb::Type: {
      // What a user types is characters: a script's UTF-8 goes into the box as the characters it
      // stands for, and the program reads them back in its code page, as it would read a user's
      // typing. Bytes that are no UTF-8 go in as the program's own code page has them.
      HWND edit = Control(dialog, id, "edit box", IsEdit);
      SetFocus(edit);
      SetWindowTextFromUtf8(edit, a.words.size() == 3 ? a.words[2] : "");
      return true;
    }
    case Verb::Key: {
      // Posted, as the keyboard's messages are, to the control with the focus: the dialog's loop
      // hands them to the program's message filter and turns Enter and Escape into its buttons.
      int key = 0, modifiers = 0;
      if (!script::ParseScriptKey(a.words[1], key, modifiers)) Fail("unknown key " + a.words[1]);
      PressKey(dialog, static_cast<UINT>(key), modifiers);
      return true;
    }
    case Verb::Context:
      ContextClick(dialog, id);
      return true;
    case Verb::Drop:
      Drop(dialog, a, 1, Middle(dialog));
      return true;
    case Verb::DropOn:
      Drop(dialog, a, 3, ItemPoint(dialog, a, id));
      return true;
    case Verb::DragOver:
      DragOver(dialog, a, id, false);
      return true;
    case Verb::DragLeave:
      DragOver(dialog, a, id, true);
      return true;
    case Verb::Drag:
      DragMouse(dialog, POINT{Number(a, 1), Number(a, 2)}, POINT{Number(a, 3), Number(a, 4)});
      return true;
    case Verb::Size:
      Size(dialog, Number(a, 1), Number(a, 2));
      return true;
    case Verb::Close:
      PostMessageA(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
      return true;
    default:
      // What the table refuses on Windows, and the lines of another wait, never come here.
      Fail(a.words[0] + " cannot be carried out now: " +
           std::string(script::WaitingFor(front.modeless ? Waiting::ProgressWindow : Waiting::Dialog)));
  }
}

}  // namespace

bool Act(OpenDialog& front, const Action& a) { return Carry(front, Read(a, Waiting::Dialog)); }

bool ActOnProgress(OpenDialog& progress, const Action& a) {
  const VerbLine line = Read(a, Waiting::ProgressWindow);
  if (line.verb->verb != Verb::Wait) return Carry(progress, line);
  progress.filesLeft = script::ReadWaitFiles(Lines(), a);
  progress.takesLines = false;
  return true;
}

}  // namespace frontends::windows_script
