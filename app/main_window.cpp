// The entry point and the main window: its dispatch, About, its keys, and Open (from its dialog,
// the recent files, the command line or a file dropped on the window). The places of its controls
// are window_layout's, what its lists do beyond their commands window_lists'.
#include "app/main_window.h"

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "app/window_layout.h"
#include "app/window_lists.h"
#include "dialogs/help.h"
#include "operations/deletion.h"
#include "operations/operations.h"
#include "platform/commdlg.h"
#include "platform/resource.h"
#include "platform/runtime.h"
#include "platform/file_watch.h"
#include "program/edited_copies.h"
#include "program/kept_until_end.h"
#include "program/lock_wait.h"
#include "program/recent_files.h"
#include "program/remembered.h"
#include "program/shell.h"
#include "program/undo_history.h"
#include "resources/resources.h"
#include "resources/templates.h"
#ifdef _WIN32
#include "platform/windows/drop_target.h"
#endif

namespace {

// About's three lines: the program's name with the major and minor number of the product version
// (the version block's, the one every --version gives), the credit, and the release date, which
// the build takes from the release's section of NEWS.
std::string AboutText() {
  std::string version = resources::ProgramVersion().productVersion;
  const std::size_t minor = version.find('.');
  if (minor != std::string::npos) version = version.substr(0, version.find('.', minor + 1));
  return "Parcelscope " + version + "\nWritten by the Parcelscope developers\n" PARCELSCOPE_RELEASE_DATE;
}

// The window's keys. A modal dialog's loop has no place for TranslateAccelerator, so a message
// filter hands it every key of the loop; only the main window's own keys become its commands.
HWND MainWindow = nullptr;
HACCEL MainAccelerators = nullptr;
HHOOK MainKeyFilter = nullptr;

LRESULT CALLBACK MainKeyFilterProc(int code, WPARAM wParam, LPARAM lParam) {
  auto* msg = reinterpret_cast<MSG*>(lParam);
  if (code == MSGF_DIALOGBOX && MainWindow != nullptr && msg != nullptr &&
      (msg->hwnd == MainWindow || IsChild(MainWindow, msg->hwnd)) &&
      TranslateAcceleratorA(MainWindow, MainAccelerators, msg)) {
    return 1;
  }
  return CallNextHookEx(MainKeyFilter, code, wParam, lParam);
}

void InstallKeys(HWND window) {
  if (MainKeyFilter != nullptr) UnhookWindowsHookEx(MainKeyFilter);
  MainWindow = window;
  MainAccelerators = LoadAcceleratorsA(Instance, MAKEINTRESOURCEA(IDA_MAIN));
  MainKeyFilter = SetWindowsHookExA(WH_MSGFILTER, MainKeyFilterProc, nullptr, GetCurrentThreadId());
}

void RemoveKeys() {
  if (MainKeyFilter != nullptr) UnhookWindowsHookEx(MainKeyFilter);
  MainKeyFilter = nullptr;
  MainWindow = nullptr;
}

void OpenStartupArchive(HWND window) {
  // The dialogs move the current directory, and every operation reopens the archive by its path:
  // a relative path is therefore fixed against the directory the program started in.
  std::string path = CommandLinePath;
  if (path.size() <= kMaxPath) path = files::AbsolutePath(path);
  if (path.size() > kMaxPath) {
    ShowError(window, "Unable to open the file '" + CommandLinePath + "'");
    ShowNoArchive(window);
    return;
  }
  OpenArchiveFile(window, path, FileTitleOf(path));
}

}  // namespace

namespace {

// Open's steps once a file is chosen: in the Open dialog, or dropped on the window.
void OpenChosenArchive(HWND window, const char* file, const char* fileTitle) {
  OpenArchiveFile(window, file, fileTitle);
}

void FilesDropped(HWND window, HDROP drop) {
  POINT at{};
  const bool inClient = DragQueryPoint(drop, &at) != FALSE;
  const std::vector<std::string> paths = TakeDroppedFiles(drop);
  const int item = inClient ? DirectoryItemAt(window, at) : -1;
  // The directory the drop lit goes back to how it was before the import looks at the selection.
  EndDropTarget(window);
  if (ArchiveOpen) {
    std::string target = GetSelectedDirectory(window);
    char text[256] = "";
    if (item >= 0 && SendDlgItemMessageA(window, IDC_DIRECTORIES, LB_GETTEXT, static_cast<WPARAM>(item),
                                         reinterpret_cast<LPARAM>(text)) != LB_ERR) {
      target = std::string(archive::WantedDirectory(text));
    }
    ImportDropped(window, paths, target);
    return;
  }
  // Without an archive, one dropped file is the archive to open; anything else means nothing.
  if (paths.size() != 1 || IsFolder(paths.front())) return;
  OpenChosenArchive(window, paths.front().c_str(), FileTitleOf(paths.front()).c_str());
}

// File > 1 to 4: the recent archive of that number. The list is the program's own: one that is no
// longer there is said so and leaves the list, and the archive open now stays open with all its
// undo steps, as if the item had never been chosen.
void OpenRecentFile(HWND window, int index) {
  const std::vector<std::string> files = ReadRecentFiles();
  if (index < 0 || static_cast<std::size_t>(index) >= files.size()) return;
  const std::string kept = files[static_cast<std::size_t>(index)];
  // Every command reopens the archive by its path, after the dialogs may have moved the current
  // directory: a path kept relative is fixed now, as a start-up path is.
  const std::string path = files::AbsolutePath(kept);
  std::error_code error;
  if (!std::filesystem::exists(std::filesystem::path(path), error) && !error) {
    ShowError(window, "The file '" + path + "' is no longer there. It has been removed from the recent files.");
    ForgetRecentFile(window, kept);
    return;
  }
  if (OpenArchiveFile(window, path, FileTitleOf(path))) return;
  if (!files::File(path, files::File::Mode::Read).IsOpen()) ForgetRecentFile(window, kept);
}

}  // namespace

void OpenArchive(HWND window) {
  char fileTitle[256] = {};
  // Room for any path the system can name, so that a path too long for the program is refused
  // with a message instead of vanishing like a cancelled dialog.
  char file[4096] = {};
  OPENFILENAMEA ofn = GobFileDialog(window, "Open GOB File", OFN_FILEMUSTEXIST | OFN_HIDEREADONLY, 1, file,
                                    sizeof file, fileTitle, sizeof fileTitle);
  // The dialog opens where an archive was last chosen in it, in this run or an earlier one.
  const std::string lastFolder = RememberedFolder(kOpenFolder);
  if (!lastFolder.empty()) ofn.lpstrInitialDir = lastFolder.c_str();
  if (!GetOpenFileNameA(&ofn)) return;
  RememberFolder(kOpenFolder, file, true);
  OpenChosenArchive(window, file, fileTitle);
}

INT_PTR MainDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      RememberLayout(window);
      InstallKeys(window);
      DragAcceptFiles(window, TRUE);
#ifdef _WIN32
      // The shell says nothing of a drag until the drop; OLE's drop target tells the window where
      // the pointer is, so it can light the directory a drop would go into.
      platform::win32::WatchDraggedFiles(window);
#endif
      ShowRecentFiles(window);
      RestoreWindowPlace(window);
      ShowLockWaitsIn(window);
      if (!CommandLinePath.empty()) OpenStartupArchive(window);
      UpdateStatusLine(window);
      return TRUE;
    case WM_GETMINMAXINFO:
      reinterpret_cast<MINMAXINFO*>(lParam)->ptMinTrackSize = SmallestWindowSize();
      return FALSE;
#ifdef _WIN32
    case WM_DESTROY:
      platform::win32::StopWatchingDraggedFiles(window);
      return FALSE;
#endif
    case WM_SIZE:
      FollowSize(window, LOWORD(static_cast<WPARAM>(lParam)), HIWORD(static_cast<WPARAM>(lParam)));
      return FALSE;
    case WM_LBUTTONDOWN:
    case WM_MOUSEMOVE:
    case WM_LBUTTONUP:
      SplitterMouse(window, message, lParam);
      return FALSE;
    case WM_CAPTURECHANGED:
      EndSplitterDrag();
      return FALSE;
    case WM_SETCURSOR:
      return SplitterCursor(window, wParam, lParam) ? TRUE : FALSE;
    case WM_WATCHEDFILECHANGED:
      if (ArchiveOpen && lParam != 0) EditedCopyChanged(window, reinterpret_cast<const char*>(lParam));
      return FALSE;
    case WM_DROPFILES:
      FilesDropped(window, reinterpret_cast<HDROP>(wParam));
      return FALSE;
    case WM_CONTEXTMENU:
      if (ArchiveOpen) ShowContextMenu(window, reinterpret_cast<HWND>(wParam), lParam);
      return FALSE;
    case WM_NOTIFY: {
      auto* header = reinterpret_cast<NMHDR*>(lParam);
      if (header != nullptr && header->code == TTN_GETDISPINFOA) {
        AnswerTip(window, *reinterpret_cast<NMTTDISPINFOA*>(lParam));
      } else if (header != nullptr && header->code == LVN_BEGINDRAG && ArchiveOpen) {
        PrepareDragOut(window, header->hwndFrom);
      } else if (header != nullptr && header->code == DFN_DRAGDONE) {
        FinishDragOut();
      } else if (header != nullptr && header->hwndFrom == window && header->code == DFN_DRAGOVER) {
        if (ArchiveOpen) ShowDropTarget(window, reinterpret_cast<NMDRAGFILES*>(lParam)->pt);
      } else if (header != nullptr && header->hwndFrom == window && header->code == DFN_DRAGLEAVE) {
        EndDropTarget(window);
      }
      return FALSE;
    }
    case WM_COMMAND:
      break;
    default:
      return FALSE;
  }

  const int id = LOWORD(wParam);
  const WORD code = HIWORD(wParam);
  switch (id) {
    case IDOK:
    case IDCANCEL:
    case IDM_FILE_EXIT:
      KeepWindowPlace(window);
      EndDialog(window, 0);
      return FALSE;
    case IDM_FILE_NEW:
      NewArchive(window);
      return FALSE;
    case IDM_FILE_OPEN:
      OpenArchive(window);
      return FALSE;
    case IDM_HELP_ABOUT:
      MessageBoxA(window, AboutText().c_str(), "About Parcelscope", MB_OK);
      return FALSE;
    case IDM_HELP_CONTENTS:
      ShowHelp(window);
      return FALSE;
    default:
      break;
  }
  if (id >= IDM_FILE_RECENT && id < IDM_FILE_RECENT + kRecentFileCount) {
    OpenRecentFile(window, id - IDM_FILE_RECENT);
    return FALSE;
  }
  // Everything below works on the open archive and is dropped, silently, while none is open.
  if (!ArchiveOpen) return FALSE;
  switch (id) {
    case IDM_FILE_CLOSE:
      CloseArchive(window);
      break;
    case IDM_FILE_CHECK:
      CheckOpenArchive(window);
      break;
    case IDM_EDIT_FIND:
      FindEntries(window);
      break;
    case IDM_VIEW_PREVIEW:
      PreviewSelected(window);
      break;
    // Undo and the whole archive's extraction.
    case IDM_EDIT_UNDO:
      UndoLastChange(window);
      break;
    case IDM_FILE_EXTRACT_ARCHIVE:
      ExtractArchive(window);
      break;
    case IDM_ARCHIVE_EXPORT_TREE:
      ExportTree(window);
      break;
    case IDM_ARCHIVE_REPLACE:
      ReplaceSelected(window);
      break;
    case IDM_ARCHIVE_OPEN_WITH:
      OpenWithDefaultProgram(window);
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
    case IDM_DELETE_DIRECTORY:
      DeleteDirectory(window, GetSelectedDirectory(window));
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
  // However the main window ends (a front end whose user has gone ends it by an exception), what
  // the run kept on disk for an undo goes with it.
  struct EndOfRun {
    ~EndOfRun() {
      ForgetChanges();
      ForgetEditedCopies();
      RemoveDraggedFiles();
    }
  } endOfRun;
  // A run ended by a signal takes them along as well, with the copies of a drag.
  RemoveLeftoversOnSignals();
  DialogBoxParamA(Instance, MAKEINTRESOURCEA(IDD_MAIN), nullptr, MainDialogProc, 0);
  RemoveKeys();
  return 0;
}
