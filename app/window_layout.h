// The places of the main window's controls as it is resized, the splitter between its two lists,
// and the window's place and size kept from one run to the next.
#pragma once

#include "platform/win.h"

// Takes the template's places of the controls, as the window opens.
void RememberLayout(HWND window);
// Moves and sizes every control for a client area of width by height.
void FollowSize(HWND window, int width, int height);
// The smallest size the user may give the window: the size it opened at.
POINT SmallestWindowSize();

// A drag of the splitter: WM_LBUTTONDOWN on it begins one, WM_MOUSEMOVE moves it, WM_LBUTTONUP
// ends it; EndSplitterDrag ends it where it is when the window loses the mouse.
void SplitterMouse(HWND window, UINT message, LPARAM lParam);
void EndSplitterDrag();
// WM_SETCURSOR: the cursor that moves the splitter, over it; false when the cursor is not the
// splitter's to set.
bool SplitterCursor(HWND window, WPARAM wParam, LPARAM lParam);

// The window opens where it was left, as large, maximised or not, with its splitter where it was.
void RestoreWindowPlace(HWND window);
// Keeps where the window is, and the splitter, for the next run.
void KeepWindowPlace(HWND window);
