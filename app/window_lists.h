// What the main window's two lists do beyond their buttons' commands: the directory a drag of
// files would drop into, the right-click menus, the file list's tooltips, and the file list
// following the directory chosen.
#pragma once

#include "platform/win.h"

// The directory list's item under a point of the window, or -1.
int DirectoryItemAt(HWND window, POINT at);

// While files are dragged over the window, the directory under the pointer (at, in the window) is
// lit as if selected; EndDropTarget gives back the selection from before the drag.
void ShowDropTarget(HWND window, POINT at);
void EndDropTarget(HWND window);

// The right-click menus of the two lists; each item is the command of its button or menu item,
// but the directory list's Delete, which deletes the directory and never the files selected in it.
// From the keyboard (Shift+F10, the Menu key) the menu is the focused list's, on its selection.
void ShowContextMenu(HWND window, HWND list, LPARAM at);

// TTN_GETDISPINFOA for the file list: the whole stored name of the file under the pointer, and its size.
void AnswerTip(HWND window, NMTTDISPINFOA& info);

// LBN_SELCHANGE of the directory list: the file list shows the directory chosen.
void DirectorySelectionChanged(HWND window, HWND list);
