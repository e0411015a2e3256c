#include "program/window_texts.h"

void ShowError(HWND owner, const std::string& text) {
  MessageBoxA(owner, text.c_str(), "Error", MB_OK | MB_ICONERROR);
}

std::string FileTitleOf(std::string_view path) {
#ifdef _WIN32
  // A Windows path may end its folder with either slash, or name only a drive before the file.
  std::size_t slash = path.find_last_of("\\/:");
#else
  std::size_t slash = path.find_last_of('/');
#endif
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}
