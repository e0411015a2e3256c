// What the window remembers from one run to the next, kept where the recent files are (the user's
// settings under HKEY_CURRENT_USER, which the front end keeps): the main window's place and size,
// whether it was maximised, the splitter between its lists, and the folder each of the Open
// dialog, the Import's Open dialog and the folder chooser was last used in.
#pragma once

#include <string>

#include "platform/win.h"

// The folders the dialogs remember, by name.
constexpr char kOpenFolder[] = "Open";
constexpr char kImportFolder[] = "Import";
constexpr char kChooserFolder[] = "Choose Directory";

// The folder last used in that dialog, or "" when none is kept or it is no folder now.
std::string RememberedFolder(const char* dialog);
// Keeps the folder of path (a file's folder when path names a file chosen in it).
void RememberFolder(const char* dialog, const std::string& path, bool isFile);

// The main window's place as it was left, and the splitter's offset; false when none is kept, or
// what is kept cannot be a window's place.
bool RememberedPlacement(RECT& normal, bool& maximized, int& split);
void RememberPlacement(const RECT& normal, bool maximized, int split);
