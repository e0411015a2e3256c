// What the main window offers the rest of the program: the instance, the shared dialog buffer,
// the title, the status line and the directory selection.
#pragma once

#include <string>
#include <string_view>

#include "platform/commdlg.h"
#include "platform/win.h"

extern HINSTANCE Instance;
// The command-line tail as the program received it.
extern std::string CommandLinePath;
// How the modal dialogs hand back a chosen folder or directory: at most 255 characters.
extern std::string SharedDialogText;

constexpr char kProgramTitle[] = "Parcelscope";
constexpr char kWorkingTitle[] = "Working...";

INT_PTR MainDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void OpenArchive(HWND window);
void UpdateStatusLine(HWND window);
// The text of a single-selection list's selected item, or the empty text when none is selected.
std::string SelectedItemText(HWND list);
// The directory selected in the main window as the Catalogue names it: empty for "<root>" and
// when nothing is selected.
std::string GetSelectedDirectory(HWND window);
void SelectDirectory(HWND window, std::string_view directory);
// File > Close: both lists emptied, no archive open, the program's own title.
void CloseArchive(HWND window);
// Reads the archive in use again after a command changed it, selecting the directory that was
// selected before when asked to.
void ReloadArchive(HWND window, bool reselectDirectory);
// "Parcelscope - NAME" for an open archive, cut to 255 characters.
void SetArchiveTitle(HWND window, std::string_view fileTitle);
// The file's name and extension, without its folder.
std::string FileTitleOf(std::string_view path);

// The Open and Save dialogs' record as the program fills it for GOB files: both filters, the
// owner, the instance, the title, the flags and "gob" as the default extension; the caller's
// buffers receive the path and the file's name.
OPENFILENAMEA GobFileDialog(HWND owner, LPCSTR title, DWORD flags, DWORD filterIndex, char* file,
                            DWORD fileSize, char* fileTitle, DWORD fileTitleSize);

// A message box captioned "Error" with the error icon, as nearly every failure is reported.
void ShowError(HWND owner, const std::string& text);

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
