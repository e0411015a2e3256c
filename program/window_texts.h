// What every part of the main window says with: the program's titles, the error box and a file's
// title. The lowest of the window's files, so that the archive's lists and the shell above them
// both use it and neither calls the other back.
#pragma once

#include <string>
#include <string_view>

#include "platform/win.h"

constexpr char kProgramTitle[] = "Parcelscope";
constexpr char kWorkingTitle[] = "Working...";

// A message box captioned "Error" with the error icon, as nearly every failure is reported.
void ShowError(HWND owner, const std::string& text);
// The file's name and extension, without its folder.
std::string FileTitleOf(std::string_view path);
