// The Choose Directory dialog: the user walks the disk's folders, may create one, and confirms the
// folder shown.
#pragma once

#include "platform/win.h"

// 1 with the chosen folder's path (at most 255 characters) in output; 0 when the user cancelled,
// output untouched.
int ChooseDestinationFolder(HWND owner, char output[256]);

INT_PTR FolderChooserProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR NewFolderNameProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
