// What a rename decides of the new name, for the window's Rename dialog and the CLI's rename.
#pragma once

#include <string>
#include <string_view>

#include "archive/format.h"

namespace decisions {

enum class NewNameCheck {
  Valid,
  Invalid,      // no file name, a character a file name may not hold, or too long for its field
  LeavesFolder  // a good name that would still not stay in its folder when extracted
};

// Checks the stored name a rename would write (stored) and the file name it ends in (fileName),
// and on Valid fills field with the 128 bytes to write.
NewNameCheck CheckNewName(const std::string& stored, std::string_view fileName, char (&field)[archive::kNameSize]);

}  // namespace decisions
