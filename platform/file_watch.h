// Files another program works on: opened with the system's program for their type, and watched,
// so that the window hears when that program has written one.
#pragma once

#include <string>

#include "platform/win.h"

// The program's own message to the window that watches a file another program changed, replaced or
// removed: lParam is the path (a NUL-terminated string, valid while the message is handled).
constexpr UINT WM_WATCHEDFILECHANGED = 0x8000 + 0x51;  // WM_APP + 0x51

namespace platform {

// Watches path for the window, until StopWatchingFile. A change is told as WM_WATCHEDFILECHANGED,
// perhaps more than once for one save, and perhaps for a save that changed nothing: the window looks
// at the file itself.
void WatchFile(HWND window, const std::string& path);
void StopWatchingFile(const std::string& path);

}  // namespace platform
