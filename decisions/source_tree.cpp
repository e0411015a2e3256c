// What both systems' walks share: the check of every name they find, and the CLI's words for what
// they leave out.
#include "decisions/source_tree.h"

#include <vector>

#include "archive/catalogue.h"
#include "archive/display_text.h"
#include "archive/format.h"
#include "archive/names.h"
#include "files/file_services.h"

namespace decisions {

namespace {

bool IsSeparator(char c) {
#ifdef _WIN32
  return c == '/' || c == '\\';
#else
  return c == '/';
#endif
}

}  // namespace

bool IsFile(const SourceFile& source, const files::FileState& file) {
  if (!file.known || source.size != file.size) return false;
  const files::FileState found = files::StateOfPath(source.path);
  return found.known && found.device == file.device && found.inode == file.inode;
}

bool SourceWalk::CollectBelow(const std::string& folder, const std::string& relative, const std::string& directory) {
  std::vector<std::string> parts;
  std::string part;
  for (const char c : relative + '/') {
    if (!IsSeparator(c)) {
      part += c;
      continue;
    }
    // "a//b" and "./a" name what "a/b" and "a" name.
    if (!part.empty() && part != ".") parts.push_back(part);
    part.clear();
  }
  const std::string base(archive::IsRootLabel(directory) ? std::string_view{} : std::string_view(directory));
  if (parts.empty() && (relative.empty() || !IsSeparator(relative.front()))) return CollectContents(folder, base);
  // A path from the root is stored from the root: a leading backslash, which no folder keeps.
  std::string stored = !relative.empty() && IsSeparator(relative.front()) ? base + "\\" : base;
  std::vector<std::size_t> ends;
  for (const std::string& p : parts) {
    if (!stored.empty() && stored.back() != '\\') stored += '\\';
    stored += archive::StoredFromSystemText(p);
    ends.push_back(stored.size());
  }
  // The whole name is blamed for a ".." or a root anywhere in it; a folder on the way whose own
  // name holds a backslash, for itself.
  if (parts.empty() || archive::StoredNameLeavesFolder(stored)) {
    leaving = stored;
    return false;
  }
  std::string path = folder;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (!StaysInFolder(stored.substr(0, ends[i]), parts[i])) return false;
    path = files::JoinPath(path, parts[i]);
  }
  const std::size_t slash = stored.find_last_of('\\');
  return Collect(path, slash == std::string::npos ? std::string() : stored.substr(0, slash));
}

bool SourceWalk::StaysInFolder(const std::string& stored, const std::string& ownName) {
  const std::string ownStored = archive::StoredFromSystemText(ownName);
  if (const auto found = archive::NameLeavingFolder(stored, ownStored)) {
    leaving = std::string(*found);
    return false;
  }
  return true;
}

std::string SkippedText(const Skipped& skipped) {
  const std::string& path = skipped.path;
  switch (skipped.why) {
    case Skipped::Why::Missing:
      return "Unable to read " + path + ": " + skipped.reason;
    case Skipped::Why::NoName:
      return "not added: " + path + " has no name to store";
    case Skipped::Why::NotAFile:
      return "not added: " + path + " is not a file or a folder";
    case Skipped::Why::Link:
      return "not added: " + path +
             (skipped.reason.empty() ? " is a symbolic link" : " is a link (" + skipped.reason + ")");
    case Skipped::Why::Unreadable:
      return "Unable to read " + path;
    case Skipped::Why::UnreadableFolder:
      return "Unable to read the folder " + path;
    case Skipped::Why::NamesTooLong:
      return "The names in " + path + " are too long for a GOB archive";
  }
  return {};
}

}  // namespace decisions
