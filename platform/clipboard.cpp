// Memory handed over with GlobalAlloc, and the clipboard the program puts text on: the front end
// hears of the text and puts it where the user's other programs can paste it.
#include <string>
#include <vector>

#include "platform/frontend.h"
#include "platform/window.h"

struct GlobalTag {
  std::vector<char> bytes;
};

namespace {

bool ClipboardOpen = false;
std::string Clipboard;

}  // namespace

namespace platform {
const std::string& ClipboardText() { return Clipboard; }
}  // namespace platform

HGLOBAL GlobalAlloc(UINT, std::size_t bytes) {
  auto* memory = new GlobalTag;
  memory->bytes.assign(bytes, '\0');
  return memory;
}

LPVOID GlobalLock(HGLOBAL memory) { return memory != nullptr ? memory->bytes.data() : nullptr; }

BOOL GlobalUnlock(HGLOBAL memory) { return memory != nullptr; }

HGLOBAL GlobalFree(HGLOBAL memory) {
  delete memory;
  return nullptr;
}

BOOL OpenClipboard(HWND) {
  if (ClipboardOpen) return FALSE;
  ClipboardOpen = true;
  return TRUE;
}

BOOL EmptyClipboard() {
  if (!ClipboardOpen) return FALSE;
  Clipboard.clear();
  return TRUE;
}

HANDLE SetClipboardData(UINT format, HANDLE memory) {
  auto* global = static_cast<HGLOBAL>(memory);
  if (!ClipboardOpen || format != CF_TEXT || global == nullptr) return nullptr;
  const std::vector<char>& bytes = global->bytes;
  std::size_t end = 0;
  while (end < bytes.size() && bytes[end] != '\0') ++end;
  Clipboard.assign(bytes.data(), end);
  GlobalFree(global);
  if (platform::FrontEnd* frontEnd = platform::CurrentFrontEnd()) frontEnd->ClipboardChanged(Clipboard);
  return memory;
}

BOOL CloseClipboard() {
  if (!ClipboardOpen) return FALSE;
  ClipboardOpen = false;
  return TRUE;
}
