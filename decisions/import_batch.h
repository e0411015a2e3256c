// What an import decides, for the window's Import and drop and the CLI's add alike: the stored
// name of each file, the checks it must pass and their order, and the files opened for the
// rewrite, which copies each one as it writes rather than holding them in memory.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "archive/catalogue.h"
#include "archive/rewrite.h"
#include "decisions/source_tree.h"

namespace decisions {

// Why a file cannot be imported, in the order the checks are made.
enum class ImportCheck {
  Accepted,
  LeavesFolder,  // its stored name would leave its folder when extracted: no part of the import is done
  TooLong,       // its stored name (or the path it is read from) is longer than its field
  TooLarge,      // its length does not fit the index's signed 32-bit numbers
  Duplicate      // an entry, or an earlier file of this import, has its name but for ASCII case
};

// The files of one import and the checks each passed, against the archive's Catalogue as loaded.
class ImportBatch {
 public:
  explicit ImportBatch(const archive::Catalogue& catalogue, std::size_t longestSourcePath = SIZE_MAX)
      : catalogue_(&catalogue), longestSourcePath_(longestSourcePath) {}

  // Checks source and keeps it when it passes. ownName is the file's own name as it is stored
  // (the last part of its stored name, unless the disk's name holds a backslash). A size below 0
  // is not known yet: Open learns it.
  ImportCheck Add(SourceFile source, std::string_view ownName);
  // As Add, but a file whose stored name an entry already has (equal but for ASCII case) is kept
  // to replace that entry, under the entry's own spelling; replaced receives the entry's index, -1
  // for a file that comes in new. Only a second file of one name in the batch is a Duplicate.
  ImportCheck AddOrReplace(SourceFile source, std::string_view ownName, std::int32_t& replaced);
  // The stored name that would have left its folder, after Add said LeavesFolder.
  const std::string& leaving() const { return leaving_; }

  const std::vector<SourceFile>& files() const { return files_; }
  // For each of files(), the entry it replaces, or -1.
  const std::vector<std::int32_t>& replaced() const { return replaces_; }
  bool empty() const { return files_.empty(); }
  void Clear();

  // The order the files are written in: as they were added (add, a drop), or the last added
  // first, as the window's Import has always queued the files chosen in its dialog.
  enum class Order { AsAdded, LastFirst };
  // Opens every file, in that order, to learn that it can be read and how long it is now. The
  // index in files() of the first that cannot be read or is too large for an archive, or nothing.
  // As many as the system lets stay open are kept open for the rewrite, until Clear: opening ten
  // thousand small files a second time cost about a sixth of their import.
  std::optional<std::size_t> Open(Order order);
  // The entries the rewrite adds, in that order, each copied from its file as it is written (from
  // the file Open kept open, where it kept it).
  std::vector<archive::AddedEntry> Added(Order order);

 private:
  const archive::Catalogue* catalogue_;
  std::size_t longestSourcePath_;
  std::vector<SourceFile> files_;
  // The names of files_ with A to Z folded, so ten thousand files cost ten thousand lookups
  // rather than a walk of the batch each.
  std::unordered_set<std::string> folded_;
  std::string leaving_;
  std::vector<std::int32_t> replaces_;
  // For each of files_, the file Open kept open, or a closed one.
  std::vector<files::File> opened_;

  ImportCheck Take(SourceFile source, std::string_view ownName, bool replacing, std::int32_t& replaced);
};

// The rewrite of the batch, in the order its files were added: each file that replaces an entry
// takes that entry's place in the index, the others come after every entry kept.
archive::RewritePlan ImportPlan(const archive::Catalogue& catalogue, ImportBatch& batch);

// The order the window lists stored names in: by directory (the top level as "<root>"), then by
// file name within it, the case of ASCII letters aside (and then their bytes, so that the order
// is one for any set of names).
// An archive made from a tree stores its files so.
void SortAsListed(std::vector<SourceFile>& files);

// The CLI's line for a file the batch refused.
std::string RefusalText(ImportCheck check, const SourceFile& source);

}  // namespace decisions
