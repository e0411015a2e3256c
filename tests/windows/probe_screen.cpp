// What the screen shows of the other program's window: each control drawn or blank where it is,
// saved as a picture, and the program's own icon in its title bar.
#include "tests/windows/probe.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace probe {

namespace {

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

}  // namespace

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

}  // namespace probe
