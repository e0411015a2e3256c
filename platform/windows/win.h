// The program on Windows itself: USER32, KERNEL32 and COMDLG32 as the system provides them.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX  // std::min and std::max, not the macros
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN  // the common dialogs are included on their own, see commdlg.h
#endif
#include <windows.h>

#include "platform/windows/program_text.h"

// Files dragged over a window that takes dropped files (DFN_DRAGOVER, as the pointer moves) or
// away from it without a drop (DFN_DRAGLEAVE): the program's own notification, which its drop
// target sends the window so that it can show where a drop would go. Its header names the window
// itself, and lParam points to an NMDRAGFILES.
constexpr UINT DFN_DRAGOVER = static_cast<UINT>(-1900);
constexpr UINT DFN_DRAGLEAVE = static_cast<UINT>(-1901);
// A drag out of a list has ended (the program's own notification, from the list).
constexpr UINT DFN_DRAGDONE = static_cast<UINT>(-1902);
struct NMDRAGFILES {
  NMHDR hdr;
  POINT pt;  // in the window's client area
};

// The program's dialog procedures are ordinary functions of the language's own calling convention,
// written once for every system; the dialog manager calls a CALLBACK. These take the program's
// procedures and let one CALLBACK of ours pass every message on.
using ProgramDialogProc = INT_PTR (*)(HWND, UINT, WPARAM, LPARAM);

INT_PTR DialogBoxParamA(HINSTANCE instance, LPCSTR templateName, HWND owner, ProgramDialogProc proc,
                        LPARAM initParam);
HWND CreateDialogParamA(HINSTANCE instance, LPCSTR templateName, HWND owner, ProgramDialogProc proc,
                        LPARAM initParam);
