#include "decisions/new_name.h"

#include "archive/names.h"

namespace decisions {

NewNameCheck CheckNewName(const std::string& stored, std::string_view fileName, char (&field)[archive::kNameSize]) {
  // An empty name would leave an entry without a file name, and a stored name past 127 characters
  // fits no name field with its terminating zero.
  if (fileName.empty() || !archive::IsValidFileName(fileName) || stored.size() > archive::kMaxNewNameLength ||
      !archive::MakeStoredName(stored, field)) {
    return NewNameCheck::Invalid;
  }
  // The name may be good and still not stay in its folder, with the directory chosen or through a
  // backslash of its own.
  if (archive::StoredNameLeavesFolder(stored)) return NewNameCheck::LeavesFolder;
  return NewNameCheck::Valid;
}

}  // namespace decisions
