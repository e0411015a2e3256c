// The entry point and the main window: its dispatch, Open, Close, About and the title.
#include "app/main_window.h"

#include <cstring>
#include <string>

#include "operations/operations.h"
#include "platform/commdlg.h"
#include "platform/runtime.h"
#include "program/shell.h"
#include "resources/resources.h"

namespace {

constexpr char kAboutText[] =
    "Parcelscope 1.0\nWritten by the Parcelscope developers\nDecember 21, 2026";

void OpenStartupArchive(HWND window) {
  // The dialogs move the current directory, and every operation reopens the archive by its path:
  // a relative path is therefore fixed against the directory the program started in.
  std::string path = CommandLinePath;
  if (path.size() <= kMaxPath) path = platform::AbsolutePath(path);
  if (path.size() > kMaxPath) {
    ShowError(window, "Unable to open the file '" + CommandLinePath + "'");
    ArchiveOpen = 0;
    SetWindowTextA(window, kProgramTitle);
    return;
  }
  CurrentArchivePath = path;
  if (LoadArchive(window, CurrentArchivePath)) {
    ArchiveOpen = 1;
    SetArchiveTitle(window, FileTitleOf(CurrentArchivePath));
  } else {
    ArchiveOpen = 0;
    SetWindowTextA(window, kProgramTitle);
  }
}

void DirectorySelectionChanged(HWND window, HWND list) {
  LRESULT selected = SendMessageA(list, LB_GETCURSEL, 0, 0);
  char directory[256] = "";
  if (selected != LB_ERR) {
    SendMessageA(list, LB_GETTEXT, static_cast<WPARAM>(selected), reinterpret_cast<LPARAM>(directory));
  }
  ShowDirectoryFiles(window, directory);
  UpdateStatusLine(window);
}

}  // namespace

void OpenArchive(HWND window) {
  char fileTitle[256] = {};
  // Room for any path the system can name, so that a path too long for the program is refused
  // with a message instead of vanishing like a cancelled dialog.
  char file[4096] = {};
  OPENFILENAMEA ofn = GobFileDialog(window, "Open GOB File", OFN_FILEMUSTEXIST | OFN_HIDEREADONLY, 1,
                                    file, sizeof file, fileTitle, sizeof fileTitle);
  if (!GetOpenFileNameA(&ofn)) return;

  bool loaded = false;
  if (std::strlen(file) > kMaxPath) {
    ShowError(window, std::string("Unable to open the file '") + file + "'");
  } else {
    CurrentArchivePath = file;
    loaded = LoadArchive(window, CurrentArchivePath) != 0;
  }
  if (loaded) {
    SetArchiveTitle(window, fileTitle);
    ArchiveOpen = 1;
  } else {
    SetWindowTextA(window, kProgramTitle);
    ArchiveOpen = 0;
  }
  UpdateStatusLine(window);
}

INT_PTR MainDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    if (!CommandLinePath.empty()) OpenStartupArchive(window);
    UpdateStatusLine(window);
    return TRUE;
  }
  if (message != WM_COMMAND) return FALSE;

  const int id = LOWORD(wParam);
  const WORD code = HIWORD(wParam);
  switch (id) {
    case IDOK:
    case IDCANCEL:
    case IDM_FILE_EXIT:
      EndDialog(window, 0);
      return FALSE;
    case IDM_FILE_NEW:
      NewArchive(window);
      return FALSE;
    case IDM_FILE_OPEN:
      OpenArchive(window);
      return FALSE;
    case IDM_HELP_ABOUT:
      MessageBoxA(window, kAboutText, "About Parcelscope", MB_OK);
      return FALSE;
    default:
      break;
  }
  // Everything below works on the open archive and is dropped, silently, while none is open.
  if (!ArchiveOpen) return FALSE;
  switch (id) {
    case IDM_FILE_CLOSE:
      CloseArchive(window);
      break;
    case IDC_DIRECTORIES:
      if (code == LBN_SELCHANGE) DirectorySelectionChanged(window, reinterpret_cast<HWND>(lParam));
      break;
    case IDC_FILES:
      if (code == LBN_DBLCLK) {
        ExportSelected(window);
      } else if (code == LBN_SELCHANGE) {
        UpdateStatusLine(window);
      }
      break;
    case IDC_IMPORT:
      ImportFiles(window);
      break;
    case IDC_EXPORT:
      ExportSelected(window);
      break;
    case IDC_EXPORT_ALL:
      ExportDirectory(window);
      break;
    case IDC_DELETE:
      DeleteSelected(window);
      break;
    case IDC_RENAME:
      RenameSelected(window);
      break;
    default:
      break;
  }
  return FALSE;
}

int WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int) {
  Instance = instance;
  CommandLinePath = commandLine ? commandLine : "";
  DialogBoxParamA(Instance, MAKEINTRESOURCEA(IDD_MAIN), nullptr, MainDialogProc, 0);
  return 0;
}
