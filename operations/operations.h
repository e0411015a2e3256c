// The archive commands of the main window, one area each.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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

// Drop: the paths a drop handle holds (the handle is finished); whether a path names a folder;
// files and folders dropped with an archive open, imported into the target directory (the one they
// were dropped on, or the selected one).
std::vector<std::string> TakeDroppedFiles(HDROP drop);
bool IsFolder(const std::string& path);
void ImportDropped(HWND window, const std::vector<std::string>& paths, const std::string& target);
// Drag out: the selected files of the file list, or the selected directory of the directory list
// with everything below it, written to a folder of the drag's own in the program's folder of
// dragged files, and handed to the list for its drag; the drag's folder removed once the drag has
// ended, and the program's when the program ends.
void PrepareDragOut(HWND window, HWND list);
void FinishDragOut();
void RemoveDraggedFiles();
// View > Preview of the one selected file, and the text it shows for an entry's first bytes.
void PreviewSelected(HWND window);
std::string FormatPreview(const std::vector<char>& bytes, std::int64_t totalLength);
// Edit > Find.
void FindEntries(HWND window);
// File > Check Archive.
void CheckOpenArchive(HWND window);
// Edit > Undo of the newest change this window made to the archive.
void UndoLastChange(HWND window);
// File > Extract Archive...: every entry into a chosen folder, its directories made as folders.
void ExtractArchive(HWND window);
// Archive > Replace...: the one selected file's entry replaced by a file chosen on disk; and the
// same for any entry and file, true once the archive holds the file's bytes in the entry's place.
void ReplaceSelected(HWND window);
bool ReplaceEntryWith(HWND window, std::int32_t index, const std::string& sourcePath);
// Archive > Export Tree...: the selected directory and every directory below it into a chosen
// folder, their folders made as the archive names them.
void ExportTree(HWND window);
// The entries of a directory and of every directory below it ("" or "<root>": all of them).
std::vector<std::int32_t> TreeEntries(const std::string& directory);
// How an extraction into a folder names itself: in the progress window's title ("Extracting"),
// as the caption of its box, and in that box when it was cancelled.
struct ExtractionWords {
  std::string working;
  std::string caption;
  std::string cancelled;
};
// Writes those entries into folder as Extract Archive writes them, with the CLI's extract's checks
// and words; false after the box that says what was not written (or that the archive changed).
bool ExtractEntriesInto(HWND window, const std::string& folder, const std::vector<std::int32_t>& entries,
                        const ExtractionWords& words);
// The words of Export Tree and of a directory dragged out.
ExtractionWords ExportTreeWords();
// Archive > Open With Default Program: the one selected file handed to the system's program for
// its type, and written back when that program changes it.
void OpenWithDefaultProgram(HWND window);
// A copy handed to another program changed on disk: the question whether to write it back.
void EditedCopyChanged(HWND window, const std::string& path);
