#include "app/window_layout.h"

#include <algorithm>
#include <array>

#include "program/remembered.h"
#include "resources/resources.h"

namespace {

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

// The splitter's offset that the window's width allows: each list keeps its narrowest width.
int SplitShown(int dx) {
  const RECT& directories = AnchorOf(IDC_DIRECTORIES).initial;
  const RECT& files = AnchorOf(IDC_FILES).initial;
  const int least = MinimumDirectoriesWidth - (directories.right - directories.left);
  const int most = (files.right - files.left) + dx - MinimumFilesWidth;
  return std::clamp(SplitWanted, std::min(least, 0), std::max(most, 0));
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

}  // namespace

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

POINT SmallestWindowSize() { return MinimumWindowSize; }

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

void EndSplitterDrag() { Splitting = false; }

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
