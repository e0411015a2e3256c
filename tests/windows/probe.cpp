// A small Windows console tool that the GUI tests run beside the program under Wine: it finds
// top-level windows by their titles and types keys into them as a user would.
//
//   probe wait TITLE [SECONDS]   waits until a visible window titled TITLE exists (default 20 s)
//   probe alt TITLE LETTER       puts that window in front and presses Alt+LETTER
//   probe list                   prints the titles of the visible top-level windows
//   probe resources EXE          prints the dialogs, menus and icon groups EXE holds, and its
//                                version: "dialogs 102 104 ...; menus 101; icons 103; version 1.1.0.0";
//                                then the version block's other fields ("CompanyName=...; ..."),
//                                and the sizes and bits of icon group 1 ("icon 1: 16x32 24x32 ...")
//   probe titleicon TITLE EXE    prints "own icon" when the title bar of that window shows EXE's
//                                icon 1 at the small icon size, else "no own icon" (status 1)
//   probe manifest EXE           prints the manifest EXE holds (resource 1 of type 24), or "none"
//   probe items TITLE ID         prints the items of list box ID in that window as the list box
//                                holds them (its wide text), in UTF-8, one a line
//   probe select TITLE ID TEXT OTHER
//                                selects the item TEXT of list box ID in that window as a click does
//                                (LB_SETCURSEL, then LBN_SELCHANGE to the window), waits until the
//                                window has handled it and its lists are painted, and prints the
//                                milliseconds that took and the count of list box OTHER then
//   probe reference N            the fair reference of such a fill: a sorted list box of its own on
//                                screen given the N names file00000.txt... the way a program that
//                                knows its list best fills it (not drawn while filled, room made
//                                first), painted; prints the milliseconds that took
//   probe command TITLE ID       posts the command ID to that window, as its menu or key would
//   probe size TITLE W H         makes that window W by H pixels; "max" for W maximises it
//   probe controls TITLE FILE    saves the window as the screen shows it to FILE (a BMP), and
//                                prints a line for each control: "ID CLASS shown|hidden
//                                drawn|blank", "fixed" for an edit box whose text (starting
//                                "Wi") is in a fixed-pitch font, and "at X,Y WxH",
//                                its place in the window's client area; a shown control is blank
//                                when its whole place on the screen is one colour
//   probe type TITLE ID TEXT     puts TEXT into the edit box ID of that window, or into the
//                                edit box inside control ID (a combo box's)
//   probe catch SECONDS          shows a window "Probe Drop" that takes files dropped on it through
//                                OLE, as Explorer does, and prints each dropped file's name and
//                                bytes ("NAME: BYTES"); ends after a drop, or after SECONDS (status 1)
//   probe drag TITLE ID TEXT TO  drags the item TEXT of list ID in that window with the mouse (a real
//                                press, moves and release) onto the middle of the window titled TO
//   probe tip TITLE ID TEXT      rests the mouse on the item TEXT of list ID in that window and prints
//                                the text of the tooltip that comes up (status 1 when none comes)
//   probe codepage               prints the system's ANSI and OEM code pages ("1251 866"), as a
//                                program without a code page of its own in its manifest gets them
//   probe share FILE             opens FILE for reading as a program that lets nobody delete or
//                                replace it does, prints "open" and keeps it open until its
//                                standard input ends
//   probe hold FILE              takes the lock the program takes before it writes FILE, prints
//                                "locked" and holds it until its standard input ends: another
//                                Parcelscope writing the archive, for the scenario tables
//
// Exit status 0 on success; 1, with the titles seen, when the window never came.
#include <windows.h>
#include <ole2.h>
#include <shellapi.h>
#include <commctrl.h>

#include <algorithm>
#include <chrono>
#include <cstdint>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "files/replace.h"

namespace {

using Windows = std::vector<std::pair<HWND, std::string>>;

BOOL CALLBACK AddVisible(HWND window, LPARAM out) {
  if (!IsWindowVisible(window)) return TRUE;
  char title[512];
  GetWindowTextA(window, title, sizeof title);
  reinterpret_cast<Windows*>(out)->emplace_back(window, title);
  return TRUE;
}

Windows VisibleWindows() {
  Windows found;
  EnumWindows(AddVisible, reinterpret_cast<LPARAM>(&found));
  return found;
}

HWND WaitFor(const std::string& title, double seconds) {
  const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(seconds * 1000);
  do {
    for (const auto& [window, text] : VisibleWindows()) {
      if (text == title) return window;
    }
    Sleep(100);
  } while (GetTickCount64() < end);
  return nullptr;
}

int List() {
  for (const auto& [window, text] : VisibleWindows()) std::printf("\"%s\"\n", text.c_str());
  return 0;
}

int Missing(const std::string& title) {
  std::printf("no window titled \"%s\"; the visible windows:\n", title.c_str());
  List();
  return 1;
}

void Key(WORD key, bool up, std::vector<INPUT>& out) {
  INPUT input{};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = key;
  input.ki.wScan = static_cast<WORD>(MapVirtualKeyA(key, MAPVK_VK_TO_VSC));
  input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
  out.push_back(input);
}

int PressAlt(const std::string& title, char letter) {
  HWND window = WaitFor(title, 20);
  if (window == nullptr) return Missing(title);
  SetForegroundWindow(window);
  Sleep(200);
  std::vector<INPUT> inputs;
  const WORD key = static_cast<WORD>(std::toupper(static_cast<unsigned char>(letter)));
  Key(VK_MENU, false, inputs);
  Key(key, false, inputs);
  Key(key, true, inputs);
  Key(VK_MENU, true, inputs);
  UINT sent = SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
  if (sent != inputs.size()) {
    std::printf("SendInput delivered %u of %u key events\n", sent, static_cast<unsigned>(inputs.size()));
    return 1;
  }
  return 0;
}

BOOL CALLBACK AddId(HMODULE, LPCSTR, LPSTR name, LONG_PTR out) {
  if (IS_INTRESOURCE(name)) {
    reinterpret_cast<std::vector<int>*>(out)->push_back(static_cast<int>(reinterpret_cast<ULONG_PTR>(name)));
  }
  return TRUE;
}

std::string Ids(HMODULE module, LPCSTR type) {
  std::vector<int> ids;
  EnumResourceNamesA(module, type, AddId, reinterpret_cast<LONG_PTR>(&ids));
  std::string out;
  for (int id : ids) {
    if (!out.empty()) out += ' ';
    out += std::to_string(id);
  }
  return out;
}

int Resources(const char* path) {
  HMODULE module = LoadLibraryExA(path, nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (module == nullptr) {
    std::printf("cannot load %s\n", path);
    return 1;
  }
  std::string version = "none";
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeA(path, &ignored);
  std::vector<char> block(size);
  void* text = nullptr;
  UINT length = 0;
  if (size != 0 && GetFileVersionInfoA(path, 0, size, block.data()) &&
      VerQueryValueA(block.data(), "\\StringFileInfo\\040904E4\\FileVersion", &text, &length) && length > 0) {
    version = static_cast<const char*>(text);
  }
  // The fields beside the version that Explorer shows, each that the block holds.
  std::string fields;
  for (const char* field : {"CompanyName", "LegalCopyright", "OriginalFilename", "ProductName", "FileDescription"}) {
    const std::string key = std::string("\\StringFileInfo\\040904E4\\") + field;
    if (size != 0 && VerQueryValueA(block.data(), key.c_str(), &text, &length) && length > 0) {
      if (!fields.empty()) fields += "; ";
      fields += field;
      fields += '=';
      fields += static_cast<const char*>(text);
    }
  }
  std::printf("dialogs %s; menus %s; icons %s; version %s\n", Ids(module, MAKEINTRESOURCEA(5)).c_str(),
              Ids(module, MAKEINTRESOURCEA(4)).c_str(), Ids(module, MAKEINTRESOURCEA(14)).c_str(), version.c_str());
  std::printf("%s\n", fields.c_str());
  // The sizes and colour depths of the first icon group, the one Explorer shows.
  HRSRC group = FindResourceA(module, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(14));
  const auto* directory = group != nullptr ? static_cast<const BYTE*>(LockResource(LoadResource(module, group)))
                                           : nullptr;
  std::string images;
  if (directory != nullptr) {
    const int count = directory[4] | (directory[5] << 8);
    for (int i = 0; i < count; ++i) {
      const BYTE* entry = directory + 6 + 14 * i;
      const int side = entry[0] == 0 ? 256 : entry[0];
      const int bits = entry[6] | (entry[7] << 8);
      if (!images.empty()) images += ' ';
      images += std::to_string(side);
      images += 'x';
      images += std::to_string(bits);
    }
  }
  std::printf("icon 1: %s\n", images.empty() ? "none" : images.c_str());
  FreeLibrary(module);
  return 0;
}

int Manifest(const char* path) {
  HMODULE module = LoadLibraryExA(path, nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (module == nullptr) {
    std::printf("cannot load %s\n", path);
    return 1;
  }
  HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24));
  HGLOBAL loaded = found != nullptr ? LoadResource(module, found) : nullptr;
  const void* bytes = loaded != nullptr ? LockResource(loaded) : nullptr;
  if (bytes == nullptr) {
    std::printf("none\n");
  } else {
    std::fwrite(bytes, 1, SizeofResource(module, found), stdout);
  }
  FreeLibrary(module);
  return 0;
}

int Hold(const char* path) {
  files::FileLock lock;
  if (lock.Acquire(path, std::chrono::milliseconds(0)) != files::FileLock::Result::Locked) {
    std::printf("cannot lock %s\n", path);
    return 1;
  }
  std::printf("locked\n");
  std::fflush(stdout);
  char buffer[256];
  DWORD n = 0;
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  while (ReadFile(input, buffer, sizeof buffer, &n, nullptr) && n > 0) {
  }
  return 0;
}

// Argument i of the command line as given, every character of it: argv has them in the system's
// code page only.
std::wstring WideArgument(int i) {
  int count = 0;
  LPWSTR* words = CommandLineToArgvW(GetCommandLineW(), &count);
  std::wstring word = words != nullptr && i < count ? words[i] : L"";
  if (words != nullptr) LocalFree(words);
  return word;
}

std::string Utf8(const std::wstring& wide) {
  const int n = static_cast<int>(wide.size());
  const int size = n == 0 ? 0 : WideCharToMultiByte(CP_UTF8, 0, wide.data(), n, nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(size), '\0');
  if (size > 0) WideCharToMultiByte(CP_UTF8, 0, wide.data(), n, text.data(), size, nullptr, nullptr);
  return text;
}

int Items(const std::string& title, int id) {
  HWND window = WaitFor(title, 20);
  if (window == nullptr) return Missing(title);
  HWND list = GetDlgItem(window, id);
  if (list == nullptr) {
    std::printf("no control %d in \"%s\"\n", id, title.c_str());
    return 1;
  }
  const LRESULT count = SendMessageW(list, LB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    std::wstring item(static_cast<std::size_t>(SendMessageW(list, LB_GETTEXTLEN, i, 0)) + 1, L'\0');
    item.resize(static_cast<std::size_t>(SendMessageW(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(item.data()))));
    std::printf("%s\n", Utf8(item).c_str());
  }
  return 0;
}

int Select(const std::string& title, int id, const char* text, int other) {
  HWND window = WaitFor(title, 20);
  if (window == nullptr) return Missing(title);
  HWND list = GetDlgItem(window, id);
  const std::wstring wide = WideArgument(4);
  const LRESULT item =
      SendMessageW(list, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(wide.c_str()));
  if (item == LB_ERR) {
    std::printf("no item \"%s\" in list %d\n", text, id);
    return 1;
  }
  LARGE_INTEGER frequency{}, start{}, end{};
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&start);
  if ((GetWindowLongW(list, GWL_STYLE) & (LBS_EXTENDEDSEL | LBS_MULTIPLESEL)) != 0) {
    SendMessageW(list, LB_SETSEL, FALSE, -1);
    SendMessageW(list, LB_SETSEL, TRUE, item);
  } else {
    SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(item), 0);
  }
  SendMessageW(window, WM_COMMAND, MAKEWPARAM(id, LBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
  // Painting is done when the window's thread next has nothing else to do: a message sent to it
  // after the paint is answered after it.
  UpdateWindow(window);
  UpdateWindow(GetDlgItem(window, other));
  SendMessageW(window, WM_NULL, 0, 0);
  QueryPerformanceCounter(&end);
  const double ms = 1000.0 * static_cast<double>(end.QuadPart - start.QuadPart) /
                    static_cast<double>(frequency.QuadPart);
  std::printf("%.0f ms, %ld items\n", ms,
              static_cast<long>(SendMessageW(GetDlgItem(window, other), LB_GETCOUNT, 0, 0)));
  return 0;
}

int Reference(int n) {
  HWND list = CreateWindowExW(0, L"ListBox", L"reference",
                              WS_OVERLAPPEDWINDOW | WS_VISIBLE | WS_VSCROLL | LBS_SORT | LBS_NOTIFY | LBS_EXTENDEDSEL,
                              0, 0, 300, 400, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  if (list == nullptr) return 1;
  UpdateWindow(list);
  LARGE_INTEGER frequency{}, start{}, end{};
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&start);
  SendMessageW(list, WM_SETREDRAW, FALSE, 0);
  SendMessageW(list, LB_INITSTORAGE, static_cast<WPARAM>(n), static_cast<LPARAM>(n) * 32);
  wchar_t name[32];
  for (int i = 0; i < n; ++i) {
    wsprintfW(name, L"file%05d.txt", i);
    const LRESULT at = SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
    SendMessageW(list, LB_SETITEMDATA, static_cast<WPARAM>(at), i + 1);
  }
  SendMessageW(list, WM_SETREDRAW, TRUE, 0);
  InvalidateRect(list, nullptr, TRUE);
  UpdateWindow(list);
  QueryPerformanceCounter(&end);
  const double ms = 1000.0 * static_cast<double>(end.QuadPart - start.QuadPart) /
                    static_cast<double>(frequency.QuadPart);
  std::printf("%.0f ms\n", ms);
  DestroyWindow(list);
  return 0;
}

int Command(const std::string& title, int id) {
  HWND window = WaitFor(title, 20);
  if (window == nullptr) return Missing(title);
  PostMessageW(window, WM_COMMAND, MAKEWPARAM(id, 0), 0);
  return 0;
}

int Size(const std::string& title, const char* width, int height) {
  HWND window = WaitFor(title, 20);
  if (window == nullptr) return Missing(title);
  if (std::strcmp(width, "max") == 0) {
    ShowWindow(window, SW_MAXIMIZE);
  } else {
    ShowWindow(window, SW_RESTORE);
    // At the screen's corner, so that the whole window is on the screen to be looked at.
    SetWindowPos(window, nullptr, 0, 0, std::atoi(width), height, SWP_NOZORDER);
  }
  SendMessageW(window, WM_NULL, 0, 0);
  return 0;
}

// Whether an edit box shows its text in a fixed-pitch font: its first two characters (a text
// that starts "Wi") take the same room. (Its font itself is the other program's, out of reach.)
bool FixedPitch(HWND control) {
  wchar_t name[16] = L"";
  if (GetClassNameW(control, name, 16) == 0 || lstrcmpiW(name, L"Edit") != 0) return false;
  if (SendMessageW(control, WM_GETTEXTLENGTH, 0, 0) < 3) return false;
  const LRESULT a = SendMessageW(control, EM_POSFROMCHAR, 0, 0);
  const LRESULT b = SendMessageW(control, EM_POSFROMCHAR, 1, 0);
  const LRESULT c = SendMessageW(control, EM_POSFROMCHAR, 2, 0);
  const int x0 = static_cast<short>(LOWORD(a)), x1 = static_cast<short>(LOWORD(b)),
            x2 = static_cast<short>(LOWORD(c));
  return x1 - x0 > 0 && x1 - x0 == x2 - x1;
}

int Controls(const std::string& title, const char* file) {
  HWND window = WaitFor(title, 20);
  if (window == nullptr) return Missing(title);
  SetForegroundWindow(window);
  SendMessageW(window, WM_NULL, 0, 0);
  Sleep(500);
  SendMessageW(window, WM_NULL, 0, 0);
  RECT frame{};
  GetWindowRect(window, &frame);
  // What lies past the screen's edge (a maximised window's frame) is not on the screen to be seen.
  const RECT screenArea{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  IntersectRect(&frame, &frame, &screenArea);
  const int width = frame.right - frame.left, height = frame.bottom - frame.top;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // top row first
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP shot = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(memory, shot);
  BitBlt(memory, 0, 0, width, height, screen, frame.left, frame.top, SRCCOPY);
  GdiFlush();
  const auto* pixels = static_cast<const std::uint32_t*>(bits);
  int failed = 0;
  for (HWND c = GetWindow(window, GW_CHILD); c != nullptr; c = GetWindow(c, GW_HWNDNEXT)) {
    wchar_t name[32] = L"";
    GetClassNameW(c, name, 32);
    const bool shown = IsWindowVisible(c) != FALSE;
    RECT r{};
    GetWindowRect(c, &r);
    bool drawn = false;
    for (int y = std::max(r.top, frame.top); shown && !drawn && y < std::min(r.bottom, frame.bottom); ++y) {
      for (int x = std::max(r.left, frame.left); !drawn && x < std::min(r.right, frame.right); ++x) {
        const std::uint32_t first =
            pixels[(std::max(r.top, frame.top) - frame.top) * width + (std::max(r.left, frame.left) - frame.left)];
        drawn = (pixels[(y - frame.top) * width + (x - frame.left)] & 0xFFFFFF) != (first & 0xFFFFFF);
      }
    }
    if (shown && !drawn && r.right > r.left && r.bottom > r.top) failed = 1;
    POINT corner{r.left, r.top};
    ScreenToClient(window, &corner);
    std::printf("%d %s %s %s%s at %ld,%ld %ldx%ld\n", GetDlgCtrlID(c), Utf8(name).c_str(), shown ? "shown" : "hidden",
                shown ? (drawn ? "drawn" : "blank") : "-", FixedPitch(c) ? " fixed" : "", corner.x, corner.y,
                r.right - r.left, r.bottom - r.top);
  }
  // The picture as a BMP file: its headers, then the rows from the bottom up.
  BITMAPFILEHEADER head{};
  BITMAPINFOHEADER body = info.bmiHeader;
  body.biHeight = height;
  const DWORD rowBytes = static_cast<DWORD>(width) * 4;
  head.bfType = 0x4D42;
  head.bfOffBits = sizeof head + sizeof body;
  head.bfSize = head.bfOffBits + rowBytes * static_cast<DWORD>(height);
  if (FILE* out = std::fopen(file, "wb")) {
    std::fwrite(&head, sizeof head, 1, out);
    std::fwrite(&body, sizeof body, 1, out);
    for (int y = height - 1; y >= 0; --y)
      std::fwrite(pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(width), rowBytes, 1, out);
    std::fclose(out);
  }
  SelectObject(memory, old);
  DeleteObject(shot);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return failed;
}

// Whether the title bar of the window shows the small icon of exe: nine in ten of the icon's
// opaque pixels, as the system loads them from exe, are found on the screen at the top left of
// the window.
// (Asking the window for its icon is no help: Wine answers another process's WM_GETICON with none.)
int TitleIcon(const std::string& title, const char* exe) {
  HWND window = WaitFor(title, 20);
  if (window == nullptr) return Missing(title);
  HMODULE module = LoadLibraryExA(exe, nullptr, LOAD_LIBRARY_AS_DATAFILE);
  const int side = GetSystemMetrics(SM_CXSMICON);
  HICON icon = module != nullptr
                   ? static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(1), IMAGE_ICON, side, side, 0))
                   : nullptr;
  if (icon == nullptr) {
    std::printf("no icon 1 in %s\n", exe);
    return 1;
  }
  ICONINFO parts{};
  GetIconInfo(icon, &parts);
  HDC screen = GetDC(nullptr);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = side;
  info.bmiHeader.biHeight = -side;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  std::vector<std::uint32_t> own(static_cast<std::size_t>(side * side)), mask(own.size());
  GetDIBits(screen, parts.hbmColor, 0, static_cast<UINT>(side), own.data(), &info, DIB_RGB_COLORS);
  GetDIBits(screen, parts.hbmMask, 0, static_cast<UINT>(side), mask.data(), &info, DIB_RGB_COLORS);
  SetForegroundWindow(window);
  SendMessageW(window, WM_NULL, 0, 0);
  Sleep(300);
  RECT frame{};
  GetWindowRect(window, &frame);
  const int width = 48, height = 40;
  HDC memory = CreateCompatibleDC(screen);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  void* bits = nullptr;
  HBITMAP shot = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(memory, shot);
  BitBlt(memory, 0, 0, width, height, screen, std::max(0L, frame.left), std::max(0L, frame.top), SRCCOPY);
  GdiFlush();
  const auto* pixels = static_cast<const std::uint32_t*>(bits);
  bool found = false;
  for (int y0 = 0; !found && y0 + side <= height; ++y0) {
    for (int x0 = 0; !found && x0 + side <= width; ++x0) {
      // The opaque pixels are those the mask leaves black; a few at the edges are blended with the
      // title bar, the rest are the icon's own colours.
      int opaque = 0, same = 0;
      for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
          const std::size_t at = static_cast<std::size_t>(y * side + x);
          if ((mask[at] & 0xFFFFFF) != 0) continue;
          ++opaque;
          if ((pixels[(y0 + y) * width + x0 + x] & 0xFFFFFF) == (own[at] & 0xFFFFFF)) ++same;
        }
      }
      found = opaque > side * side / 4 && same * 10 >= opaque * 9;
    }
  }
  SelectObject(memory, old);
  DeleteObject(shot);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  DeleteObject(parts.hbmColor);
  DeleteObject(parts.hbmMask);
  DestroyIcon(icon);
  std::printf("%s\n", found ? "own icon" : "no own icon");
  return found ? 0 : 1;
}

int Type(const std::string& title, int id) {
  HWND window = WaitFor(title, 20);
  if (window == nullptr) return Missing(title);
  HWND control = GetDlgItem(window, id);
  if (control == nullptr) {
    std::printf("no control %d in \"%s\"\n", id, title.c_str());
    return 1;
  }
  // A combo box's own edit box is the one typed into.
  if (HWND inner = FindWindowExW(control, nullptr, L"Edit", nullptr)) control = inner;
  if (HWND combo = FindWindowExW(control, nullptr, L"ComboBox", nullptr)) {
    if (HWND inner = FindWindowExW(combo, nullptr, L"Edit", nullptr)) control = inner;
  }
  const std::wstring wide = WideArgument(4);
  SendMessageW(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(wide.c_str()));
  return 0;
}

class Catcher : public IDropTarget {
 public:
  virtual ~Catcher() = default;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
    if (IsEqualIID(id, IID_IUnknown) || IsEqualIID(id, IID_IDropTarget)) {
      *object = static_cast<IDropTarget*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE DragEnter(IDataObject*, DWORD, POINTL, DWORD* effect) override {
    *effect = DROPEFFECT_COPY;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DragOver(DWORD, POINTL, DWORD* effect) override {
    *effect = DROPEFFECT_COPY;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DragLeave() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD, POINTL, DWORD* effect) override {
    *effect = DROPEFFECT_COPY;
    FORMATETC format{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM medium{};
    if (data->GetData(&format, &medium) == S_OK) {
      HDROP drop = static_cast<HDROP>(medium.hGlobal);
      const UINT count = DragQueryFileW(drop, 0xFFFFFFFFu, nullptr, 0);
      for (UINT i = 0; i < count; ++i) {
        std::wstring path(DragQueryFileW(drop, i, nullptr, 0) + 1, L'\0');
        path.resize(DragQueryFileW(drop, i, path.data(), static_cast<UINT>(path.size())));
        std::string bytes;
        HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        char buffer[256];
        DWORD got = 0;
        while (h != INVALID_HANDLE_VALUE && ReadFile(h, buffer, sizeof buffer, &got, nullptr) && got > 0)
          bytes.append(buffer, got);
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
        const std::size_t slash = path.find_last_of(L"\\/");
        std::printf("%s: %s\n", Utf8(path.substr(slash + 1)).c_str(), bytes.c_str());
      }
      ReleaseStgMedium(&medium);
    }
    std::fflush(stdout);
    dropped = true;
    return S_OK;
  }
  bool dropped = false;
};

int Catch(double seconds) {
  OleInitialize(nullptr);
  HWND window = CreateWindowExW(WS_EX_TOPMOST, L"Static", L"Probe Drop", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 600, 400,
                                300, 250, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  Catcher catcher;
  if (window == nullptr || FAILED(RegisterDragDrop(window, &catcher))) {
    std::printf("cannot take drops\n");
    return 1;
  }
  const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(seconds * 1000);
  MSG message;
  while (!catcher.dropped && GetTickCount64() < end) {
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    Sleep(10);
  }
  RevokeDragDrop(window);
  DestroyWindow(window);
  OleUninitialize();
  return catcher.dropped ? 0 : 1;
}

void MouseTo(POINT at, DWORD buttons) {
  INPUT input{};
  input.type = INPUT_MOUSE;
  input.mi.dx = static_cast<LONG>(at.x * 65535 / (GetSystemMetrics(SM_CXSCREEN) - 1));
  input.mi.dy = static_cast<LONG>(at.y * 65535 / (GetSystemMetrics(SM_CYSCREEN) - 1));
  input.mi.dwFlags = MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_MOVE | buttons;
  SendInput(1, &input, sizeof input);
  Sleep(30);
}

int Drag(const std::string& title, int id, const char* text, const std::string& to) {
  HWND window = WaitFor(title, 20);
  if (window == nullptr) return Missing(title);
  HWND target = WaitFor(to, 20);
  if (target == nullptr) return Missing(to);
  HWND list = GetDlgItem(window, id);
  const std::wstring wide = WideArgument(4);
  const LRESULT item =
      SendMessageW(list, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(wide.c_str()));
  RECT place{};
  if (item == LB_ERR ||
      SendMessageW(list, LB_GETITEMRECT, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&place)) == LB_ERR) {
    std::printf("no item \"%s\" in list %d\n", text, id);
    return 1;
  }
  SetForegroundWindow(window);
  Sleep(200);
  POINT from{(place.left + place.right) / 2, (place.top + place.bottom) / 2};
  ClientToScreen(list, &from);
  RECT goal{};
  GetWindowRect(target, &goal);
  const POINT end{(goal.left + goal.right) / 2, (goal.top + goal.bottom) / 2};
  MouseTo(from, 0);
  MouseTo(from, MOUSEEVENTF_LEFTDOWN);
  for (int step = 1; step <= 20; ++step) {
    MouseTo(POINT{from.x + (end.x - from.x) * step / 20, from.y + (end.y - from.y) * step / 20}, 0);
  }
  Sleep(200);
  MouseTo(end, 0);
  MouseTo(end, MOUSEEVENTF_LEFTUP);
  return 0;
}

BOOL CALLBACK FindTip(HWND window, LPARAM out) {
  wchar_t name[32] = L"";
  GetClassNameW(window, name, 32);
  if (lstrcmpiW(name, TOOLTIPS_CLASSW) == 0 && IsWindowVisible(window)) {
    *reinterpret_cast<HWND*>(out) = window;
    return FALSE;
  }
  return TRUE;
}

int Tip(const std::string& title, int id, const char* text) {
  HWND window = WaitFor(title, 20);
  if (window == nullptr) return Missing(title);
  HWND list = GetDlgItem(window, id);
  const std::wstring wide = WideArgument(4);
  const LRESULT item =
      SendMessageW(list, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(wide.c_str()));
  RECT place{};
  if (item == LB_ERR ||
      SendMessageW(list, LB_GETITEMRECT, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&place)) == LB_ERR) {
    std::printf("no item \"%s\" in list %d\n", text, id);
    return 1;
  }
  SetForegroundWindow(window);
  Sleep(200);
  POINT at{place.left + 8, (place.top + place.bottom) / 2};
  ClientToScreen(list, &at);
  MouseTo(POINT{at.x - 4, at.y}, 0);
  MouseTo(at, 0);
  HWND tip = nullptr;
  for (int wait = 0; wait < 40 && tip == nullptr; ++wait) {
    Sleep(100);
    EnumWindows(FindTip, reinterpret_cast<LPARAM>(&tip));
  }
  if (tip == nullptr) {
    std::printf("no tooltip\n");
    return 1;
  }
  // The tooltip's text is in the other program: asked for into memory lent there.
  DWORD process = 0;
  GetWindowThreadProcessId(tip, &process);
  HANDLE other = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, process);
  constexpr std::size_t kChars = 512;
  auto* lent = other != nullptr
                   ? static_cast<char*>(VirtualAllocEx(other, nullptr, sizeof(TOOLINFOW) + kChars * sizeof(wchar_t),
                                                       MEM_COMMIT, PAGE_READWRITE))
                   : nullptr;
  if (lent == nullptr) {
    std::printf("cannot read the tooltip\n");
    return 1;
  }
  TOOLINFOW tool{};
  tool.cbSize = sizeof tool;
  tool.hwnd = list;
  tool.uId = static_cast<UINT_PTR>(id);
  tool.lpszText = reinterpret_cast<LPWSTR>(lent + sizeof tool);
  WriteProcessMemory(other, lent, &tool, sizeof tool, nullptr);
  std::vector<wchar_t> none(kChars, L'\0');
  WriteProcessMemory(other, lent + sizeof tool, none.data(), kChars * sizeof(wchar_t), nullptr);
  SendMessageW(tip, TTM_GETTEXTW, kChars, reinterpret_cast<LPARAM>(lent));
  std::vector<wchar_t> shown(kChars, L'\0');
  ReadProcessMemory(other, lent + sizeof tool, shown.data(), kChars * sizeof(wchar_t), nullptr);
  shown.back() = L'\0';
  VirtualFreeEx(other, lent, 0, MEM_RELEASE);
  CloseHandle(other);
  std::printf("%s\n", Utf8(shown.data()).c_str());
  return 0;
}

int CodePage() {
  std::printf("%u %u\n", GetACP(), GetOEMCP());
  return 0;
}

void WaitForInputEnd() {
  char buffer[256];
  DWORD n = 0;
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  while (ReadFile(input, buffer, sizeof buffer, &n, nullptr) && n > 0) {
  }
}

int Share(const char* path) {
  HANDLE h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    std::printf("cannot open %s\n", path);
    return 1;
  }
  std::printf("open\n");
  std::fflush(stdout);
  WaitForInputEnd();
  CloseHandle(h);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string command = argc > 1 ? argv[1] : "";
  if (command == "list") return List();
  if (command == "wait" && argc >= 3) {
    double seconds = argc >= 4 ? std::atof(argv[3]) : 20;
    return WaitFor(argv[2], seconds) != nullptr ? 0 : Missing(argv[2]);
  }
  if (command == "resources" && argc == 3) return Resources(argv[2]);
  if (command == "hold" && argc == 3) return Hold(argv[2]);
  if (command == "codepage") return CodePage();
  if (command == "tip" && argc == 5) return Tip(argv[2], std::atoi(argv[3]), argv[4]);
  if (command == "catch" && argc == 3) return Catch(std::atof(argv[2]));
  if (command == "drag" && argc == 6) return Drag(argv[2], std::atoi(argv[3]), argv[4], argv[5]);
  if (command == "type" && argc == 5) return Type(argv[2], std::atoi(argv[3]));
  if (command == "titleicon" && argc == 4) return TitleIcon(argv[2], argv[3]);
  if (command == "command" && argc == 4) return Command(argv[2], std::atoi(argv[3]));
  if (command == "size" && argc == 5) return Size(argv[2], argv[3], std::atoi(argv[4]));
  if (command == "controls" && argc == 4) return Controls(argv[2], argv[3]);
  if (command == "reference" && argc == 3) return Reference(std::atoi(argv[2]));
  if (command == "select" && argc == 6) return Select(argv[2], std::atoi(argv[3]), argv[4], std::atoi(argv[5]));
  if (command == "items" && argc == 4) return Items(argv[2], std::atoi(argv[3]));
  if (command == "share" && argc == 3) return Share(argv[2]);
  if (command == "manifest" && argc == 3) return Manifest(argv[2]);
  if (command == "alt" && argc == 4 && std::strlen(argv[3]) == 1) return PressAlt(argv[2], argv[3][0]);
  std::fprintf(stderr,
               "usage: probe wait TITLE [SECONDS] | probe alt TITLE LETTER | probe list | probe resources EXE |"
               " probe manifest EXE | probe hold FILE | probe codepage | probe share FILE |"
               " probe items TITLE ID | probe select TITLE ID TEXT OTHER |"
               " probe reference N | probe command TITLE ID | probe size TITLE W|max H |"
               " probe controls TITLE FILE | probe titleicon TITLE EXE |"
               " probe type TITLE ID TEXT |"
               " probe catch SECONDS | probe drag TITLE ID TEXT TO | probe tip TITLE ID TEXT\n");
  return 2;
}
