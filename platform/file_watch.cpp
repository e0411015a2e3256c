// The stand-in's watch of files and its ShellExecuteA: the front end watches and opens, as the
// system would; the stand-in keeps which window hears of which file.
#include "platform/file_watch.h"

#include <cstdint>
#include <map>

#include "platform/frontend.h"
#include "platform/window.h"

namespace {

std::map<std::string, HWND>& Watchers() {
  static std::map<std::string, HWND> watchers;
  return watchers;
}

}  // namespace

namespace platform {

void WatchFile(HWND window, const std::string& path) {
  Watchers()[path] = window;
  if (FrontEnd* frontEnd = CurrentFrontEnd()) frontEnd->WatchFile(path);
}

void StopWatchingFile(const std::string& path) {
  if (Watchers().erase(path) == 0) return;
  if (FrontEnd* frontEnd = CurrentFrontEnd()) frontEnd->UnwatchFile(path);
}

void DeliverFileChanged(const std::string& path) {
  auto it = Watchers().find(path);
  // The window that watches it hears of it, whichever dialog is in front, as a message posted to
  // it would reach it.
  if (it == Watchers().end()) return;
  SendMessageA(it->second, WM_WATCHEDFILECHANGED, 0, reinterpret_cast<LPARAM>(path.c_str()));
}

}  // namespace platform

HINSTANCE ShellExecuteA(HWND, LPCSTR operation, LPCSTR file, LPCSTR, LPCSTR, int) {
  platform::FrontEnd* frontEnd = platform::CurrentFrontEnd();
  const bool open = operation == nullptr || std::string(operation) == "open";
  // Above 32 is success; 31 is "no program is associated with the file".
  const bool opened = open && file != nullptr && frontEnd != nullptr && frontEnd->OpenWithSystem(file);
  return reinterpret_cast<HINSTANCE>(static_cast<std::intptr_t>(opened ? 42 : 31));
}
