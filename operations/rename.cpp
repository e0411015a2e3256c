// Rename and move: dialog 108 asks for each selected file's new directory and name, and the
// entry's 128-byte name field is patched in the archive file. No data moves and the file keeps
// its size, so no temporary file is needed.
#include "operations/rename.h"

#include <new>
#include <vector>

#include "app/shell.h"
#include "archive/catalogue.h"
#include "archive/format.h"
#include "operations/archive_access.h"
#include "operations/operations.h"
#include "platform/file.h"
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

std::string ComposeRenamedName(std::string_view directory, std::string_view name) {
  std::string stored = IsRootLabel(directory) ? std::string() : std::string(directory);
  if (!stored.empty() && stored.back() != '\\') stored += '\\';
  stored.append(name);
  return stored;
}

int IsValidFileName(std::string_view text) {
  int dots = 0;
  for (char c : text) {
    switch (c) {
      case '"':
      case '*':
      case '/':
      case ':':
      case '<':
      case '>':
      case '?':
      case '|':
        return 0;
      case '.':
        if (++dots == 2) return 0;
        break;
      default:
        break;
    }
  }
  return 1;
}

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
  platform::File archive(CurrentArchivePath, platform::File::Mode::Update);
  if (!archive.IsOpen()) {
    ShowError(window, "Unable to open original GOB file");
    return true;
  }
  const std::int32_t i = FindEntry(oldDirectory, oldName);
  if (i == -1) {
    archive.Close();
    ShowError(window, "Unable to find file. (Internal Error)");
    return true;
  }
  // A field that no longer lies inside the file means the archive changed since it was loaded;
  // writing there would grow the file instead of renaming anything.
  const std::int64_t at = NameFieldOffset(i);
  if (archive.Size() < at + static_cast<std::int64_t>(kNameSize) || !archive.Seek(at)) {
    archive.Close();
    ShowError(window, "I think the gob file is corrupt");
    return true;
  }
  // Only a close that succeeds after a sync says the new name is on the disk.
  bool written = archive.Write(field, sizeof field);
  written = archive.Sync() && written;
  written = archive.Close() && written;
  if (!written) ShowError(window, "Unable to rename the file '" + oldName + "'");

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
  std::string directory = SelectedItemText(directories);
  if (NamesEqual(directory, kRootLabel)) directory.clear();

  HWND files = GetDlgItem(window, IDC_FILES);
  LRESULT count = SendMessageA(files, LB_GETSELCOUNT, 0, 0);
  if (count == 0 || count == LB_ERR) {
    ShowDirectoryRename(window, directory);
    return;
  }
  // Every rename reloads the lists, so the names are all read before the first dialog: each
  // dialog then offers a file the user selected, whatever the earlier renames did to the list.
  std::vector<std::string> names;
  try {
    std::vector<int> selected(static_cast<std::size_t>(count));
    count = SendMessageA(files, LB_GETSELITEMS, static_cast<WPARAM>(count),
                         reinterpret_cast<LPARAM>(selected.data()));
    if (count == LB_ERR) return;
    names.reserve(static_cast<std::size_t>(count));
    char name[256];
    for (LRESULT k = 0; k < count; ++k) {
      if (SendMessageA(files, LB_GETTEXT, static_cast<WPARAM>(selected[static_cast<std::size_t>(k)]),
                       reinterpret_cast<LPARAM>(name)) == LB_ERR) {
        continue;
      }
      names.emplace_back(name);
    }
  } catch (const std::bad_alloc&) {
    ShowError(window, "Out of memory!");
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
