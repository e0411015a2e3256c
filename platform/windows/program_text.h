// The program's text on its way to and from the system's windows.
//
// The program's strings are bytes, as the archive's names are: UTF-8 where they are valid UTF-8
// (what the system names, what a user types), else Windows-1252 (the names archives carry). The
// system reads the bytes of its A calls in its own code page, which is neither on most machines:
// a Russian Windows would show "café" as "cafй", and a name outside that code page could not be
// shown at all. So the calls that carry the program's text to a window or back go through here,
// where it becomes the system's wide text and back, the same way the Qt program reads bytes: the
// whole text as UTF-8 when it is, otherwise each byte as Windows-1252. A list item keeps the bytes
// it was given, so that the program reads back the very name it listed.
#pragma once

#include <string>
#include <string_view>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace platform::win32 {

// The characters bytes stand for: UTF-8 when they are valid UTF-8, else Windows-1252.
std::wstring WideFromProgramText(std::string_view bytes);
// The system's text as the program keeps it: UTF-8.
std::string ProgramTextFromWide(std::wstring_view wide);
// A list box just made: nothing that another window of the same handle once listed is its own.
void ForgetListedBytes(HWND list);
// What a list box does with the files a WM_COPYDATA hands it, those of the drag it was asked to
// begin: the drag source (drag_source.cpp) sets it as it watches its first list, so this lower
// file calls up through a pointer it declares rather than by the drag source's name.
using ListFilesTaker = void (*)(HWND list, const COPYDATASTRUCT& copy);
void SetListFilesTaker(ListFilesTaker taker);

}  // namespace platform::win32

LRESULT ProgramSendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT ProgramSendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam);
BOOL ProgramSetWindowTextA(HWND window, LPCSTR text);
int ProgramGetWindowTextA(HWND window, LPSTR text, int size);
int ProgramGetWindowTextLengthA(HWND window);
BOOL ProgramSetDlgItemTextA(HWND dialog, int id, LPCSTR text);
UINT ProgramGetDlgItemTextA(HWND dialog, int id, LPSTR text, int size);
int ProgramMessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);

// Everything that includes the program's view of Windows calls these under the system's names.
// The file that defines them includes this header with PARCELSCOPE_SYSTEM_TEXT_CALLS set.
#ifndef PARCELSCOPE_SYSTEM_TEXT_CALLS
#define SendMessageA ProgramSendMessageA
#define SendDlgItemMessageA ProgramSendDlgItemMessageA
#define SetWindowTextA ProgramSetWindowTextA
#define GetWindowTextA ProgramGetWindowTextA
#define GetWindowTextLengthA ProgramGetWindowTextLengthA
#define SetDlgItemTextA ProgramSetDlgItemTextA
#define GetDlgItemTextA ProgramGetDlgItemTextA
#define MessageBoxA ProgramMessageBoxA
#endif
