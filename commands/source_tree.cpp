// What both systems' walks share: the check of every name they find, and the CLI's words for what
// they leave out.
#include "commands/source_tree.h"

#include "archive/display_text.h"
#include "archive/names.h"

namespace commands {

// ownName comes in the system's text and is converted first, so the check gets both names in
// stored form. leaving is set only when this returns false; a name that stays leaves it as it was.
bool SourceWalk::StaysInFolder(const std::string& stored, const std::string& ownName) {
  const std::string ownStored = StoredFromSystemText(ownName);
  if (const auto found = NameLeavingFolder(stored, ownStored)) {
    // ownStored ends with this call, so leaving keeps a string of its own.
    leaving = std::string(*found);
    return false;
  }
  return true;
}

// Only Missing and Link use skipped.reason; for the other cases it is ignored.
std::string SkippedText(const Skipped& skipped) {
  const std::string& path = skipped.path;
  switch (skipped.why) {
    case Skipped::Why::Missing: return "Unable to read " + path + ": " + skipped.reason;
    case Skipped::Why::NoName: return "not added: " + path + " has no name to store";
    case Skipped::Why::NotAFile: return "not added: " + path + " is not a file or a folder";
    case Skipped::Why::Link:
      // Path a with reason r gives "not added: a is a link (r)".
      return "not added: " + path + (skipped.reason.empty() ? " is a symbolic link" : " is a link (" + skipped.reason + ")");
    case Skipped::Why::Unreadable: return "Unable to read " + path;
    case Skipped::Why::UnreadableFolder: return "Unable to read the folder " + path;
    case Skipped::Why::NamesTooLong: return "The names in " + path + " are too long for a GOB archive";
  }
  // The switch has no default, so a compiler can warn of a Why without words; a value outside its
  // cases gives an empty string.
  return {};
}

}  // namespace commands
