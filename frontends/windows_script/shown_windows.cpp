/*
 * Reads the state of the system's real windows, menus and clipboard through USER32 calls and turns
 * it into transcript lines. ShowDialog walks a dialog's child windows and picks the form of each
 * line from the window class and style, with the small helpers here fetching texts and icons.
 * ShowMenu does the same for one popup of the menu bar, and BoxIcon names a message box's icon for
 * its caller to print. ShowClipboardChange alone keeps state between calls, so its first call only
 * sets the starting point.
 */
#include "frontends/windows_script/shown_windows.h"

#include "frontends/script/transcript_lines.h"
#include "frontends/windows_script/script_driver.h"

#include <commctrl.h>

namespace frontends::windows_script {

// The buffer has room for the terminator, which the second resize cuts off again. The length asked
// for first may be larger than the text, so the count actually copied decides. A null window gives
// an empty string.
std::string TextOf(HWND window) {
  int n = GetWindowTextLengthA(window);
  std::string text(static_cast<std::size_t>(n) + 1, '\0');
  n = GetWindowTextA(window, text.data(), n + 1);
  text.resize(static_cast<std::size_t>(n));
  return text;
}

namespace {

std::string Utf8TextOf(HWND window) {
  int n = GetWindowTextLengthW(window);
  std::wstring wide(static_cast<std::size_t>(n) + 1, L'\0');
  n = GetWindowTextW(window, wide.data(), n + 1);
  if (n <= 0) return "";
  // The first conversion only measures: one wide character may need several bytes, as "é" takes
  // two. Passing n rather than -1 keeps the terminator out of both the size and the result.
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

// The system's icon an icon control shows, by the name the transcript gives it.
const char* IconName(HICON icon) {
  if (icon == nullptr) return "none";
  // System icons are shared, so loading one again gives the same handle and comparing handles is
  // enough.
  if (icon == LoadIconA(nullptr, IDI_WARNING)) return "warning";
  if (icon == LoadIconA(nullptr, IDI_INFORMATION)) return "information";
  return "none";
}

// The static control's type is a number in the masked bits, not a set of flags. SS_ICON is 3, so a
// plain bit test would also match SS_CENTER (1) and SS_RIGHT (2).
bool IsIcon(HWND c) { return IsClass(c, "Static") && (GetWindowLongA(c, GWL_STYLE) & SS_TYPEMASK) == SS_ICON; }

DWORD ClipboardSeen = 0;
bool ClipboardLooked = false;

}  // namespace

// Window class names ignore case, so the comparison does too.
bool IsClass(HWND window, const char* name) { return lstrcmpiA(ClassOf(window).c_str(), name) == 0; }
bool IsList(HWND c) { return IsClass(c, "ListBox"); }
bool IsEdit(HWND c) { return IsClass(c, "Edit"); }

// An index the list does not have gives an empty string.
std::string ItemText(HWND list, int i) {
  LRESULT n = SendMessageA(list, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0);
  if (n == LB_ERR) return "";
  std::string text(static_cast<std::size_t>(n) + 1, '\0');
  SendMessageA(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<std::size_t>(n));
  return text;
}

void ShowDialog(HWND window, int dialogId) {
  Print("window " + std::to_string(dialogId) + ' ' + Quote(TextOf(window)));
  // The controls in template order, which is the order the dialog made them in.
  for (HWND c = GetWindow(window, GW_CHILD); c != nullptr; c = GetWindow(c, GW_HWNDNEXT)) {
    int id = GetDlgCtrlID(c);
    // Both values mark a control without an id of its own: -1 in full width, or the same cut to 16
    // bits.
    if (id == -1 || id == 0xFFFF) continue;
    // The narrower tests come before the wider ones: a multiline edit box before any edit box, and
    // an icon before any static control. In another order they would print as plain text.
    if (IsList(c)) {
      std::string line = "list " + std::to_string(id);
      int count = static_cast<int>(SendMessageA(c, LB_GETCOUNT, 0, 0));
      for (int i = 0; i < count; ++i) {
        line += ' ' + Quote(ItemText(c, i));
        // LB_GETSEL returns a negative number on error, so only a positive result marks the item.
        if (SendMessageA(c, LB_GETSEL, static_cast<WPARAM>(i), 0) > 0) line += '*';
      }
      Print(line);
    } else if (IsEdit(c) && (GetWindowLongA(c, GWL_STYLE) & ES_MULTILINE)) {
      // Preview's box: its text is the data's, which the program gives as the characters of UTF-8
      // when the data are UTF-8, so it is read as characters and written in UTF-8, as the Linux
      // transcript has such text. It keeps its lines ending in CR LF; each is one line end here.
      Print("text " + std::to_string(id) + ' ' + Quote(script::WithoutCarriageReturns(Utf8TextOf(c))));
    } else if (IsIcon(c)) {
      Print("icon " + std::to_string(id) + ' ' +
            IconName(reinterpret_cast<HICON>(SendMessageA(c, STM_GETICON, 0, 0))));
    } else if (IsClass(c, "Static") || IsEdit(c)) {
      Print("text " + std::to_string(id) + ' ' + Quote(TextOf(c)));
    } else if (IsClass(c, PROGRESS_CLASSA)) {
      // With FALSE, PBM_GETRANGE returns the upper limit of the range.
      Print("progress " + std::to_string(id) + ' ' + std::to_string(SendMessageA(c, PBM_GETPOS, 0, 0)) + ' ' +
            std::to_string(SendMessageA(c, PBM_GETRANGE, FALSE, 0)));
    }
  }
}

void ShowMenu(HWND dialog, int position) {
  HMENU popup = GetSubMenu(GetMenu(dialog), position);
  // A window without a menu bar, a position outside it and an entry that opens no popup all end
  // here; Fail does not return.
  if (popup == nullptr) Fail("no menu " + std::to_string(position) + " in the window in front");
  char text[512] = "";
  GetMenuStringA(GetMenu(dialog), static_cast<UINT>(position), text, sizeof text, MF_BYPOSITION);
  std::string line = "menu " + Quote(text);
  for (int i = 0, n = GetMenuItemCount(popup); i < n; ++i) {
    const UINT state = GetMenuState(popup, static_cast<UINT>(i), MF_BYPOSITION);
    if (state & MF_SEPARATOR) {
      line += " -";
      continue;
    }
    // Cleared for each item, so that a failed read cannot repeat the text of the one before.
    text[0] = '\0';
    GetMenuStringA(popup, static_cast<UINT>(i), text, sizeof text, MF_BYPOSITION);
    const std::string item = text;
    const std::size_t tab = item.find('\t');
    // An item 5 with the text "Open", a tab and "Ctrl+O" adds 5, then "Open" and "Ctrl+O" as
    // separate words. Without a tab, find gives npos and substr takes the whole text.
    line += ' ' + std::to_string(GetMenuItemID(popup, i)) + ' ' + Quote(item.substr(0, tab));
    if (tab != std::string::npos) line += ' ' + Quote(item.substr(tab + 1));
  }
  Print(line);
}

// An icon control showing none of the three icons is passed over and the search goes on.
const char* BoxIcon(HWND box) {
  // The box shows the system's shared icon for its kind.
  for (HWND c = GetWindow(box, GW_CHILD); c != nullptr; c = GetWindow(c, GW_HWNDNEXT)) {
    if (!IsIcon(c)) continue;
    auto icon = reinterpret_cast<HICON>(SendMessageA(c, STM_GETICON, 0, 0));
    if (icon == LoadIconA(nullptr, IDI_HAND)) return "error";
    if (icon == LoadIconA(nullptr, IDI_EXCLAMATION)) return "warning";
    if (icon == LoadIconA(nullptr, IDI_ASTERISK)) return "information";
  }
  return "none";
}

// The sequence number changes with the clipboard's contents, so an equal number means there is
// nothing to tell. The first call prints nothing, whatever the clipboard holds.
void ShowClipboardChange() {
  const DWORD now = GetClipboardSequenceNumber();
  const bool first = !ClipboardLooked;
  ClipboardLooked = true;
  if (now == ClipboardSeen && !first) return;
  ClipboardSeen = now;
  if (first || !OpenClipboard(nullptr)) return;
  std::string text;
  // The handle still belongs to the clipboard: its bytes are copied before CloseClipboard and it
  // is not freed here. A clipboard with no text on it still gives a line, with an empty text.
  if (HANDLE data = GetClipboardData(CF_TEXT)) {
    if (const char* bytes = static_cast<const char*>(GlobalLock(data))) {
      text = bytes;
      GlobalUnlock(data);
    }
  }
  CloseClipboard();
  Print(script::ClipboardLine(text));
}

}  // namespace frontends::windows_script
