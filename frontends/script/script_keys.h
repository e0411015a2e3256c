// The keys of the script language's "key" lines, for every back end that presses them.
#pragma once

#include <cctype>
#include <string>
#include <string_view>

#include "frontends/script/script_reader.h"
#include "platform/win.h"

namespace frontends::script {

// A key as "f3", "delete", "ctrl+o", "alt+f4", "ctrl+shift+x": any of ctrl+, alt+ and shift+,
// then a letter, a digit, f1 to f12, delete, enter or escape. The virtual key and the modifiers
// (FCONTROL, FALT, FSHIFT); false for a word that names no key.
inline bool ParseScriptKey(const std::string& word, int& key, int& modifiers) {
  std::string rest = word;
  modifiers = 0;
  for (;;) {
    if (rest.rfind("ctrl+", 0) == 0) {
      modifiers |= FCONTROL;
      rest.erase(0, 5);
    } else if (rest.rfind("alt+", 0) == 0) {
      modifiers |= FALT;
      rest.erase(0, 4);
    } else if (rest.rfind("shift+", 0) == 0) {
      modifiers |= FSHIFT;
      rest.erase(0, 6);
    } else {
      break;
    }
  }
  key = 0;
  if (rest.size() == 1 && std::isalnum(static_cast<unsigned char>(rest[0]))) {
    key = std::toupper(static_cast<unsigned char>(rest[0]));
  } else if (rest == "delete") {
    key = VK_DELETE;
  } else if (rest == "enter") {
    key = VK_RETURN;
  } else if (rest == "escape") {
    key = VK_ESCAPE;
  } else if (rest.size() >= 2 && rest[0] == 'f') {
    long n = 0;
    if (ParseNumber(std::string_view(rest).substr(1), n) && n >= 1 && n <= 12) key = VK_F1 + static_cast<int>(n) - 1;
  }
  return key != 0;
}

}  // namespace frontends::script
