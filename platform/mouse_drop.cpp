// The mouse and what is dropped: the capture, the pointer and its shape, the system's pointers and
// icons, dragging a list's items out, and files dropped on a dialog.
#include <algorithm>
#include <cstring>

#include "platform/frontend.h"
#include "platform/window.h"
#include "platform/window_state.h"

// What a drop handle holds: the dropped paths, and where they were dropped.
struct DropTag {
  std::vector<std::string> files;
  POINT point{};
};

namespace platform::internal {

// The window that last asked for the capture, or nullptr. The pointer is only borrowed.
HWND Capture = nullptr;
// The last place reported by DeliverMouse or CursorAt, which GetCursorPos hands back.
POINT Pointer{};
// The id of the pointer shape set last; 0 means none was set.
int CursorShape = 0;

namespace {

// Where a drag or drop of the user's lands: the point given, or the middle of the dialog.
POINT DropPoint(HWND dialog, const Input& input) {
  // Exactly two numbers make a point. Otherwise the middle is counted from the dialog's own
  // corner: a dialog from x 100 to 500 gives 200, not 300.
  if (input.items.size() == 2) return POINT{input.items[0], input.items[1]};
  return POINT{(dialog->rect.right - dialog->rect.left) / 2, (dialog->rect.bottom - dialog->rect.top) / 2};
}

}  // namespace

void DeliverDragOver(HWND dialog, const Input& input) {
  if (!dialog->acceptsFiles || dialog->proc == nullptr) return;
  // The notification lives on this stack frame, so the procedure may read it only during the call.
  NMDRAGFILES info{};
  info.hdr = NMHDR{dialog, 0, input.kind == Input::Kind::DragOver ? DFN_DRAGOVER : DFN_DRAGLEAVE};
  info.pt = DropPoint(dialog, input);
  dialog->proc(dialog, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&info));
}

void DeliverMouse(HWND dialog, const Input& input) {
  if (input.items.size() != 2 || dialog->proc == nullptr) return;
  const UINT message = static_cast<UINT>(input.item);
  if (message != WM_LBUTTONDOWN && message != WM_MOUSEMOVE && message != WM_LBUTTONUP) return;
  // Stored before the procedure runs, so that GetCursorPos called from the handler agrees with the
  // message.
  Pointer = POINT{input.items[0], input.items[1]};
  const WPARAM buttons = message == WM_LBUTTONUP ? 0 : (message == WM_LBUTTONDOWN ? MK_LBUTTON : 0);
  dialog->proc(dialog, message, buttons,
               MAKELPARAM(static_cast<WORD>(input.items[0]), static_cast<WORD>(input.items[1])));
}

void DeliverDrop(HWND dialog, const Input& input) {
  if (!dialog->acceptsFiles || dialog->proc == nullptr) return;
  auto drop = std::make_unique<DropTag>();
  drop->point = DropPoint(dialog, input);
  std::size_t at = 0;
  // The paths are parted by NUL bytes, and the last one needs none after it. Empty pieces are
  // skipped: "a", NUL, NUL, "b" gives the two files a and b.
  while (at < input.text.size()) {
    std::size_t end = input.text.find('\0', at);
    if (end == std::string::npos) end = input.text.size();
    if (end > at) drop->files.push_back(input.text.substr(at, end - at));
    at = end + 1;
  }
  // With no path left nothing is sent, and the unique_ptr frees the handle's memory.
  if (drop->files.empty()) return;
  // The program owns the handle until it calls DragFinish.
  dialog->proc(dialog, WM_DROPFILES, reinterpret_cast<WPARAM>(drop.release()), 0);
}

}  // namespace platform::internal

namespace platform {

using namespace internal;

std::string BeginDrag(HWND list) {
  if (list == nullptr || !list->IsList() || list->parent == nullptr || list->parent->proc == nullptr) {
    return {};
  }
  // While BusyDepth is above 0 the list's parent is not called, and the drag yields no files.
  if (BusyDepth > 0) return {};
  // Emptied before the call, so that data from an earlier copy cannot pass for the answer to this
  // drag.
  list->copyData.clear();
  list->copyDataKind = 0;
  NMHDR header{list, static_cast<UINT_PTR>(list->id), LVN_BEGINDRAG};
  list->parent->proc(list->parent, WM_NOTIFY, static_cast<WPARAM>(list->id), reinterpret_cast<LPARAM>(&header));
  std::string files;
  // The parent answers by leaving data on the list while it handles LVN_BEGINDRAG. A kind still 0
  // means it offered nothing, and the result stays empty.
  if (list->copyDataKind != 0) files.assign(list->copyData.begin(), list->copyData.end());
  list->copyData.clear();
  list->copyDataKind = 0;
  return files;
}

void EndDrag(HWND list) {
  if (list == nullptr || !list->IsList() || list->parent == nullptr || list->parent->proc == nullptr) return;
  NMHDR header{list, static_cast<UINT_PTR>(list->id), DFN_DRAGDONE};
  list->parent->proc(list->parent, WM_NOTIFY, static_cast<WPARAM>(list->id), reinterpret_cast<LPARAM>(&header));
}

int CursorAt(HWND dialog, int x, int y) {
  if (dialog == nullptr || dialog->proc == nullptr || BusyDepth > 0) return 32512;
  Pointer = POINT{x, y};
  // Cleared first, so a shape left from an earlier place does not count as the answer for this
  // one. If the procedure sets none through SetCursor, the result is 32512.
  CursorShape = 0;
  dialog->proc(dialog, WM_SETCURSOR, reinterpret_cast<WPARAM>(dialog), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
  return CursorShape != 0 ? CursorShape : 32512;
}
}  // namespace platform

using namespace platform;
using namespace platform::internal;

HWND SetCapture(HWND window) {
  HWND previous = Capture;
  Capture = window;
  return previous;
}

BOOL ReleaseCapture() {
  HWND previous = Capture;
  // Cleared before the procedure is told, so GetCapture gives nullptr inside the handler, and a
  // nested ReleaseCapture finds no window to notify again.
  Capture = nullptr;
  if (previous != nullptr && previous->proc != nullptr) previous->proc(previous, WM_CAPTURECHANGED, 0, 0);
  return TRUE;
}

HWND GetCapture() { return Capture; }

BOOL GetCursorPos(POINT* point) {
  if (point == nullptr) return FALSE;
  *point = Pointer;
  return TRUE;
}

BOOL ScreenToClient(HWND window, POINT* point) {
  if (window == nullptr || point == nullptr) return FALSE;
  // Pointer is already counted from the dialog's corner, so a dialog's point stays as it is. For
  // another window its place is taken off: (120, 50) over a control at (100, 40) becomes (20, 10).
  if (!window->IsDialog()) {
    point->x -= window->rect.left;
    point->y -= window->rect.top;
  }
  return TRUE;
}

namespace {
// The system's pointers and icons are their ids; the stand-in has nothing to load.
template <class Handle>
Handle SystemResource(LPCSTR name) {
  // The low 16 bits of the name become the handle's value. Such a handle points at nothing and
  // must not be dereferenced.
  return reinterpret_cast<Handle>(reinterpret_cast<std::uintptr_t>(name) & 0xFFFF);
}
}  // namespace

HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name) {
  // Only a null instance means the system's own pointers; a program's instance gets nullptr.
  return instance == nullptr ? SystemResource<HCURSOR>(name) : nullptr;
}

HCURSOR SetCursor(HCURSOR cursor) {
  const int previous = CursorShape;
  // CursorAt reads this back once the WM_SETCURSOR call returns. A null cursor stores 0, which it
  // takes as no shape set.
  CursorShape = static_cast<int>(reinterpret_cast<std::uintptr_t>(cursor));
  return reinterpret_cast<HCURSOR>(static_cast<std::uintptr_t>(previous));
}

HICON LoadIconA(HINSTANCE instance, LPCSTR name) {
  return instance == nullptr ? SystemResource<HICON>(name) : nullptr;
}

// Dropped files.

void DragAcceptFiles(HWND window, BOOL accept) {
  if (window) window->acceptsFiles = accept != FALSE;
}

UINT DragQueryFileA(HDROP drop, UINT index, LPSTR buffer, UINT size) {
  if (drop == nullptr) return 0;
  // This index asks for the number of files instead of a path.
  if (index == 0xFFFFFFFFu) return static_cast<UINT>(drop->files.size());
  if (index >= drop->files.size()) return 0;
  const std::string& file = drop->files[index];
  // Without a buffer the result is the length needed, not counting the closing NUL, so the caller
  // must add one for it.
  if (buffer == nullptr) return static_cast<UINT>(file.size());
  // Size 0 has no room even for the NUL, and size - 1 below would wrap round to a huge count.
  if (size == 0) return 0;
  // A longer path is cut to fit: 10 bytes into a buffer of 5 copies 4 and the NUL, and returns 4.
  const std::size_t n = std::min<std::size_t>(file.size(), size - 1);
  std::memcpy(buffer, file.data(), n);
  buffer[n] = '\0';
  return static_cast<UINT>(n);
}

BOOL DragQueryPoint(HDROP drop, POINT* point) {
  if (drop == nullptr || point == nullptr) return FALSE;
  *point = drop->point;
  return TRUE;
}

// Ends the ownership DeliverDrop gave away with WM_DROPFILES; the handle must not be used or
// finished again afterwards.
void DragFinish(HDROP drop) { delete drop; }
