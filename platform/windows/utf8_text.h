// A window's text from UTF-8: the characters it stands for, rather than its bytes read in the
// program's own code page.
#pragma once

#include <string>

#include "platform/windows/win.h"

// Sets window's text to the characters text stands for when it is UTF-8 beyond ASCII; ASCII and
// bytes that are no UTF-8 go in as the program's own code page has them.
inline void SetWindowTextFromUtf8(HWND window, const std::string& text) {
  bool beyondAscii = false;
  for (char c : text) beyondAscii = beyondAscii || static_cast<unsigned char>(c) >= 0x80;
  const int size = static_cast<int>(text.size());
  const int n = beyondAscii ? MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0) : 0;
  if (n <= 0) {
    SetWindowTextA(window, text.c_str());
    return;
  }
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, wide.data(), n);
  SetWindowTextW(window, wide.c_str());
}
