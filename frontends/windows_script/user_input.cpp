#include "frontends/windows_script/user_input.h"

#include <cstring>

#include <shlobj.h>


namespace frontends::windows_script {

namespace {

bool Held = false;  // modifiers put down by PressKey and not yet let go

void SetModifiers(bool control, bool alt, bool shift) {
  BYTE state[256];
  if (!GetKeyboardState(state)) return;
  auto set = [&](int vk, bool down) { state[vk] = down ? 0x80 : 0; };
  set(VK_CONTROL, control);
  set(VK_LCONTROL, control);
  set(VK_MENU, alt);
  set(VK_LMENU, alt);
  set(VK_SHIFT, shift);
  set(VK_LSHIFT, shift);
  SetKeyboardState(state);
}

bool IsExtended(UINT vk) {
  // Keys of the block between the typing keys and the number pad.
  return vk == VK_DELETE || vk == VK_INSERT || vk == VK_HOME || vk == VK_END || vk == VK_PRIOR || vk == VK_NEXT ||
         vk == VK_LEFT || vk == VK_RIGHT || vk == VK_UP || vk == VK_DOWN;
}

}  // namespace

void PressKey(HWND dialog, UINT virtualKey, int modifiers) {
  const bool control = (modifiers & FCONTROL) != 0, alt = (modifiers & FALT) != 0, shift = (modifiers & FSHIFT) != 0;
  HWND focus = GetFocus();
  if (focus == nullptr || (focus != dialog && !IsChild(dialog, focus))) focus = dialog;
  ReleaseKeys();
  // The modifiers as the keyboard leaves them while held: in the thread's key state, which
  // TranslateAccelerator and the controls ask through GetKeyState. A posted message changes no key
  // state, so it is set here and let go once the program has taken the key.
  if (control || alt || shift) {
    SetModifiers(control, alt, shift);
    Held = true;
  }
  // lParam as the keyboard fills it: a repeat count of 1, the scan code, the extended-key bit, the
  // context bit while Alt is held, and for the release the previous-state and transition bits.
  const UINT scan = MapVirtualKeyA(virtualKey, MAPVK_VK_TO_VSC);
  LPARAM down = 1 | static_cast<LPARAM>((scan & 0xFF) << 16);
  if (IsExtended(virtualKey)) down |= 1 << 24;
  if (alt) down |= 1 << 29;
  const LPARAM up = down | (1 << 30) | static_cast<LPARAM>(1u << 31);
  // With Alt held (and Ctrl not), Windows reports the key as a system key.
  const bool system = alt && !control;
  PostMessageA(focus, system ? WM_SYSKEYDOWN : WM_KEYDOWN, virtualKey, down);
  PostMessageA(focus, system ? WM_SYSKEYUP : WM_KEYUP, virtualKey, up);
}

void ReleaseKeys() {
  if (!Held) return;
  SetModifiers(false, false, false);
  Held = false;
}

void DragMouse(HWND window, POINT from, POINT to) {
  HWND under = ChildWindowFromPointEx(window, from, CWP_SKIPINVISIBLE);
  if (under == nullptr) under = window;
  MapWindowPoints(window, under, &from, 1);
  MapWindowPoints(window, under, &to, 1);
  // The pointer where the messages say it is, so that a move the system makes of its own (a window
  // that takes the capture hears where the pointer is) says the same.
  POINT screen = to;
  ClientToScreen(under, &screen);
  SetCursorPos(screen.x, screen.y);
  auto at = [](POINT p) { return MAKELPARAM(static_cast<WORD>(p.x), static_cast<WORD>(p.y)); };
  PostMessageA(under, WM_LBUTTONDOWN, MK_LBUTTON, at(from));
  PostMessageA(under, WM_MOUSEMOVE, MK_LBUTTON, at(to));
  PostMessageA(under, WM_LBUTTONUP, 0, at(to));
}

bool DropFiles(HWND window, POINT point, const std::vector<std::string>& paths) {
  // The paths one after another, each ending in a zero, and one zero more after the last.
  std::size_t size = sizeof(DROPFILES) + 1;
  for (const std::string& p : paths) size += p.size() + 1;
  // Movable and shareable memory, as the shell's own drops are: the window frees it with
  // DragFinish, which gives it back with GlobalFree.
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
  if (memory == nullptr) return false;
  auto* block = static_cast<char*>(GlobalLock(memory));
  if (block == nullptr) {
    GlobalFree(memory);
    return false;
  }
  auto* header = reinterpret_cast<DROPFILES*>(block);
  header->pFiles = sizeof(DROPFILES);
  header->pt = point;
  header->fNC = FALSE;
  header->fWide = FALSE;
  char* at = block + sizeof(DROPFILES);
  for (const std::string& p : paths) {
    std::memcpy(at, p.c_str(), p.size() + 1);
    at += p.size() + 1;
  }
  GlobalUnlock(memory);
  if (!PostMessageA(window, WM_DROPFILES, reinterpret_cast<WPARAM>(memory), 0)) {
    GlobalFree(memory);
    return false;
  }
  return true;
}

}  // namespace frontends::windows_script
