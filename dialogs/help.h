// Help > Contents (F1): the program's own short manual in a window of its own.
#pragma once

#include <string>

#include "platform/win.h"

void ShowHelp(HWND window);
// The manual as plain text, lines ending in CR LF as an edit box keeps them, and as rich text.
std::string HelpPlainText();
std::string HelpRichText();
