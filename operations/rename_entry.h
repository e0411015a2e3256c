// Rename and move: one entry's stored name is overwritten in place in the archive file. The name
// carries the directory, so a new directory part moves the file.
#pragma once

#include <string>
#include <string_view>

#include "archive/names.h"
#include "platform/win.h"

// The Rename dialog's second buffer: the file's current name on the way in, the name as typed on
// the way out. At most 255 characters.
extern std::string RenameFileName;

INT_PTR RenameDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Gives the entry oldDirectory\oldName (oldDirectory empty for the top level) the stored name
// composed from newDirectory and newName, then reloads the archive and reselects the directory.
// False when the archive had changed since it was loaded (it has been loaded again).
bool RenameEntry(HWND window, const std::string& oldDirectory, const std::string& oldName,
                 const std::string& newDirectory, const std::string& newName);

// What Rename does with no file selected: the directory's name in a box of its own.
void ShowDirectoryRename(HWND window, const std::string& directory);
