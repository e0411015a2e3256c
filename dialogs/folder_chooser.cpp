#include "dialogs/folder_chooser.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/dirlist.h"
#include "platform/runtime.h"
#include "program/remembered.h"
#include "program/shell.h"
#include "resources/resources.h"

namespace {

constexpr UINT kListing = DDL_EXCLUSIVE | DDL_DRIVES | DDL_DIRECTORY;

int ListFolder(HWND dialog, const std::string& path) {
  std::string buffer = path;
  return DlgDirListA(dialog, buffer.data(), IDC_FOLDERS, IDC_FOLDER_PATH, kListing);
}

std::string ShownFolder(HWND dialog) {
  char text[256];
  GetDlgItemTextA(dialog, IDC_FOLDER_PATH, text, sizeof text);
  return text;
}

// The folder the chooser showed last, where it opens when the current directory cannot be told.
std::string LastShownFolder;

// Lists path, or when it is gone (a folder removed since the chooser entered it) the nearest
// folder above it that can be listed. False when none of them can.
bool ListNearest(HWND dialog, std::string path) {
  while (!path.empty()) {
    if (path.size() <= kMaxPath && ListFolder(dialog, path)) return true;
    std::string up = files::ParentFolder(path);
    if (up == path || up == ".") return false;
    path = std::move(up);
  }
  return false;
}

// The chooser opens in the current directory; when that is gone, in the nearest folder above it
// that exists, or else where it was last, or at the top of the disk: never on an empty list under
// the template's placeholder.
void ListStartFolder(HWND dialog) {
  char current[256];
  const bool known = _getcwd(current, sizeof current) != nullptr;
  if ((known && ListNearest(dialog, current)) || ListNearest(dialog, LastShownFolder) || ListFolder(dialog, "/")) {
    return;
  }
  SetDlgItemTextA(dialog, IDC_FOLDER_PATH, "");
}

// The folder above a full path that the label shows, which never holds "." or ".." steps.
std::string ParentOf(const std::string& folder) {
  std::size_t end = folder.find_last_not_of('/');
  if (end == std::string::npos) return "/";
  std::size_t slash = folder.rfind('/', end);
  if (slash == std::string::npos || slash == 0) return "/";
  return folder.substr(0, slash);
}

void EnterSelectedFolder(HWND dialog) {
  char entry[256];
  DlgDirSelectExA(dialog, entry, sizeof entry, IDC_FOLDERS);
  std::string shown = ShownFolder(dialog);
  std::string path = files::JoinPath(shown, entry);
  // A drive ("c:") is entered at its root, not at the folder the drive last had as its own.
  if (std::strlen(entry) == 2 && entry[1] == ':') path = std::string(entry) + "\\";
  if (path.size() > kMaxPath && std::strcmp(entry, "../") == 0) path = ParentOf(shown);
  // A path that does not fit is never cut: cutting it would show some other folder.
  if (path.size() > kMaxPath || !ListFolder(dialog, path)) {
    ShowError(dialog, "Directory not available");
  }
}

void MakeNewFolder(HWND dialog) {
  const std::string shown = ShownFolder(dialog);
  if (DialogBoxParamA(Instance, MAKEINTRESOURCEA(IDD_NEW_DIRECTORY), dialog, NewFolderNameProc, 0) != 1) {
    return;
  }
  const std::string path = files::JoinPath(shown, SharedDialogText);
  SECURITY_ATTRIBUTES attributes{12, nullptr, FALSE};
  if (path.size() > kMaxPath || !CreateDirectoryA(path.c_str(), &attributes)) {
    ShowError(dialog, "Unable to create new directory");
    return;
  }
  ListFolder(dialog, path);
}

}  // namespace

int ChooseDestinationFolder(HWND owner, char output[256]) {
  // The chooser opens on the folder last chosen in it, in this run or an earlier one.
  const std::string lastFolder = RememberedFolder(kChooserFolder);
  if (DialogBoxParamA(Instance, MAKEINTRESOURCEA(IDD_CHOOSE_DIRECTORY), owner, FolderChooserProc,
                      lastFolder.empty() ? 0 : reinterpret_cast<LPARAM>(lastFolder.c_str())) != 1) {
    return 0;
  }
  RememberFolder(kChooserFolder, SharedDialogText, false);
  std::size_t n = std::min(SharedDialogText.size(), kMaxPath);
  std::memcpy(output, SharedDialogText.data(), n);
  output[n] = '\0';
  return 1;
}

INT_PTR FolderChooserProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    // The folder it was opened on, unless that can no longer be listed.
    if (lParam != 0 && ListFolder(dialog, reinterpret_cast<const char*>(lParam))) return 1;
    ListStartFolder(dialog);
    return 1;
  }
  if (message != WM_COMMAND) return 0;
  switch (LOWORD(wParam)) {
    case IDOK:
      // Enter in the folder list with a folder selected means "go in", as a double click does; the
      // OK button, and Enter anywhere else, still choose the folder shown.
      if (GetFocus() == GetDlgItem(dialog, IDC_FOLDERS) &&
          SendDlgItemMessageA(dialog, IDC_FOLDERS, LB_GETCURSEL, 0, 0) != LB_ERR) {
        EnterSelectedFolder(dialog);
        break;
      }
      SharedDialogText = ShownFolder(dialog);
      LastShownFolder = SharedDialogText;
      EndDialog(dialog, 1);
      break;
    case IDCANCEL:
      LastShownFolder = ShownFolder(dialog);
      EndDialog(dialog, 0);
      break;
    case IDC_FOLDERS:
      if (HIWORD(wParam) == LBN_DBLCLK) EnterSelectedFolder(dialog);
      break;
    case IDC_NEW_DIR:
      MakeNewFolder(dialog);
      break;
  }
  return 0;
}

INT_PTR NewFolderNameProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_INITDIALOG) return 1;
  if (message != WM_COMMAND) return 0;
  switch (LOWORD(wParam)) {
    case IDOK: {
      char name[256];
      GetDlgItemTextA(dialog, IDC_NEW_DIR_NAME, name, sizeof name);
      SharedDialogText = name;
      if (SharedDialogText.empty()) {
        ShowError(dialog, "You have not entered a directory name");
      } else {
        EndDialog(dialog, 1);
      }
      break;
    }
    case IDCANCEL:
      EndDialog(dialog, 0);
      break;
  }
  return 0;
}
