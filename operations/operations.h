// The archive commands of the main window, one area each.
#pragma once

#include "platform/win.h"

// Extraction: the selected files, or every file of the selected directory, into a chosen folder.
void ExportSelected(HWND window);
void ExportDirectory(HWND window);
// File > New.
void NewArchive(HWND window);
// Import of files from disk into a directory of the archive.
void ImportFiles(HWND window);
// Deletion of the selected files, or of the whole selected directory.
void DeleteSelected(HWND window);
// Rename or move of the selected files.
void RenameSelected(HWND window);
