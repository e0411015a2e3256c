// What the main window offers every command: the error box, the busy title, the selections of its
// lists, the status line, the title and the reload of the archive in use.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/commdlg.h"
#include "platform/win.h"
#include "program/archive_view.h"
#include "program/state.h"
#include "program/window_texts.h"

void UpdateStatusLine(HWND window);
// The text of a single-selection list's selected item, or the empty text when none is selected.
std::string SelectedItemText(HWND list);
// The texts of the selected items of a list that allows several, in list order.
std::vector<std::string> SelectedItemTexts(HWND list);
// The texts of the files selected in the main window, as SelectedItemTexts gives them; false, after
// "Out of memory!", when they do not fit in memory.
bool SelectedFileNames(HWND window, std::vector<std::string>& names);
// The directory selected in the main window as the Catalogue names it: empty for "<root>" and
// when nothing is selected.
std::string GetSelectedDirectory(HWND window);
void SelectDirectory(HWND window, std::string_view directory);
// File > Close: both lists emptied, no archive open, the program's own title.
void CloseArchive(HWND window);
// After a load that failed: no archive open, the program's own title and an empty status line; the
// lists hold what the load left in them.
void ShowNoArchive(HWND window);
// Opens the archive at path as Open does once a file is chosen: it becomes the archive in use, is
// loaded, titled with fileTitle and goes to the top of the recent files. A load that fails leaves
// no archive open (ShowNoArchive). True when it is open.
bool OpenArchiveFile(HWND window, const std::string& path, std::string_view fileTitle);
// Reads the archive in use again after a command changed it, selecting the directory that was
// selected before when asked to.
void ReloadArchive(HWND window, bool reselectDirectory);
// "Parcelscope - NAME" for an open archive, cut to 255 characters.
void SetArchiveTitle(HWND window, std::string_view fileTitle);

// The Open and Save dialogs' record as the program fills it for GOB files: both filters, the
// owner, the instance, the title, the flags and "gob" as the default extension; the caller's
// buffers receive the path and the file's name.
OPENFILENAMEA GobFileDialog(HWND owner, LPCSTR title, DWORD flags, DWORD filterIndex, char* file, DWORD fileSize,
                            char* fileTitle, DWORD fileTitleSize);

// A dialog of text to read (the manual, Check's problems) opens at the text's start with nothing
// selected, and the focus on its OK button so that Enter closes it.
void ShowTextFromStart(HWND dialog, HWND text);

// The window's title, saved while a long operation shows "Working..." and put back on every path.
class BusyTitle {
 public:
  explicit BusyTitle(HWND window);
  ~BusyTitle() { Restore(); }
  BusyTitle(const BusyTitle&) = delete;
  BusyTitle& operator=(const BusyTitle&) = delete;
  void Restore();

 private:
  HWND window_;
  std::string saved_;
  bool restored_ = false;
};
