#include "commands/import.h"

#include <utility>

#include "archive/display_text.h"
#include "archive/format.h"
#include "archive/names.h"
#include "files/file.h"

namespace commands {

namespace {

std::string Folded(std::string_view name) {
  std::string folded(name);
  for (char& c : folded) c = static_cast<char>(FoldByte(static_cast<unsigned char>(c)));
  return folded;
}

}  // namespace

ImportCheck ImportBatch::Add(SourceFile source, std::string_view ownName) {
  // Unlike the refusals below, such a name says the import is not what the user meant.
  if (const auto leaving = NameLeavingFolder(source.storedName, ownName)) {
    leaving_ = std::string(*leaving);
    return ImportCheck::LeavesFolder;
  }
  // A cut name would be another file's name.
  if (source.storedName.size() > kMaxNewNameLength || source.path.size() > longestSourcePath_) {
    return ImportCheck::TooLong;
  }
  if (source.size > kMaxArchiveOffset) return ImportCheck::TooLarge;
  // Two names equal but for case would give two entries that one lookup cannot tell apart, so the
  // later one could never be found.
  std::string folded = Folded(source.storedName);
  if (catalogue_->FindName(source.storedName) != -1 || folded_.count(folded) != 0) return ImportCheck::Duplicate;
  folded_.insert(std::move(folded));
  files_.push_back(std::move(source));
  return ImportCheck::Accepted;
}

void ImportBatch::Clear() {
  files_.clear();
  folded_.clear();
  leaving_.clear();
}

namespace {

// The indexes of n files in the order they are written.
std::vector<std::size_t> InOrder(std::size_t n, ImportBatch::Order order) {
  std::vector<std::size_t> indexes(n);
  for (std::size_t i = 0; i < n; ++i) indexes[i] = order == ImportBatch::Order::AsAdded ? i : n - 1 - i;
  return indexes;
}

}  // namespace

std::optional<std::size_t> ImportBatch::Open(Order order) {
  for (std::size_t i : InOrder(files_.size(), order)) {
    platform::File file(files_[i].path, platform::File::Mode::Read);
    if (!file.IsOpen()) return i;
    const std::int64_t size = file.Size();
    // An entry's length is a signed 32-bit number in the index.
    if (size < 0 || size > kMaxArchiveOffset) return i;
    files_[i].size = size;
  }
  return std::nullopt;
}

std::vector<AddedEntry> ImportBatch::Added(Order order) const {
  std::vector<AddedEntry> added;
  added.reserve(files_.size());
  for (std::size_t i : InOrder(files_.size(), order)) {
    const SourceFile& f = files_[i];
    added.push_back(AddedEntry::FromFile(f.storedName, static_cast<std::int32_t>(f.size), f.path));
  }
  return added;
}

std::string RefusalText(ImportCheck check, const SourceFile& source) {
  const std::string shown = DisplayText(source.storedName);
  switch (check) {
    case ImportCheck::Accepted: break;
    case ImportCheck::LeavesFolder: return LeavesFolderMessage(shown);
    case ImportCheck::TooLong: return "The name " + shown + " is too long for a GOB archive";
    case ImportCheck::TooLarge: return "not added: " + source.path + " is too large for a GOB archive";
    case ImportCheck::Duplicate: return "Found duplicate file " + shown + ". Cannot add another one";
  }
  return {};
}

}  // namespace commands
