// The entry point and the main window: its dispatch, Open, Close, About and the title; its keys,
// context menus, dropped files, tooltips and the places of its controls as it is resized.
#include "app/main_window.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "operations/operations.h"
#include "platform/commdlg.h"
#include "platform/resource.h"
#include "platform/runtime.h"
#include "program/shell.h"
#include "program/undo_history.h"
#include "resources/resources.h"

namespace {

// Below the program's name and version, the one the version block and every --version give.
constexpr char kAboutCredits[] =
    "\nWritten by the Parcelscope developers\nDecember 21, 2026\nReleased under the MIT licence";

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

// How each control follows the window's size: the lists grow, the buttons keep to the right edge,
// the status line and its frame to the bottom. The places are the template's, taken when the
// window opens, so at its first size everything stands where the template puts it.
struct Anchor {
  int id;
  bool right;   // moves with the right edge
  bool bottom;  // moves with the bottom edge
  bool wider;   // grows with the width
  bool taller;  // grows with the height
  RECT initial;
};

std::array<Anchor, 9> Anchors = {{
    {IDC_DIRECTORIES, false, false, false, true, {}},
    {IDC_FILES, false, false, true, true, {}},
    {IDC_IMPORT, true, false, false, false, {}},
    {IDC_EXPORT, true, false, false, false, {}},
    {IDC_EXPORT_ALL, true, false, false, false, {}},
    {IDC_DELETE, true, false, false, false, {}},
    {IDC_RENAME, true, false, false, false, {}},
    {IDC_STATUS, false, true, true, false, {}},
    {IDC_STATUS_FRAME, false, true, true, false, {}},
}};
RECT InitialClient{};
POINT MinimumWindowSize{};
// Windows sizes a window before WM_INITDIALOG, when the template's places are not yet taken.
bool LayoutKnown = false;

void RememberLayout(HWND window) {
  GetClientRect(window, &InitialClient);
  RECT frame{};
  GetWindowRect(window, &frame);
  MinimumWindowSize = POINT{frame.right - frame.left, frame.bottom - frame.top};
  for (Anchor& a : Anchors) {
    RECT r{};
    GetWindowRect(GetDlgItem(window, a.id), &r);
    MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&r), 2);
    a.initial = r;
  }
  LayoutKnown = true;
}

void FollowSize(HWND window, int width, int height) {
  if (!LayoutKnown) return;
  const int dx = std::max(0, width - static_cast<int>(InitialClient.right));
  const int dy = std::max(0, height - static_cast<int>(InitialClient.bottom));
  for (const Anchor& a : Anchors) {
    const RECT& r = a.initial;
    const int x = r.left + (a.right ? dx : 0);
    const int y = r.top + (a.bottom ? dy : 0);
    const int w = r.right - r.left + (a.wider ? dx : 0);
    const int h = r.bottom - r.top + (a.taller ? dy : 0);
    MoveWindow(GetDlgItem(window, a.id), x, y, w, h, TRUE);
  }
}

// The right-click menus of the two lists; each item is the command of its button or menu item.
void ShowContextMenu(HWND window, HWND list, LPARAM at) {
  const int id = GetDlgCtrlID(list);
  if (id != IDC_FILES && id != IDC_DIRECTORIES) return;
  // Screen coordinates, signed: a second screen may lie left of the first.
  int x = static_cast<short>(LOWORD(static_cast<WPARAM>(at)));
  int y = static_cast<short>(HIWORD(static_cast<WPARAM>(at)));
  if (at == -1) {
    // From the keyboard: at the list's corner.
    RECT r{};
    GetWindowRect(list, &r);
    x = r.left;
    y = r.top;
  }
  HMENU menu = CreatePopupMenu();
  if (menu == nullptr) return;
  if (id == IDC_FILES) {
    AppendMenuA(menu, MF_STRING, IDC_EXPORT, "E&xport");
    AppendMenuA(menu, MF_STRING, IDM_VIEW_PREVIEW, "&Preview\tF3");
    AppendMenuA(menu, MF_STRING, IDC_RENAME, "&Rename\tF2");
    AppendMenuA(menu, MF_STRING, IDC_DELETE, "&Delete\tDel");
  } else {
    AppendMenuA(menu, MF_STRING, IDC_EXPORT_ALL, "Export &All");
    AppendMenuA(menu, MF_STRING, IDC_IMPORT, "&Import");
    AppendMenuA(menu, MF_STRING, IDC_DELETE, "&Delete\tDel");
  }
  const int command = TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, x, y, 0, window, nullptr);
  DestroyMenu(menu);
  if (command != 0) SendMessageA(window, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(command), 0), 0);
}

// A file's tooltip: its whole stored name, which the list shows only the end of, and its size.
std::string FileTip;

void AnswerTip(HWND window, NMTTDISPINFOA& info) {
  if (info.hdr.idFrom != static_cast<UINT_PTR>(IDC_FILES) || !ArchiveOpen) return;
  char name[256] = "";
  if (SendDlgItemMessageA(window, IDC_FILES, LB_GETTEXT, static_cast<WPARAM>(info.lParam),
                          reinterpret_cast<LPARAM>(name)) == LB_ERR) {
    return;
  }
  const std::int32_t index = FindEntry(GetSelectedDirectory(window), name);
  if (index < 0) return;
  const CatalogueEntry& entry = EntryTable[static_cast<std::size_t>(index)];
  FileTip = entry.Name();
  FileTip += ", ";
  FileTip += std::to_string(entry.dataLength);
  FileTip += " bytes";
  info.lpszText = FileTip.data();
}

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

namespace {

// Open's steps once a file is chosen: in the Open dialog, or dropped on the window.
void OpenChosenArchive(HWND window, const char* file, const char* fileTitle) {
  // Undo takes back changes of the archive as this window had it open; opening one starts anew.
  ForgetChanges();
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

void FilesDropped(HWND window, HDROP drop) {
  const std::vector<std::string> paths = TakeDroppedFiles(drop);
  if (ArchiveOpen) {
    ImportDropped(window, paths);
    return;
  }
  // Without an archive, one dropped file is the archive to open; anything else means nothing.
  if (paths.size() != 1 || IsFolder(paths.front())) return;
  OpenChosenArchive(window, paths.front().c_str(), FileTitleOf(paths.front()).c_str());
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
  OpenChosenArchive(window, file, fileTitle);
}

INT_PTR MainDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      RememberLayout(window);
      InstallKeys(window);
      DragAcceptFiles(window, TRUE);
      if (!CommandLinePath.empty()) OpenStartupArchive(window);
      UpdateStatusLine(window);
      return TRUE;
    case WM_GETMINMAXINFO:
      reinterpret_cast<MINMAXINFO*>(lParam)->ptMinTrackSize = MinimumWindowSize;
      return FALSE;
    case WM_SIZE:
      FollowSize(window, LOWORD(static_cast<WPARAM>(lParam)), HIWORD(static_cast<WPARAM>(lParam)));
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
      EndDialog(window, 0);
      return FALSE;
    case IDM_FILE_NEW:
      NewArchive(window);
      return FALSE;
    case IDM_FILE_OPEN:
      OpenArchive(window);
      return FALSE;
    case IDM_HELP_ABOUT:
      MessageBoxA(window,
                  ("Parcelscope " + platform::ProgramVersion().productVersion + kAboutCredits).c_str(),
                  "About Parcelscope", MB_OK);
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
  // However the main window ends (a front end whose user has gone ends it by an exception), what
  // the run kept on disk for an undo goes with it.
  struct EndOfRun {
    ~EndOfRun() { ForgetChanges(); }
  } endOfRun;
  DialogBoxParamA(Instance, MAKEINTRESOURCEA(IDD_MAIN), nullptr, MainDialogProc, 0);
  RemoveKeys();
  RemoveDraggedFiles();
  return 0;
}
