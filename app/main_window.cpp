// The entry point and the main window: its dispatch, Open, Close, About and the title; its keys,
// context menus, dropped files, tooltips and the places of its controls as it is resized.
#include "app/main_window.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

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

// How each control follows the window's size: the lists grow, the buttons keep to the right edge,
// the status line and its frame to the bottom. The places are the template's, taken when the
// window opens, so at its first size everything stands where the template puts it. The splitter
// between the lists moves the directory list's right edge and the file list's left edge, with the
// file list's label; where the user puts it stays for the whole run, whatever the window's size
// and whichever archive is open.
struct Anchor {
  int id;
  bool right;   // moves with the right edge
  bool bottom;  // moves with the bottom edge
  bool wider;   // grows with the width
  bool taller;  // grows with the height
  int split;    // follows the splitter: 1 its right edge, -1 its left edge, 0 not at all
  RECT initial;
};

std::array<Anchor, 9> Anchors = {{
    {IDC_DIRECTORIES, false, false, false, true, 1, {}},
    {IDC_FILES, false, false, true, true, -1, {}},
    {IDC_IMPORT, true, false, false, false, 0, {}},
    {IDC_EXPORT, true, false, false, false, 0, {}},
    {IDC_EXPORT_ALL, true, false, false, false, 0, {}},
    {IDC_DELETE, true, false, false, false, 0, {}},
    {IDC_RENAME, true, false, false, false, 0, {}},
    {IDC_STATUS, false, true, true, false, 0, {}},
    {IDC_STATUS_FRAME, false, true, true, false, 0, {}},
}};
RECT InitialClient{};
POINT MinimumWindowSize{};
// Windows sizes a window before WM_INITDIALOG, when the template's places are not yet taken.
bool LayoutKnown = false;
// The label above the file list, which has no id of its own: found by its place.
HWND FilesLabel = nullptr;
RECT FilesLabelInitial{};

// The splitter: how far the user moved it from the template's place, in pixels, and the narrowest
// each list may become.
int SplitWanted = 0;
int MinimumDirectoriesWidth = 0;
int MinimumFilesWidth = 0;
// A drag of the splitter: the pointer's distance from the splitter's left edge when it began.
bool Splitting = false;
int SplitGrip = 0;

const Anchor& AnchorOf(int id) {
  for (const Anchor& a : Anchors) {
    if (a.id == id) return a;
  }
  return Anchors.front();
}

RECT PlaceInDialog(HWND window, HWND control) {
  RECT r{};
  GetWindowRect(control, &r);
  MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

void RememberLayout(HWND window) {
  GetClientRect(window, &InitialClient);
  RECT frame{};
  GetWindowRect(window, &frame);
  MinimumWindowSize = POINT{frame.right - frame.left, frame.bottom - frame.top};
  for (Anchor& a : Anchors) a.initial = PlaceInDialog(window, GetDlgItem(window, a.id));
  const RECT& files = AnchorOf(IDC_FILES).initial;
  FilesLabel = nullptr;
  for (LONG y = files.top - 1; y >= 0 && FilesLabel == nullptr; --y) {
    HWND found = ChildWindowFromPoint(window, POINT{files.left + 1, y});
    if (found != nullptr && found != window) FilesLabel = found;
  }
  if (FilesLabel != nullptr) FilesLabelInitial = PlaceInDialog(window, FilesLabel);
  RECT narrowest{40, 0, 60, 0};  // dialog units
  MapDialogRect(window, &narrowest);
  MinimumDirectoriesWidth = narrowest.left;
  MinimumFilesWidth = narrowest.right;
  LayoutKnown = true;
}

// The splitter's offset that the window's width allows: each list keeps its narrowest width.
int SplitShown(int dx) {
  const RECT& directories = AnchorOf(IDC_DIRECTORIES).initial;
  const RECT& files = AnchorOf(IDC_FILES).initial;
  const int least = MinimumDirectoriesWidth - (directories.right - directories.left);
  const int most = (files.right - files.left) + dx - MinimumFilesWidth;
  return std::clamp(SplitWanted, std::min(least, 0), std::max(most, 0));
}

void FollowSize(HWND window, int width, int height) {
  if (!LayoutKnown) return;
  const int dx = std::max(0, width - static_cast<int>(InitialClient.right));
  const int dy = std::max(0, height - static_cast<int>(InitialClient.bottom));
  const int split = SplitShown(dx);
  for (const Anchor& a : Anchors) {
    const RECT& r = a.initial;
    int x = r.left + (a.right ? dx : 0);
    const int y = r.top + (a.bottom ? dy : 0);
    int w = r.right - r.left + (a.wider ? dx : 0);
    const int h = r.bottom - r.top + (a.taller ? dy : 0);
    if (a.split > 0) w += split;
    if (a.split < 0) {
      x += split;
      w -= split;
    }
    MoveWindow(GetDlgItem(window, a.id), x, y, w, h, TRUE);
  }
  if (FilesLabel != nullptr) {
    const RECT& r = FilesLabelInitial;
    MoveWindow(FilesLabel, r.left + split, r.top, r.right - r.left + dx - split, r.bottom - r.top, TRUE);
  }
}

void FollowSplit(HWND window) {
  RECT client{};
  GetClientRect(window, &client);
  FollowSize(window, client.right, client.bottom);
}

// The splitter is the gap between the two lists, as high as they are.
bool OnSplitter(HWND window, POINT at) {
  if (!LayoutKnown) return false;
  const RECT directories = PlaceInDialog(window, GetDlgItem(window, IDC_DIRECTORIES));
  const RECT files = PlaceInDialog(window, GetDlgItem(window, IDC_FILES));
  return at.x >= directories.right && at.x < files.left && at.y >= directories.top && at.y < directories.bottom;
}

POINT PointOf(LPARAM lParam) {
  // Signed: with the mouse held, the pointer may be left of or above the window.
  return POINT{static_cast<short>(LOWORD(static_cast<WPARAM>(lParam))),
               static_cast<short>(HIWORD(static_cast<WPARAM>(lParam)))};
}

void SplitterMouse(HWND window, UINT message, LPARAM lParam) {
  const POINT at = PointOf(lParam);
  if (message == WM_LBUTTONDOWN && OnSplitter(window, at)) {
    const RECT directories = PlaceInDialog(window, GetDlgItem(window, IDC_DIRECTORIES));
    SplitGrip = at.x - directories.right;
    Splitting = true;
    SetCapture(window);
    return;
  }
  if (!Splitting) return;
  const RECT& initial = AnchorOf(IDC_DIRECTORIES).initial;
  RECT client{};
  GetClientRect(window, &client);
  SplitWanted = at.x - SplitGrip - initial.right;
  // What the window allows is what the user gets: a drag past the end stops there.
  SplitWanted = SplitShown(std::max(0, static_cast<int>(client.right - InitialClient.right)));
  FollowSplit(window);
  if (message == WM_LBUTTONUP) {
    Splitting = false;
    ReleaseCapture();
  }
}

bool SplitterCursor(HWND window, WPARAM wParam, LPARAM lParam) {
  if (reinterpret_cast<HWND>(wParam) != window || LOWORD(static_cast<WPARAM>(lParam)) != HTCLIENT) return false;
  POINT at{};
  GetCursorPos(&at);
  ScreenToClient(window, &at);
  if (!Splitting && !OnSplitter(window, at)) return false;
  SetCursor(LoadCursorA(nullptr, IDC_SIZEWE));
  SetWindowLongPtrA(window, DWLP_MSGRESULT, TRUE);
  return true;
}

// Files dragged over the window show where a drop would go: the directory under the pointer is
// lit as if selected, the directory selected before comes back when the pointer leaves it.
constexpr LRESULT kNoDropTarget = -2;
LRESULT SelectionBeforeDrag = kNoDropTarget;

// The directory list's item under a point of the window, or -1.
int DirectoryItemAt(HWND window, POINT at) {
  if (!ArchiveOpen) return -1;
  HWND list = GetDlgItem(window, IDC_DIRECTORIES);
  MapWindowPoints(window, list, &at, 1);
  RECT inside{};
  GetClientRect(list, &inside);
  if (at.x < inside.left || at.y < inside.top || at.x >= inside.right || at.y >= inside.bottom) return -1;
  const LRESULT found =
      SendMessageA(list, LB_ITEMFROMPOINT, 0, MAKELPARAM(static_cast<WORD>(at.x), static_cast<WORD>(at.y)));
  if (HIWORD(static_cast<WPARAM>(found)) != 0) return -1;
  return LOWORD(static_cast<WPARAM>(found));
}

void ShowDropTarget(HWND window, POINT at) {
  HWND list = GetDlgItem(window, IDC_DIRECTORIES);
  if (SelectionBeforeDrag == kNoDropTarget) SelectionBeforeDrag = SendMessageA(list, LB_GETCURSEL, 0, 0);
  const int item = DirectoryItemAt(window, at);
  const LRESULT lit = item >= 0 ? item : SelectionBeforeDrag;
  if (SendMessageA(list, LB_GETCURSEL, 0, 0) != lit) SendMessageA(list, LB_SETCURSEL, static_cast<WPARAM>(lit), 0);
}

void EndDropTarget(HWND window) {
  if (SelectionBeforeDrag == kNoDropTarget) return;
  HWND list = GetDlgItem(window, IDC_DIRECTORIES);
  if (SendMessageA(list, LB_GETCURSEL, 0, 0) != SelectionBeforeDrag) {
    SendMessageA(list, LB_SETCURSEL, static_cast<WPARAM>(SelectionBeforeDrag), 0);
  }
  SelectionBeforeDrag = kNoDropTarget;
}

// A right click acts on the item under the pointer, as a file manager's does: an item that is not
// selected becomes the selection, as if the user had clicked it (the file list follows a directory
// chosen so); one that is selected keeps the others with it. x and y are on the screen.
void SelectItemUnder(HWND window, HWND list, int id, int x, int y) {
  POINT p{x, y};
  ScreenToClient(list, &p);
  RECT inside{};
  GetClientRect(list, &inside);
  if (p.x < inside.left || p.y < inside.top || p.x >= inside.right || p.y >= inside.bottom) return;
  const LRESULT found =
      SendMessageA(list, LB_ITEMFROMPOINT, 0, MAKELPARAM(static_cast<WORD>(p.x), static_cast<WORD>(p.y)));
  if (HIWORD(static_cast<WPARAM>(found)) != 0) return;
  const WPARAM item = LOWORD(static_cast<WPARAM>(found));
  if (id == IDC_DIRECTORIES) {
    if (SendMessageA(list, LB_GETCURSEL, 0, 0) == static_cast<LRESULT>(item)) return;
    SendMessageA(list, LB_SETCURSEL, item, 0);
  } else {
    if (SendMessageA(list, LB_GETSEL, item, 0) > 0) return;
    SendMessageA(list, LB_SETSEL, FALSE, static_cast<LPARAM>(-1));
    SendMessageA(list, LB_SETSEL, TRUE, static_cast<LPARAM>(item));
    SendMessageA(list, LB_SETCARETINDEX, item, 0);
  }
  SendMessageA(window, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), LBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
}

// The right-click menus of the two lists; each item is the command of its button or menu item,
// but the directory list's Delete, which deletes the directory and never the files selected in it.
// From the keyboard (Shift+F10, the Menu key) the menu is the focused list's, on its selection.
void ShowContextMenu(HWND window, HWND list, LPARAM at) {
  const int id = GetDlgCtrlID(list);
  if (id != IDC_FILES && id != IDC_DIRECTORIES) return;
  // Screen coordinates, signed: a second screen may lie left of the first.
  int x = static_cast<short>(LOWORD(static_cast<WPARAM>(at)));
  int y = static_cast<short>(HIWORD(static_cast<WPARAM>(at)));
  if (at != -1) SelectItemUnder(window, list, id, x, y);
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
    AppendMenuA(menu, MF_STRING, IDM_DELETE_DIRECTORY, "&Delete\tDel");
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
  const archive::CatalogueEntry& entry = EntryTable[static_cast<std::size_t>(index)];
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
  if (path.size() <= kMaxPath) path = files::AbsolutePath(path);
  if (path.size() > kMaxPath) {
    ShowError(window, "Unable to open the file '" + CommandLinePath + "'");
    ShowNoArchive(window);
    return;
  }
  OpenArchiveFile(window, path, FileTitleOf(path));
}

// The window opens where it was left, as large, maximised or not, with its splitter where it was.
void RestoreWindowPlace(HWND window) {
  RECT normal{};
  bool maximized = false;
  int split = 0;
  if (!RememberedPlacement(normal, maximized, split)) return;
  WINDOWPLACEMENT placement{};
  placement.length = sizeof placement;
  placement.showCmd = maximized ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL;
  placement.rcNormalPosition = normal;
  SetWindowPlacement(window, &placement);
  SplitWanted = split;
  FollowSplit(window);
}

void KeepWindowPlace(HWND window) {
  WINDOWPLACEMENT placement{};
  placement.length = sizeof placement;
  if (!GetWindowPlacement(window, &placement)) return;
  RememberPlacement(placement.rcNormalPosition, placement.showCmd == SW_SHOWMAXIMIZED, SplitWanted);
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
      reinterpret_cast<MINMAXINFO*>(lParam)->ptMinTrackSize = MinimumWindowSize;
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
      Splitting = false;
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
