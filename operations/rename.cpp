// Rename and move: dialog 108 asks for each selected file's new directory and name, and the
// entry's 128-byte name field is patched in the archive file. No data moves and the file keeps
// its size, so no temporary file is needed.
#include "operations/rename.h"

#include <new>
#include <vector>

#include "archive/archive_file.h"
#include "archive/format.h"
#include "operations/operations.h"
#include "program/archive_access.h"
#include "program/shell.h"
#include "resources/resources.h"

std::string RenameFileName;

namespace {

void AcceptRename(HWND dialog) {
  char text[256] = "";
  GetDlgItemTextA(dialog, IDC_NAME_EDIT, text, sizeof text);
  const std::string directory = SelectedItemText(GetDlgItem(dialog, IDC_DIRECTORIES));
  // An empty name would leave an entry without a file name, and a stored name past 127 characters
  // fits no name field with its terminating zero; both are refused like any other bad name.
  if (!IsValidFileName(text) || text[0] == '\0' ||
      ComposeRenamedName(directory, text).size() > kMaxNewNameLength) {
    ShowError(dialog, "Invalid filename");
    SetFocus(GetDlgItem(dialog, IDC_NAME_EDIT));
    return;
  }
  RenameFileName = text;
  SharedDialogText = directory;
  EndDialog(dialog, 1);
}

}  // namespace

INT_PTR RenameDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG: {
      HWND list = GetDlgItem(dialog, IDC_DIRECTORIES);
      ListDirectories(list);
      // A file of the top level comes with the empty text, and then nothing is selected.
      if (!SharedDialogText.empty() && SharedDialogText.size() <= kMaxPath) {
        LRESULT found = SendMessageA(list, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                     reinterpret_cast<LPARAM>(SharedDialogText.c_str()));
        if (found != LB_ERR) SendMessageA(list, LB_SETCURSEL, static_cast<WPARAM>(found), 0);
      }
      SetDlgItemTextA(dialog, IDC_NAME_EDIT, RenameFileName.c_str());
      return TRUE;
    }
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDOK:
          AcceptRename(dialog);
          break;
        case IDCANCEL:
          EndDialog(dialog, 0);
          break;
        default:
          break;
      }
      return FALSE;
    default:
      return FALSE;
  }
}

bool RenameEntry(HWND window, const std::string& oldDirectory, const std::string& oldName,
                 const std::string& newDirectory, const std::string& newName) {
  const std::string stored = ComposeRenamedName(newDirectory, newName);
  char field[kNameSize];
  if (!MakeStoredName(stored, field)) {
    ShowError(window, "Invalid filename");
    return true;
  }
  // Held until the reload has read the patched name.
  ArchiveWriteAccess access;
  if (!access.Begin(window)) return false;
  // The whole stored name is looked up, so a directory that already ends in a backslash is
  // checked under the name it will really get.
  if (FindEntry("", stored) != -1) {
    ShowError(window, "Unable to rename the file " + oldName + " to " + newName + ". The file already exists");
    return true;
  }
  switch (PatchStoredName(CurrentArchivePath, FindEntry(oldDirectory, oldName), field)) {
    case PatchResult::Patched: break;
    case PatchResult::CannotOpen: ShowError(window, "Unable to open original GOB file"); return true;
    case PatchResult::NotFound: ShowError(window, "Unable to find file. (Internal Error)"); return true;
    case PatchResult::Corrupt: ShowError(window, "I think the gob file is corrupt"); return true;
    case PatchResult::WriteFailed: ShowError(window, "Unable to rename the file '" + oldName + "'"); break;
  }

  ReloadArchive(window, true);
  return true;
}

void ShowDirectoryRename(HWND window, const std::string& directory) {
  MessageBoxA(window, directory.c_str(), "Rename", MB_OK);
}

void RenameSelected(HWND window) {
  HWND directories = GetDlgItem(window, IDC_DIRECTORIES);
  if (SendMessageA(directories, LB_GETCURSEL, 0, 0) == LB_ERR) {
    ShowError(window, "You have not selected a directory");
    return;
  }
  const std::string directory = GetSelectedDirectory(window);
  // Every rename reloads the lists, so the names are all read before the first dialog: each
  // dialog then offers a file the user selected, whatever the earlier renames did to the list.
  std::vector<std::string> names;
  try {
    names = SelectedItemTexts(GetDlgItem(window, IDC_FILES));
  } catch (const std::bad_alloc&) {
    ShowError(window, "Out of memory!");
    return;
  }
  if (names.empty()) {
    ShowDirectoryRename(window, directory);
    return;
  }

  for (const std::string& name : names) {
    SharedDialogText = directory;
    RenameFileName = name;
    if (DialogBoxParamA(Instance, MAKEINTRESOURCEA(IDD_RENAME), window, RenameDialogProc, 0) != 1) continue;
    const std::string newDirectory = SharedDialogText;
    const std::string newName = RenameFileName;
    // A changed archive was loaded again: the names read before are no longer what the lists show.
    if (!RenameEntry(window, directory, name, newDirectory, newName)) return;
  }
}
