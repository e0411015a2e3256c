// Keys before the dialog manager sees them: accelerator tables and the message filters the program
// hooks into the modal loop.
#include <algorithm>
#include <memory>

#include "platform/window.h"
#include "platform/window_state.h"

namespace platform::internal {

int HeldModifiers = 0;
// Newest first. Each Hook is held by pointer because its address serves as the HHOOK, and must not
// change when the vector grows or shifts.
std::vector<std::unique_ptr<Hook>> MessageFilters;

}  // namespace platform::internal

using namespace platform;
using namespace platform::internal;

HACCEL LoadAcceleratorsA(HINSTANCE, LPCSTR tableName) {
  // The handle is the template's own address, which TranslateAcceleratorA casts back, so the table
  // must outlive it.
  const AcceleratorTemplate* table = AcceleratorTemplateOf(TemplateId(tableName));
  return reinterpret_cast<HACCEL>(table);
}

int TranslateAcceleratorA(HWND window, HACCEL table, MSG* message) {
  if (window == nullptr || table == nullptr || message == nullptr) return 0;
  if (message->message != WM_KEYDOWN && message->message != WM_SYSKEYDOWN) return 0;
  const auto* keys = reinterpret_cast<const AcceleratorTemplate*>(table);
  for (const ACCEL& key : keys->keys) {
    if (key.key != message->wParam) continue;
    // The modifiers must match exactly: an entry for Ctrl+S does not fire while Shift is held too.
    // Other bits of fVirt are masked out first.
    if ((key.fVirt & (FCONTROL | FALT | FSHIFT)) != HeldModifiers) continue;
    // The 1 in the high word marks the command as coming from an accelerator; a menu sends 0
    // there.
    if (window->proc) window->proc(window, WM_COMMAND, MAKEWPARAM(key.cmd, 1), 0);
    return 1;
  }
  return 0;
}

HHOOK SetWindowsHookExA(int kind, HOOKPROC proc, HINSTANCE, DWORD) {
  if (kind != WH_MSGFILTER || proc == nullptr) return nullptr;
  MessageFilters.insert(MessageFilters.begin(), std::make_unique<Hook>(Hook{proc}));
  return reinterpret_cast<HHOOK>(MessageFilters.front().get());
}

LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam) {
  for (std::size_t i = 0; i < MessageFilters.size(); ++i) {
    if (reinterpret_cast<HHOOK>(MessageFilters[i].get()) != hook) continue;
    // Passes the call to the filter installed just before this one; the oldest has no successor
    // and yields 0.
    if (i + 1 < MessageFilters.size()) return MessageFilters[i + 1]->proc(code, wParam, lParam);
    return 0;
  }
  return 0;
}

BOOL UnhookWindowsHookEx(HHOOK hook) {
  auto it = std::find_if(MessageFilters.begin(), MessageFilters.end(),
                         [hook](const auto& h) { return reinterpret_cast<HHOOK>(h.get()) == hook; });
  if (it == MessageFilters.end()) return FALSE;
  MessageFilters.erase(it);
  return TRUE;
}

DWORD GetCurrentThreadId() { return 1; }
