// The Win32-shaped services the program is written against. Only what the program calls is here;
// names follow Windows so the program reads as the dialog program it is, while every value that the
// program does not fix itself is our own choice.
#pragma once

#if defined(_WIN32) && !defined(PARCELSCOPE_STAND_IN_UI)
// The real thing: the program calls USER32 itself, and SHELL32 for dropped files.
#include "platform/windows/win.h"
#include <shellapi.h>
#include <commctrl.h>
#else
#include <cstddef>
#include <cstdint>

struct Window;
struct InstanceTag;

using BOOL = int;
using UINT = unsigned int;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using INT_PTR = std::intptr_t;
using HWND = Window*;
using HINSTANCE = InstanceTag*;
using HMENU = struct MenuTag*;
using LPSTR = char*;
using LPCSTR = const char*;
using LPVOID = void*;
using PVOID = void*;
using LONG = std::int32_t;
using ULONG_PTR = std::uintptr_t;
using UINT_PTR = std::uintptr_t;
using BYTE = std::uint8_t;
using HHOOK = struct HookTag*;
using HACCEL = const struct AcceleratorTag*;
using HDROP = struct DropTag*;
using HICON = const struct IconTag*;
using HCURSOR = const struct CursorTag*;
using HGLOBAL = struct GlobalTag*;
using HANDLE = void*;
using HKEY = struct KeyTag*;
using REGSAM = DWORD;
using LSTATUS = LONG;
using LONG_PTR = std::intptr_t;

using DLGPROC = INT_PTR (*)(HWND, UINT, WPARAM, LPARAM);
// Windows calls a hook procedure in its own calling convention; the stand-in's is the language's.
#define CALLBACK
using HOOKPROC = LRESULT (*)(int, WPARAM, LPARAM);

struct POINT {
  LONG x, y;
};
struct RECT {
  LONG left, top, right, bottom;
};
struct MSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
};
struct MINMAXINFO {
  POINT ptReserved;
  POINT ptMaxSize;
  POINT ptMaxPosition;
  POINT ptMinTrackSize;
  POINT ptMaxTrackSize;
};
struct COPYDATASTRUCT {
  ULONG_PTR dwData;
  DWORD cbData;
  PVOID lpData;
};
struct NMHDR {
  HWND hwndFrom;
  UINT_PTR idFrom;
  UINT code;
};
// The tooltip's request for the text of a tool. The stand-in's list boxes are the tools, one tip
// per item: idFrom is the list's control id and lParam the item the pointer rests on.
struct NMTTDISPINFOA {
  NMHDR hdr;
  LPSTR lpszText;
  char szText[80];
  HINSTANCE hinst;
  UINT uFlags;
  LPARAM lParam;
};
struct SECURITY_ATTRIBUTES {
  DWORD nLength;
  LPVOID lpSecurityDescriptor;
  BOOL bInheritHandle;
};
struct NMDRAGFILES {
  NMHDR hdr;
  POINT pt;  // in the window's client area
};
struct ACCEL {
  BYTE fVirt;
  WORD key;
  WORD cmd;
};

constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;

inline WORD LOWORD(WPARAM v) { return static_cast<WORD>(v & 0xFFFF); }
inline WORD HIWORD(WPARAM v) { return static_cast<WORD>((v >> 16) & 0xFFFF); }
inline WPARAM MAKEWPARAM(WORD low, WORD high) { return static_cast<WPARAM>(low) | (static_cast<WPARAM>(high) << 16); }
inline LPARAM MAKELPARAM(WORD low, WORD high) {
  return static_cast<LPARAM>(static_cast<DWORD>(low) | (static_cast<DWORD>(high) << 16));
}
inline LPCSTR MAKEINTRESOURCEA(int id) {
  return reinterpret_cast<LPCSTR>(static_cast<std::uintptr_t>(static_cast<WORD>(id)));
}

// Messages.
constexpr UINT WM_USER = 0x0400;
constexpr UINT WM_SIZE = 0x0005;
// Whether a control draws itself as it changes; the front ends draw from the model, so the
// stand-in takes it and does nothing.
constexpr UINT WM_SETREDRAW = 0x000B;
constexpr UINT WM_SETCURSOR = 0x0020;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_GETMINMAXINFO = 0x0024;
constexpr UINT WM_COPYDATA = 0x004A;
constexpr UINT WM_NOTIFY = 0x004E;
constexpr UINT WM_CONTEXTMENU = 0x007B;
constexpr UINT WM_KEYDOWN = 0x0100;
constexpr UINT WM_SYSKEYDOWN = 0x0104;
constexpr UINT WM_INITDIALOG = 0x0110;
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT WM_MOUSEMOVE = 0x0200;
constexpr UINT WM_LBUTTONDOWN = 0x0201;
constexpr UINT WM_LBUTTONUP = 0x0202;
constexpr UINT WM_CAPTURECHANGED = 0x0215;
constexpr UINT WM_DROPFILES = 0x0233;

// WM_SIZE kinds.
constexpr WPARAM SIZE_RESTORED = 0;
constexpr WPARAM SIZE_MAXIMIZED = 2;

// The mouse: the left button held (wParam of a mouse message), and where the pointer is over a
// window (the low word of WM_SETCURSOR's lParam).
constexpr WPARAM MK_LBUTTON = 0x0001;
constexpr WORD HTCLIENT = 1;
// What a dialog procedure leaves as the answer to a message it handled (SetWindowLongPtrA).
constexpr int DWLP_MSGRESULT = 0;

// Virtual keys.
constexpr WORD VK_RETURN = 0x0D;
constexpr WORD VK_SHIFT = 0x10;
constexpr WORD VK_CONTROL = 0x11;
constexpr WORD VK_MENU = 0x12;  // Alt
constexpr WORD VK_ESCAPE = 0x1B;
constexpr WORD VK_DELETE = 0x2E;
constexpr WORD VK_F1 = 0x70;
constexpr WORD VK_F2 = 0x71;
constexpr WORD VK_F3 = 0x72;
constexpr WORD VK_F4 = 0x73;
constexpr WORD VK_F12 = 0x7B;
constexpr WORD VK_TAB = 0x09;
// The letter keys are their capital letters, 'A' to 'Z'.

// Accelerator flags.
constexpr BYTE FVIRTKEY = 0x01;
constexpr BYTE FSHIFT = 0x04;
constexpr BYTE FCONTROL = 0x08;
constexpr BYTE FALT = 0x10;

// Hooks.
constexpr int WH_MSGFILTER = -1;
constexpr int MSGF_DIALOGBOX = 0;

// Notifications of edit boxes and tooltips.
constexpr WORD EN_CHANGE = 0x0300;
constexpr UINT TTN_GETDISPINFOA = static_cast<UINT>(-520);
// A drag begins in a list; Windows' list views send it, and the stand-in's list boxes do too.
constexpr UINT LVN_BEGINDRAG = static_cast<UINT>(-109);
// Files are dragged over a window that takes dropped files (DFN_DRAGOVER, as the pointer moves) or
// leave it without a drop (DFN_DRAGLEAVE), so that the window can show where a drop would go. The
// notification is the program's own: its header names the window itself, and lParam points to an
// NMDRAGFILES.
constexpr UINT DFN_DRAGOVER = static_cast<UINT>(-1900);
constexpr UINT DFN_DRAGLEAVE = static_cast<UINT>(-1901);
// A drag out of a list that LVN_BEGINDRAG started has ended, dropped or not (the program's own
// notification, from the list).
constexpr UINT DFN_DRAGDONE = static_cast<UINT>(-1902);

// Menus.
constexpr UINT MF_STRING = 0x0000;
constexpr UINT MF_BYCOMMAND = 0x0000;
constexpr UINT MF_BYPOSITION = 0x0400;
constexpr UINT MF_SEPARATOR = 0x0800;
constexpr UINT TPM_RIGHTBUTTON = 0x0002;
constexpr UINT TPM_NONOTIFY = 0x0080;
constexpr UINT TPM_RETURNCMD = 0x0100;

// Dialog results and command ids.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// Button notification.
constexpr WORD BN_CLICKED = 0;

// List boxes.
constexpr UINT LB_ADDSTRING = 0x0180;
constexpr UINT LB_DELETESTRING = 0x0182;
constexpr UINT LB_RESETCONTENT = 0x0184;
constexpr UINT LB_SETSEL = 0x0185;
constexpr UINT LB_SETCURSEL = 0x0186;
constexpr UINT LB_GETSEL = 0x0187;
constexpr UINT LB_GETCURSEL = 0x0188;
constexpr UINT LB_GETTEXT = 0x0189;
constexpr UINT LB_GETTEXTLEN = 0x018A;
constexpr UINT LB_GETCOUNT = 0x018B;
// Room for wParam more items and lParam bytes of their text; the stand-in's lists grow as they go.
constexpr UINT LB_INITSTORAGE = 0x01A8;
constexpr UINT LB_GETSELCOUNT = 0x0190;
constexpr UINT LB_GETSELITEMS = 0x0191;
constexpr UINT LB_GETITEMDATA = 0x0199;
constexpr UINT LB_SETITEMDATA = 0x019A;
constexpr UINT LB_SETCARETINDEX = 0x019E;
constexpr UINT LB_FINDSTRINGEXACT = 0x01A2;
constexpr UINT LB_ITEMFROMPOINT = 0x01A9;
constexpr LRESULT LB_ERR = -1;
constexpr LRESULT LB_ERRSPACE = -2;
constexpr WORD LBN_SELCHANGE = 1;
constexpr WORD LBN_DBLCLK = 2;

// Progress bars (msctls_progress32): the range (low in wParam, high in lParam) and the position.
constexpr UINT PBM_SETPOS = WM_USER + 2;
constexpr UINT PBM_GETRANGE = WM_USER + 7;
constexpr UINT PBM_GETPOS = WM_USER + 8;
constexpr UINT PBM_SETRANGE32 = WM_USER + 6;
constexpr DWORD PBS_SMOOTH = 0x01;

// Styles the program and the templates use.
constexpr DWORD WS_POPUP = 0x80000000;
constexpr DWORD WS_CHILD = 0x40000000;
constexpr DWORD WS_VISIBLE = 0x10000000;
constexpr DWORD WS_CAPTION = 0x00C00000;
constexpr DWORD WS_BORDER = 0x00800000;
constexpr DWORD WS_VSCROLL = 0x00200000;
constexpr DWORD WS_HSCROLL = 0x00100000;
constexpr DWORD WS_SYSMENU = 0x00080000;
constexpr DWORD WS_THICKFRAME = 0x00040000;
constexpr DWORD WS_GROUP = 0x00020000;
constexpr DWORD WS_TABSTOP = 0x00010000;
constexpr DWORD WS_MINIMIZEBOX = 0x00020000;  // on a top-level window, the bit WS_GROUP has on a child
constexpr DWORD WS_MAXIMIZEBOX = 0x00010000;  // on a top-level window, the bit WS_TABSTOP has on a child
constexpr DWORD DS_MODALFRAME = 0x00000080;
constexpr DWORD DS_SETFONT = 0x00000040;
constexpr DWORD DS_CENTER = 0x00000800;
constexpr DWORD LBS_NOTIFY = 0x0001;
constexpr DWORD LBS_SORT = 0x0002;
constexpr DWORD LBS_NOINTEGRALHEIGHT = 0x0100;
constexpr DWORD LBS_EXTENDEDSEL = 0x0800;
constexpr DWORD ES_MULTILINE = 0x0004;
constexpr DWORD ES_AUTOVSCROLL = 0x0040;
constexpr DWORD ES_AUTOHSCROLL = 0x0080;
constexpr DWORD ES_READONLY = 0x0800;
constexpr UINT EM_SETSEL = 0x00B1;
constexpr UINT EM_SCROLLCARET = 0x00B7;
constexpr UINT EM_SETLIMITTEXT = 0x00C5;
constexpr DWORD SS_ICON = 0x00000003;
constexpr UINT STM_SETICON = 0x0170;
constexpr UINT STM_GETICON = 0x0171;
constexpr DWORD SS_CENTER = 0x00000001;
constexpr DWORD SS_RIGHT = 0x00000002;
constexpr DWORD SS_BITMAP = 0x0000000E;
constexpr DWORD SS_TYPEMASK = 0x0000001F;
constexpr DWORD SS_SUNKEN = 0x00001000;
constexpr DWORD SS_PATHELLIPSIS = 0x00008000;  // one line, cut in the middle when too long
constexpr DWORD BS_PUSHBUTTON = 0x0;
constexpr DWORD BS_DEFPUSHBUTTON = 0x1;
constexpr DWORD BS_GROUPBOX = 0x7;

// Message boxes.
constexpr UINT MB_OK = 0x00000000;
constexpr UINT MB_YESNO = 0x00000004;
constexpr UINT MB_ICONERROR = 0x00000010;
constexpr UINT MB_ICONWARNING = 0x00000030;
constexpr UINT MB_ICONINFORMATION = 0x00000040;
constexpr UINT MB_TYPEMASK = 0x0000000F;
constexpr UINT MB_ICONMASK = 0x000000F0;

// Window management.
int WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int showCommand);

// Opens file with the program the system has for its type (operation "open"); a result above 32
// is success. SHELL32's call, which the front end carries out.
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOWMAXIMIZED = 3;

// Where a top-level window stands when it is not maximised, and whether it is: what the program
// keeps of its main window from one run to the next. The rectangle is the front end's own
// measure of the window on the screen.
struct WINDOWPLACEMENT {
  UINT length;
  UINT flags;
  UINT showCmd;
  POINT ptMinPosition;
  POINT ptMaxPosition;
  RECT rcNormalPosition;
};
BOOL GetWindowPlacement(HWND window, WINDOWPLACEMENT* placement);
BOOL SetWindowPlacement(HWND window, const WINDOWPLACEMENT* placement);
HINSTANCE ShellExecuteA(HWND window, LPCSTR operation, LPCSTR file, LPCSTR parameters, LPCSTR directory,
                        int showCommand);

INT_PTR DialogBoxParamA(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC proc, LPARAM initParam);
// A dialog that is not modal: made, initialised and left in place. Tests use it to give the program
// a main window without running a modal loop.
HWND CreateDialogParamA(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC proc, LPARAM initParam);
// A modeless dialog goes; the front end hears of it as of a dialog that ended with 0.
BOOL DestroyWindow(HWND window);
BOOL EndDialog(HWND dialog, INT_PTR result);
HWND GetDlgItem(HWND dialog, int id);
int GetDlgCtrlID(HWND control);
int GetWindowTextA(HWND window, LPSTR buffer, int maxCount);
int GetWindowTextLengthA(HWND window);
BOOL SetWindowTextA(HWND window, LPCSTR text);
UINT GetDlgItemTextA(HWND dialog, int id, LPSTR buffer, int maxCount);
BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text);
HWND SetFocus(HWND window);
HWND GetFocus();
LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam);
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);

// Window geometry. The stand-in has no screen and no frames: a dialog's window rectangle is its
// client area at (0, 0), and a control's is its place in that area, in pixels.
BOOL GetClientRect(HWND window, RECT* rect);
BOOL GetWindowRect(HWND window, RECT* rect);
int MapWindowPoints(HWND from, HWND to, POINT* points, UINT count);
BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint);
// Asks for a window to be drawn again; the front ends draw every change of the model already.
BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase);
// Dialog units to pixels in the dialog's font.
BOOL MapDialogRect(HWND dialog, RECT* rect);
BOOL IsChild(HWND parent, HWND window);
// The first control (in template order) whose place holds a point of the dialog's client area; the
// dialog itself where none does, nullptr outside it.
HWND ChildWindowFromPoint(HWND parent, POINT point);
HWND GetParent(HWND window);

// Keyboard accelerators, and the message-filter hook through which a dialog-based window sees
// the keys of its modal loop.
HACCEL LoadAcceleratorsA(HINSTANCE instance, LPCSTR tableName);
int TranslateAcceleratorA(HWND window, HACCEL table, MSG* message);
HHOOK SetWindowsHookExA(int kind, HOOKPROC proc, HINSTANCE module, DWORD threadId);
LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam);
BOOL UnhookWindowsHookEx(HHOOK hook);
DWORD GetCurrentThreadId();

// Popup menus.
HMENU CreatePopupMenu();
BOOL AppendMenuA(HMENU menu, UINT flags, UINT_PTR id, LPCSTR text);
BOOL DestroyMenu(HMENU menu);
// With TPM_RETURNCMD, the chosen command's id, 0 when the menu was dismissed.
BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int reserved, HWND owner, const RECT* rect);

// A dialog's menu bar and its popups, which the program may change while it runs; the front end
// draws the change once DrawMenuBar is called. Positions count from 0; GetMenuItemID gives -1 for
// a popup, GetSubMenu nullptr for an item that is none.
HMENU GetMenu(HWND window);
HMENU GetSubMenu(HMENU menu, int position);
int GetMenuItemCount(HMENU menu);
UINT GetMenuItemID(HMENU menu, int position);
// MF_BYCOMMAND looks for the command in the popups too, as Windows does.
BOOL InsertMenuA(HMENU menu, UINT position, UINT flags, UINT_PTR id, LPCSTR text);
BOOL DeleteMenu(HMENU menu, UINT position, UINT flags);
BOOL DrawMenuBar(HWND window);

// The mouse held by one window (SetCapture), the pointer's place in screen coordinates (the
// stand-in puts a dialog's client area at the screen's origin) and its shape.
HWND SetCapture(HWND window);
BOOL ReleaseCapture();
HWND GetCapture();
BOOL GetCursorPos(POINT* point);
BOOL ScreenToClient(HWND window, POINT* point);
// The system's pointers and icons, by the ids below; the stand-in has no others.
HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name);
HCURSOR SetCursor(HCURSOR cursor);
HICON LoadIconA(HINSTANCE instance, LPCSTR name);
inline LPCSTR const IDC_ARROW = MAKEINTRESOURCEA(32512);
inline LPCSTR const IDC_SIZEWE = MAKEINTRESOURCEA(32644);
inline LPCSTR const IDI_INFORMATION = MAKEINTRESOURCEA(32516);
inline LPCSTR const IDI_WARNING = MAKEINTRESOURCEA(32515);
// A dialog procedure's answer to a message it handled.
LONG_PTR SetWindowLongPtrA(HWND window, int index, LONG_PTR value);

// Memory handed to the clipboard, and the clipboard itself: CF_TEXT is text in the ANSI code
// page, ended by a zero byte, with lines ending in CR LF.
constexpr UINT GMEM_MOVEABLE = 0x0002;
constexpr UINT CF_TEXT = 1;
HGLOBAL GlobalAlloc(UINT flags, std::size_t bytes);
LPVOID GlobalLock(HGLOBAL memory);
BOOL GlobalUnlock(HGLOBAL memory);
HGLOBAL GlobalFree(HGLOBAL memory);
BOOL OpenClipboard(HWND owner);
BOOL EmptyClipboard();
// The clipboard owns the memory once it is set.
HANDLE SetClipboardData(UINT format, HANDLE memory);
BOOL CloseClipboard();

// The user's settings under HKEY_CURRENT_USER, as the registry keeps them on Windows; the front end
// decides where they live (Qt's settings, the script's settings file, or the run alone).
inline HKEY const HKEY_CURRENT_USER = reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000001u));
constexpr LONG ERROR_SUCCESS = 0;
constexpr LONG ERROR_FILE_NOT_FOUND = 2;
constexpr LONG ERROR_INVALID_HANDLE = 6;
constexpr LONG ERROR_MORE_DATA = 234;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_READ = 0x20019;
constexpr REGSAM KEY_WRITE = 0x20006;
LSTATUS RegCreateKeyExA(HKEY parent, LPCSTR subKey, DWORD reserved, LPSTR keyClass, DWORD options, REGSAM access,
                        SECURITY_ATTRIBUTES* security, HKEY* result, DWORD* disposition);
LSTATUS RegOpenKeyExA(HKEY parent, LPCSTR subKey, DWORD options, REGSAM access, HKEY* result);
// Only REG_SZ values; with data nullptr, size receives the bytes the value needs, its zero included.
LSTATUS RegQueryValueExA(HKEY key, LPCSTR name, DWORD* reserved, DWORD* type, BYTE* data, DWORD* size);
LSTATUS RegSetValueExA(HKEY key, LPCSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD size);
LSTATUS RegDeleteValueA(HKEY key, LPCSTR name);
LSTATUS RegCloseKey(HKEY key);

// Files dropped from a file manager.
void DragAcceptFiles(HWND window, BOOL accept);
// index 0xFFFFFFFF: the number of files; buffer nullptr: the length of one path.
UINT DragQueryFileA(HDROP drop, UINT index, LPSTR buffer, UINT size);
// Where the files were dropped, in the client area of the window that took them; TRUE when that
// was the client area.
BOOL DragQueryPoint(HDROP drop, POINT* point);
void DragFinish(HDROP drop);
#endif
