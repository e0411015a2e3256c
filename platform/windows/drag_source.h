// Files dragged out of a list box to other programs, and the tooltips of its items, on Windows.
#pragma once

#include "platform/windows/win.h"

namespace platform::win32 {

// From now until the list goes: a drag of its items begins with LVN_BEGINDRAG to its dialog, and
// its tooltip asks the dialog with TTN_GETDISPINFOA for the item under the pointer.
void WatchList(HWND list);
// The files the dialog hands to the list for the drag it was asked to begin (WM_COPYDATA: their
// paths, each ended by a zero byte).
void TakeDragFiles(HWND list, const COPYDATASTRUCT& copy);

}  // namespace platform::win32
