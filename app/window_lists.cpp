#include "app/window_lists.h"

#include <cstdint>
#include <string>

#include "program/archive_view.h"
#include "program/shell.h"
#include "program/state.h"
#include "resources/resources.h"

namespace {

// Files dragged over the window show where a drop would go: the directory under the pointer is
// lit as if selected, the directory selected before comes back when the pointer leaves it.
constexpr LRESULT kNoDropTarget = -2;
LRESULT SelectionBeforeDrag = kNoDropTarget;

}  // namespace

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

namespace {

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

// A file's tooltip: its whole stored name, which the list shows only the end of, and its size.
std::string FileTip;

}  // namespace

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

void DirectorySelectionChanged(HWND window, HWND list) {
  LRESULT selected = SendMessageA(list, LB_GETCURSEL, 0, 0);
  char directory[256] = "";
  if (selected != LB_ERR) {
    SendMessageA(list, LB_GETTEXT, static_cast<WPARAM>(selected), reinterpret_cast<LPARAM>(directory));
  }
  ShowDirectoryFiles(window, directory);
  UpdateStatusLine(window);
}
