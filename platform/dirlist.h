// The folder listing of a dialog's list box and label, as the folder chooser uses it. Folders show
// as "[name]" and the parent as "[..]"; a selected entry reads back as "name/" or "../", ready to be
// joined to the folder shown. This system has no drives, so none are ever listed.
#pragma once

#if defined(_WIN32) && !defined(PARCELSCOPE_STAND_IN_UI)
#include <windows.h>
#else
#include "platform/win.h"

constexpr UINT DDL_READWRITE = 0x0000;
constexpr UINT DDL_READONLY = 0x0001;
constexpr UINT DDL_HIDDEN = 0x0002;
constexpr UINT DDL_SYSTEM = 0x0004;
constexpr UINT DDL_DIRECTORY = 0x0010;
constexpr UINT DDL_ARCHIVE = 0x0020;
constexpr UINT DDL_DRIVES = 0x4000;
constexpr UINT DDL_EXCLUSIVE = 0x8000;

// Lists the folder at path (absolute, or relative to the current directory) in list listId: its
// subfolders with DDL_DIRECTORY, its parent where it has one, and its other files unless
// DDL_EXCLUSIVE is given. On success the folder becomes the current directory and label staticId
// (when nonzero) shows its full path. Zero when the folder cannot be entered and read, or its full
// path would not fit 255 characters; the list, the label and the current directory then stay as
// they were.
int DlgDirListA(HWND dialog, LPSTR path, int listId, int staticId, UINT type);

// The entry selected in list listId as a piece of a path: "name/" for a folder, "../" for the
// parent, a file's name as it is. Cut to size - 1 characters. Nonzero when the entry is a folder;
// zero for a file, and when nothing is selected (out is then empty).
BOOL DlgDirSelectExA(HWND dialog, LPSTR out, int size, int listId);
#endif
