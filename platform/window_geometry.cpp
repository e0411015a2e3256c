// Where windows are: client and window rectangles, moving a control, the window's placement,
// dialog units in pixels, and which child holds a point.
#include <algorithm>

#include "platform/dialog_units.h"
#include "platform/frontend.h"
#include "platform/window.h"
#include "platform/window_state.h"

using namespace platform;
using namespace platform::internal;

namespace {

// A control's rect is kept relative to its dialog's client area, and the screen here is that same
// area, so a dialog and a null window (the screen) both have their origin at (0, 0).
POINT OriginOf(HWND window) {
  if (window == nullptr || window->IsDialog()) return POINT{0, 0};
  return POINT{window->rect.left, window->rect.top};
}

}  // namespace

// No frame or border is taken off: the client area is the whole rect moved to (0, 0), so it has
// the same size GetWindowRect gives.
BOOL GetClientRect(HWND window, RECT* rect) {
  if (window == nullptr || rect == nullptr) return FALSE;
  *rect = RECT{0, 0, window->rect.right - window->rect.left, window->rect.bottom - window->rect.top};
  return TRUE;
}

BOOL GetWindowRect(HWND window, RECT* rect) {
  if (window == nullptr || rect == nullptr) return FALSE;
  *rect = window->rect;
  return TRUE;
}

// Shifts each point by the difference of the two origins: from a control at (10, 20) to a null
// window, (3, 4) becomes (13, 24). The result packs the shift, x in the low word and y in the high
// one, so a negative shift wraps to 16 bits.
int MapWindowPoints(HWND from, HWND to, POINT* points, UINT count) {
  const POINT a = OriginOf(from);
  const POINT b = OriginOf(to);
  for (UINT i = 0; i < count; ++i) {
    points[i].x += a.x - b.x;
    points[i].y += a.y - b.y;
  }
  return static_cast<int>(MAKELPARAM(static_cast<WORD>(a.x - b.x), static_cast<WORD>(a.y - b.y)));
}

BOOL InvalidateRect(HWND window, const RECT*, BOOL) { return window != nullptr ? TRUE : FALSE; }

BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL) {
  if (window == nullptr || window->IsDialog()) return FALSE;
  // A negative width or height counts as 0, which keeps right and bottom from falling before left
  // and top.
  RECT moved{x, y, x + std::max(width, 0), y + std::max(height, 0)};
  // A move to the same place succeeds without telling the front end, so a layout that repeats
  // itself causes no needless ControlMoved calls.
  if (moved.left == window->rect.left && moved.top == window->rect.top && moved.right == window->rect.right &&
      moved.bottom == window->rect.bottom) {
    return TRUE;
  }
  window->rect = moved;
  if (TheFrontEnd) TheFrontEnd->ControlMoved(window);
  return TRUE;
}

BOOL GetWindowPlacement(HWND window, WINDOWPLACEMENT* placement) {
  if (window == nullptr || !window->IsDialog() || placement == nullptr || TheFrontEnd == nullptr) return FALSE;
  bool maximized = false;
  if (!TheFrontEnd->GetPlacement(window, placement->rcNormalPosition, maximized)) return FALSE;
  placement->showCmd = maximized ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL;
  return TRUE;
}

BOOL SetWindowPlacement(HWND window, const WINDOWPLACEMENT* placement) {
  if (window == nullptr || !window->IsDialog() || placement == nullptr || TheFrontEnd == nullptr) return FALSE;
  const bool maximized = placement->showCmd == SW_SHOWMAXIMIZED;
  if (TheFrontEnd->SetPlacement(window, placement->rcNormalPosition, maximized)) return TRUE;
  // A front end that draws no window: the window takes the size at once, as after the user's resize.
  const RECT& r = placement->rcNormalPosition;
  // Only the size is passed on, not the position: a rect of {100, 50, 500, 350} gives 400 by 300.
  Input size{Input::Kind::Size,
             0,
             {static_cast<int>(r.right - r.left), static_cast<int>(r.bottom - r.top)},
             maximized ? static_cast<int>(SIZE_MAXIMIZED) : static_cast<int>(SIZE_RESTORED),
             {}};
  // A dialog without a sizing frame keeps its size, yet the call still reports success.
  if ((window->style & WS_THICKFRAME) != 0) DeliverSize(window, size);
  return TRUE;
}

BOOL MapDialogRect(HWND dialog, RECT* rect) {
  if (dialog == nullptr || rect == nullptr) return FALSE;
  // Base units belong to the dialog, so a control borrows those of its parent.
  const Window* d = dialog->IsDialog() ? dialog : dialog->parent;
  *rect = RECT{DialogUnitsAcross(rect->left, d->baseUnitX), DialogUnitsDown(rect->top, d->baseUnitY),
               DialogUnitsAcross(rect->right, d->baseUnitX), DialogUnitsDown(rect->bottom, d->baseUnitY)};
  return TRUE;
}

BOOL IsChild(HWND parent, HWND window) { return parent != nullptr && window != nullptr && window->parent == parent; }

HWND ChildWindowFromPoint(HWND parent, POINT point) {
  if (parent == nullptr) return nullptr;
  const RECT& area = parent->rect;
  if (point.x < 0 || point.y < 0 || point.x >= area.right - area.left || point.y >= area.bottom - area.top)
    return nullptr;
  // The first child in list order wins where controls overlap. Right and bottom edges are outside:
  // a control from 10 to 20 holds x from 10 to 19. A point between controls gives the parent
  // itself.
  for (auto& c : parent->children) {
    const RECT& r = c->rect;
    if (point.x >= r.left && point.x < r.right && point.y >= r.top && point.y < r.bottom) return c.get();
  }
  return parent;
}

HWND GetParent(HWND window) {
  if (window == nullptr) return nullptr;
  return window->IsDialog() ? window->owner : window->parent;
}
