// The archive in use as the main window shows it: loaded into the Catalogue and listed in the two
// lists. Below the shell, which reloads it after every command; it needs of the shell's texts only
// what window_texts.h holds.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/win.h"

// Loads the archive at path into the Catalogue and fills the main window's two lists; 1 on
// success, 0 after a message box.
int LoadArchive(HWND window, const std::string& path);
// Adds "<root>" and every directory of the Catalogue to a list, each spelt as its first entry in
// index order spells it.
void ListDirectories(HWND list);
// Refills the file list with the names of one directory.
void ShowDirectoryFiles(HWND window, std::string_view label);
// Adds entry i's file name to the file list, with the entry kept as the item's data so the status
// line can add up a selection without looking each name up.
void AddFileItem(HWND files, std::int32_t i);
