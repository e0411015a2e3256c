// The watch of the files handed to another program, on Windows: the dialog's own message loop
// runs a timer, and each tick looks at every watched file; one whose state changed since the last
// look is told to its window. A tick a second is prompt for a person who just saved, and costs a
// few calls of the file system while files are open elsewhere, none otherwise.
#include "platform/file_watch.h"

#include <map>

#include "files/replace.h"

namespace {

struct Watched {
  HWND window;
  files::FileState last;
};

std::map<std::string, Watched>& Watches() {
  static std::map<std::string, Watched> watches;
  return watches;
}

UINT_PTR Timer = 0;
bool Telling = false;

void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
  // The window's question runs a message loop of its own, in which this timer ticks again.
  if (Telling) return;
  Telling = true;
  std::map<std::string, Watched>& watches = Watches();
  for (auto it = watches.begin(); it != watches.end();) {
    const std::string path = it->first;
    const files::FileState now = files::StateOfPath(path);
    if (now == it->second.last) {
      ++it;
      continue;
    }
    it->second.last = now;
    const HWND window = it->second.window;
    SendMessageA(window, WM_WATCHEDFILECHANGED, 0, reinterpret_cast<LPARAM>(path.c_str()));
    // The window may have stopped watching it, or others, meanwhile.
    it = watches.upper_bound(path);
  }
  Telling = false;
}

}  // namespace

namespace platform {

void WatchFile(HWND window, const std::string& path) {
  Watches()[path] = Watched{window, files::StateOfPath(path)};
  if (Timer == 0) Timer = SetTimer(nullptr, 0, 1000, Tick);
}

void StopWatchingFile(const std::string& path) {
  Watches().erase(path);
  if (Watches().empty() && Timer != 0) {
    KillTimer(nullptr, Timer);
    Timer = 0;
  }
}

}  // namespace platform
