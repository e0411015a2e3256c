// The archives opened last, newest first, in the File menu with Ctrl+1 to Ctrl+4. They are the
// user's, kept in the registry under HKEY_CURRENT_USER (on Linux, where the front end keeps the
// user's settings), and read again before each change, so two running Parcelscopes do not undo
// each other's list.
#pragma once

#include <string>
#include <vector>

#include "platform/win.h"

std::vector<std::string> ReadRecentFiles();
// path goes to the top of the list, which keeps the newest four; the File menu shows the list.
void RememberRecentFile(HWND window, const std::string& path);
// path leaves the list and the menu.
void ForgetRecentFile(HWND window, const std::string& path);
// The File menu shows the list as it is kept now.
void ShowRecentFiles(HWND window);
