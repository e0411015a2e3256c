// The probe's way to the other program's windows: found by their titles, and sent keys, commands
// and sizes as a user would; and the command line's own words, in full.
#include "tests/windows/probe.h"

#include <windows.h>
#include <shellapi.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace probe {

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

void Key(WORD key, bool up, std::vector<INPUT>& out) {
  INPUT input{};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = key;
  input.ki.wScan = static_cast<WORD>(MapVirtualKeyA(key, MAPVK_VK_TO_VSC));
  input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
  out.push_back(input);
}

}  // namespace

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

}  // namespace probe
