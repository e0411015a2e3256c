/*
 * Gathers the files of one import, refusing those that cannot go in, and turns the rest into the
 * entries of a rewrite. Take checks a file and stores it with the entry it replaces; Open then
 * measures the files and keeps some of them open; Added and ImportPlan build on what those two
 * left. The lists of files, replaced entries and opened files share one index, whatever order the
 * files are written in. The entries handed out may point at the opened files, so the batch must
 * outlive the rewrite and stay unchanged until it ends.
 */
#include "decisions/import_batch.h"

#include <algorithm>
#include <utility>

#include "archive/display_text.h"
#include "archive/format.h"
#include "archive/names.h"
#include "files/file.h"
#include "files/file_services.h"

namespace decisions {

namespace {

std::string Folded(std::string_view name) {
  std::string folded(name);
  for (char& c : folded) c = static_cast<char>(text::FoldByte(static_cast<unsigned char>(c)));
  return folded;
}

}  // namespace

// The index is dropped because without replacing an accepted file leaves it at -1.
ImportCheck ImportBatch::Add(SourceFile source, std::string_view ownName) {
  std::int32_t replaced = -1;
  return Take(std::move(source), ownName, false, replaced);
}

ImportCheck ImportBatch::AddOrReplace(SourceFile source, std::string_view ownName, std::int32_t& replaced) {
  return Take(std::move(source), ownName, true, replaced);
}

// The first check that fails decides the answer, and the batch gains a file only once all have
// passed. A refusal leaves replaced at -1.
ImportCheck ImportBatch::Take(SourceFile source, std::string_view ownName, bool replacing, std::int32_t& replaced) {
  replaced = -1;
  // Unlike the refusals below, such a name says the import is not what the user meant.
  if (const auto leaving = archive::NameLeavingFolder(source.storedName, ownName)) {
    leaving_ = std::string(*leaving);
    return ImportCheck::LeavesFolder;
  }
  // A cut name would be another file's name.
  if (source.storedName.size() > archive::kMaxNewNameLength || source.path.size() > longestSourcePath_) {
    return ImportCheck::TooLong;
  }
  // A size not known yet is below 0 and passes here; Open checks the length it finds.
  if (source.size > archive::kMaxArchiveOffset) return ImportCheck::TooLarge;
  // Two names equal but for case would give two entries that one lookup cannot tell apart, so the
  // later one could never be found.
  std::string folded = Folded(source.storedName);
  if (folded_.count(folded) != 0) return ImportCheck::Duplicate;
  const std::int32_t existing = catalogue_->FindName(source.storedName);
  if (existing != -1) {
    if (!replacing) return ImportCheck::Duplicate;
    // The entry keeps its name as it is spelt.
    source.storedName = std::string(catalogue_->entries[static_cast<std::size_t>(existing)].Name());
    replaced = existing;
  }
  // Folded before the entry's spelling was taken over, which is still the right key: the two
  // spellings differ only in case.
  folded_.insert(std::move(folded));
  files_.push_back(std::move(source));
  replaces_.push_back(replaced);
  return ImportCheck::Accepted;
}

// Closes the files kept open, so entries Added gave out earlier must no longer be used. The
// catalogue and the path limit stay, and the batch can be filled again.
void ImportBatch::Clear() {
  opened_.clear();
  files_.clear();
  replaces_.clear();
  folded_.clear();
  leaving_.clear();
}

namespace {

// The indexes of n files in the order they are written.
std::vector<std::size_t> InOrder(std::size_t n, ImportBatch::Order order) {
  std::vector<std::size_t> indexes(n);
  // For three files LastFirst gives 2, 1, 0.
  for (std::size_t i = 0; i < n; ++i) indexes[i] = order == ImportBatch::Order::AsAdded ? i : n - 1 - i;
  return indexes;
}

}  // namespace

std::optional<std::size_t> ImportBatch::Open(Order order) {
  // Files kept by an earlier call are closed before the system is asked how many may stay open.
  opened_.clear();
  opened_.resize(files_.size());
  std::size_t mayKeep = files::FilesThatMayStayOpen();
  for (std::size_t i : InOrder(files_.size(), order)) {
    files::File file(files_[i].path, files::File::Mode::Read);
    if (!file.IsOpen()) return i;
    const std::int64_t size = file.OpenedSize();
    // An entry's length is a signed 32-bit number in the index.
    if (size < 0 || size > archive::kMaxArchiveOffset) return i;
    files_[i].size = size;
    // Once the allowance is used up, a file is still opened and measured, then closed at the end
    // of its turn.
    if (mayKeep > 0) {
      opened_[i] = std::move(file);
      --mayKeep;
    }
  }
  return std::nullopt;
}

std::vector<archive::AddedEntry> ImportBatch::Added(Order order) {
  std::vector<archive::AddedEntry> added;
  added.reserve(files_.size());
  for (std::size_t i : InOrder(files_.size(), order)) {
    const SourceFile& f = files_[i];
    // The length fits 32 bits because Take and Open refuse anything above the archive's limit.
    added.push_back(archive::AddedEntry::FromFile(f.storedName, static_cast<std::int32_t>(f.size), f.path));
    // The bound covers a batch that was not opened, or that gained files afterwards; those are
    // read by path alone.
    if (i < opened_.size() && opened_[i].IsOpen()) added.back().openSource = &opened_[i];
  }
  return added;
}

// With entries 0 to 4 and files replacing 1 and 3, kept is 0, 2, 4, and the files are placed at
// positions 1 and 2 of it.
archive::RewritePlan ImportPlan(const archive::Catalogue& catalogue, ImportBatch& batch) {
  const std::vector<std::int32_t>& replaced = batch.replaced();
  std::vector<bool> dropped(catalogue.entries.size(), false);
  std::vector<std::size_t> replacing;  // the files that replace an entry, in the entries' order
  for (std::size_t k = 0; k < replaced.size(); ++k) {
    if (replaced[k] < 0) continue;
    dropped[static_cast<std::size_t>(replaced[k])] = true;
    replacing.push_back(k);
  }
  // Replaced neighbours can share a position, so sorting lists them in the index's order. No two
  // are equal, as the batch refuses a second file of one name.
  std::sort(replacing.begin(), replacing.end(),
            [&](std::size_t a, std::size_t b) { return replaced[a] < replaced[b]; });
  archive::RewritePlan plan;
  plan.kept = archive::KeptEntries(catalogue, dropped);
  // AsAdded makes added[k] the file replaced[k] speaks of; another order would put the wrong files
  // into placed.
  plan.added = batch.Added(ImportBatch::Order::AsAdded);
  for (std::size_t k : replacing) {
    // Before the first entry kept after the one it replaces.
    const auto at = std::lower_bound(plan.kept.begin(), plan.kept.end(), replaced[k]);
    plan.placed.emplace_back(k, static_cast<std::size_t>(at - plan.kept.begin()));
  }
  return plan;
}

void SortAsListed(std::vector<SourceFile>& files) {
  // "a\b\c.txt" splits into "a\b" and "c.txt". As "<" sorts after digits and before letters, a
  // directory "3do" comes before the top level and "art" after it.
  auto split = [](std::string_view name) {
    const std::size_t slash = name.find_last_of('\\');
    // The top level is listed as "<root>", sorted among the directories as they are.
    return slash == std::string_view::npos ? std::pair{archive::kRootLabel, name}
                                           : std::pair{name.substr(0, slash), name.substr(slash + 1)};
  };
  auto folded = [](std::string_view a, std::string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
      const unsigned char x = text::FoldByte(static_cast<unsigned char>(a[i]));
      const unsigned char y = text::FoldByte(static_cast<unsigned char>(b[i]));
      if (x != y) return x < y ? -1 : 1;
    }
    // A name that begins another comes first: "ab" before "abc".
    return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
  };
  std::stable_sort(files.begin(), files.end(), [&](const SourceFile& a, const SourceFile& b) {
    const auto [aDirectory, aFile] = split(a.storedName);
    const auto [bDirectory, bFile] = split(b.storedName);
    if (const int c = folded(aDirectory, bDirectory)) return c < 0;
    if (const int c = folded(aFile, bFile)) return c < 0;
    return a.storedName < b.storedName;
  });
}

// Accepted gives an empty text.
std::string RefusalText(ImportCheck check, const SourceFile& source) {
  const std::string shown = archive::DisplayText(source.storedName);
  switch (check) {
    case ImportCheck::Accepted:
      break;
    case ImportCheck::LeavesFolder:
      return archive::LeavesFolderMessage(shown);
    case ImportCheck::TooLong:
      return "The name " + shown + " is too long for a GOB archive";
    case ImportCheck::TooLarge:
      return "not added: " + source.path + " is too large for a GOB archive";
    case ImportCheck::Duplicate:
      return "Found duplicate file " + shown + ". Cannot add another one";
  }
  return {};
}

}  // namespace decisions
