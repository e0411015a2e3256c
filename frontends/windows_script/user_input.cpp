#include "frontends/windows_script/user_input.h"

#include <cctype>
#include <cstring>

#include <shlobj.h>

#include "frontends/script/script_reader.h"

namespace script {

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

bool ParseKey(const std::string& word, Key& key) {
  key = Key{};
  std::string rest = word;
  for (;;) {
    if (rest.rfind("ctrl+", 0) == 0) {
      key.control = true;
      rest.erase(0, 5);
    } else if (rest.rfind("alt+", 0) == 0) {
      key.alt = true;
      rest.erase(0, 4);
    } else if (rest.rfind("shift+", 0) == 0) {
      key.shift = true;
      rest.erase(0, 6);
    } else {
      break;
    }
  }
  if (rest.size() == 1 && std::isalnum(static_cast<unsigned char>(rest[0]))) {
    // The virtual key of a letter is its capital, of a digit the digit.
    key.virtualKey = static_cast<UINT>(std::toupper(static_cast<unsigned char>(rest[0])));
  } else if (rest == "delete") {
    key.virtualKey = VK_DELETE;
  } else if (rest == "enter") {
    key.virtualKey = VK_RETURN;
  } else if (rest == "escape") {
    key.virtualKey = VK_ESCAPE;
  } else if (rest.size() >= 2 && rest[0] == 'f') {
    long n = 0;
    if (platform::ParseNumber(rest.substr(1), n) && n >= 1 && n <= 12)
      key.virtualKey = VK_F1 + static_cast<UINT>(n - 1);
  }
  return key.virtualKey != 0;
}

void PressKey(HWND dialog, const Key& key) {
  HWND focus = GetFocus();
  if (focus == nullptr || (focus != dialog && !IsChild(dialog, focus))) focus = dialog;
  ReleaseKeys();
  // The modifiers as the keyboard leaves them while held: in the thread's key state, which
  // TranslateAccelerator and the controls ask through GetKeyState. A posted message changes no key
  // state, so it is set here and let go once the program has taken the key.
  if (key.control || key.alt || key.shift) {
    SetModifiers(key.control, key.alt, key.shift);
    Held = true;
  }
  // lParam as the keyboard fills it: a repeat count of 1, the scan code, the extended-key bit, the
  // context bit while Alt is held, and for the release the previous-state and transition bits.
  const UINT scan = MapVirtualKeyA(key.virtualKey, MAPVK_VK_TO_VSC);
  LPARAM down = 1 | static_cast<LPARAM>((scan & 0xFF) << 16);
  if (IsExtended(key.virtualKey)) down |= 1 << 24;
  if (key.alt) down |= 1 << 29;
  const LPARAM up = down | (1 << 30) | static_cast<LPARAM>(1u << 31);
  // With Alt held (and Ctrl not), Windows reports the key as a system key.
  const bool system = key.alt && !key.control;
  PostMessageA(focus, system ? WM_SYSKEYDOWN : WM_KEYDOWN, key.virtualKey, down);
  PostMessageA(focus, system ? WM_SYSKEYUP : WM_KEYUP, key.virtualKey, up);
}

void ReleaseKeys() {
  if (!Held) return;
  SetModifiers(false, false, false);
  Held = false;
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

}  // namespace script
