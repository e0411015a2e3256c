#include "frontends/windows_script/boxes_and_popups.h"

#include <cstdlib>
#include <vector>

#include "frontends/script/transcript_lines.h"
#include "frontends/windows_script/script_driver.h"
#include "frontends/windows_script/shown_windows.h"
#include "frontends/windows_script/user_input.h"
#include "frontends/windows_script/watched_dialogs.h"

namespace frontends::windows_script {

namespace {

// Marks kept on the box itself, so they go with it and a later box that gets the same handle
// starts without them.
constexpr char kShown[] = "Parcelscope.Shown";
constexpr char kAnswered[] = "Parcelscope.Answered";

BOOL CALLBACK FindBox(HWND window, LPARAM out) {
  if (IsWindowVisible(window) && IsClass(window, "#32770") && FindDialog(window) == nullptr) {
    *reinterpret_cast<HWND*>(out) = window;
    return FALSE;
  }
  return TRUE;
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
// (none, when the menu has just opened) to it, then Enter.
void PickItem(HWND owner, HMENU menu, int id) {
  std::vector<int> items;  // positions the arrows stop at: every item but the separators
  int target = -1, lit = -1;
  for (int i = 0, n = GetMenuItemCount(menu); i < n; ++i) {
    const UINT state = GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION);
    if (state & MF_SEPARATOR) continue;
    if (state & MF_HILITE) lit = static_cast<int>(items.size());
    if (id != 0 && static_cast<int>(GetMenuItemID(menu, i)) == id) target = static_cast<int>(items.size());
    items.push_back(i);
  }
  if (target < 0) return;
  const UINT arrow = target > lit ? VK_DOWN : VK_UP;
  for (int steps = lit < 0 ? target + 1 : std::abs(target - lit); steps > 0; --steps) PressKey(owner, arrow);
  PressKey(owner, VK_RETURN);
}

}  // namespace

HWND FrontBox() {
  HWND found = nullptr;
  EnumThreadWindows(GetCurrentThreadId(), FindBox, reinterpret_cast<LPARAM>(&found));
  return found;
}

bool BoxAnswered(HWND box) { return GetPropA(box, kAnswered) != nullptr; }

void HandleBox(HWND box) {
  const bool yesNo = GetDlgItem(box, IDYES) != nullptr && GetDlgItem(box, IDNO) != nullptr;
  if (GetPropA(box, kShown) == nullptr) {
    SetPropA(box, kShown, box);
    Print(script::BoxLine(TextOf(box), BoxIcon(box), yesNo, TextOf(GetDlgItem(box, 0xFFFF))));
  }
  if (!yesNo) return Answer(box, IDOK);
  Answer(box, script::ReadAnswer(Lines()) ? IDYES : IDNO);
}

void HandlePopup() {
  if (ThePopup.answered || !MenuWindowShown()) return;  // not yet drawn, or closing
  OpenDialog* owner = FrontDialog();
  if (owner == nullptr) return;  // only the program's dialogs open popup menus
  std::vector<int> ids;
  for (int i = 0, n = GetMenuItemCount(ThePopup.menu); i < n; ++i) {
    const UINT id = GetMenuItemID(ThePopup.menu, i);
    if (id != 0 && id != static_cast<UINT>(-1)) ids.push_back(static_cast<int>(id));
  }
  if (!ThePopup.shown) {
    ThePopup.shown = true;
    Print(script::PopupLine(ids));
  }
  const int picked = script::ReadPopupChoice(Lines(), ids);
  if (picked == 0) {
    PressKey(owner->window, VK_ESCAPE);
  } else {
    PickItem(owner->window, ThePopup.menu, picked);
  }
  ThePopup.answered = true;
}

}  // namespace frontends::windows_script
