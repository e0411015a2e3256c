// Adding and removing entries: the archive is never edited in place. A complete, packed new archive
// is written to a temporary file and put in the archive's place whole, so a failure at any step
// leaves the archive on disk as it was, and the Catalogue, which a rewrite never changes, still
// describes it.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "archive/archive_file.h"
#include "archive/catalogue.h"
#include "files/file.h"
#include "files/replace.h"

namespace archive {

// An entry a rewrite writes after the kept ones. The caller owns the data. Without data, a
// sourcePath names the file the bytes are copied from as they are written, so an import of many
// large files never holds them in memory; that file must then still hold exactly length bytes.
struct AddedEntry {
  AddedEntry() = default;
  AddedEntry(std::string name, const char* bytes, std::int32_t size)
      : storedName(std::move(name)), data(bytes), length(size) {}
  static AddedEntry FromFile(std::string name, std::int32_t size, std::string path) {
    AddedEntry entry(std::move(name), nullptr, size);
    entry.sourcePath = std::move(path);
    return entry;
  }

  std::string storedName;  // at most 127 characters
  const char* data = nullptr;
  std::int32_t length = 0;
  std::string sourcePath;
  // The source file already open for reading, read from its start instead of opened again by
  // sourcePath (which still names it in messages); its owner keeps it open until the rewrite ends.
  files::File* openSource = nullptr;
};

// What the new archive holds: these Catalogue entries in this order, then the added ones.
struct RewritePlan {
  std::vector<std::int32_t> kept;
  std::vector<AddedEntry> added;
  // Added entries whose records stand among the kept ones', as an entry replaced by a new file
  // keeps its place in the index: (k, p) puts added[k]'s record just before kept[p]'s (after the
  // last kept one for p == kept.size()), those of one p in the order given here. Their bytes
  // still follow the kept entries' bytes, in the order of added.
  std::vector<std::pair<std::size_t, std::size_t>> placed;
};

// The kept entries of a plan: every entry of the catalogue but those dropped[i] leaves out.
std::vector<std::int32_t> KeptEntries(const Catalogue& catalogue, const std::vector<bool>& dropped);

enum class CopyResult {
  Copied,
  CannotOpen,   // the archive cannot be opened
  Unreadable,   // an entry's data lie past the end of the file: failedEntry names it
  WriteFailed,  // out refused the data
  Changed       // the archive is no longer the file that was loaded
};
// Appends the data of these entries of catalogue, in this order, at out's position. The archive is
// opened once, and entries whose data lie back to back in it are copied as one range.
CopyResult CopyEntryData(const Catalogue& catalogue, const std::string& archivePath, const files::FileState& loaded,
                         const std::vector<std::int32_t>& indexes, files::File& out, std::int32_t& failedEntry);

struct RewriteResult {
  enum class Kind {
    Replaced,     // the archive holds the new contents, on the disk
    TooLarge,     // the new archive would end past what its signed 32-bit offsets can say
    WriteFailed,  // the temporary file could not be written
    CannotOpen,   // the archive could not be opened to copy its entries
    Unreadable,   // entry's data could not be read (or, when entry is -1, added's source file)
    Changed,      // the archive is no longer the file that was loaded
    NotReplaced,  // the new archive could not be put in place; the archive is as it was
    Busy,         // readers kept the archive all the time a copy in place waited; it is as it was
    Interrupted,  // the copy in place failed part-way and could not be undone: journal, on the
                  // disk, holds what the next load puts back
    NotDurable    // the archive was replaced, but the disk could not confirm its folder
  };
  Kind kind = Kind::Replaced;
  std::int32_t entry = -1;
  std::string journal;
  std::int32_t added = -1;  // the index in plan.added of a source file that could not be read
  // After Replaced or NotDurable, when the archive replaced was asked to be kept: where it is.
  files::KeptContents kept;
};

// One rewrite of the archive at archivePath. The temporary file is made first, in the folder for
// temporary files, and removed on every way out.
class ArchiveRewrite {
 public:
  explicit ArchiveRewrite(const std::string& archivePath);
  ~ArchiveRewrite();
  ArchiveRewrite(const ArchiveRewrite&) = delete;
  ArchiveRewrite& operator=(const ArchiveRewrite&) = delete;

  bool TemporaryCreated() const { return temp_.IsOpen(); }
  // Writes the new archive and puts it in the archive's place; a held lock moves with the file.
  // progress is told the bytes of the new archive written so far, of all of them, with the entry or
  // the added file they belong to; it is last asked just before the archive is replaced, which it
  // can no longer stop. A rewrite it stops ends NotReplaced, the archive as it was and the
  // temporary file gone, before anything was put beside the archive. With keepReplaced the archive
  // as it was is kept (ReplaceContents), for an undo.
  RewriteResult Write(const Catalogue& catalogue, const files::FileState& loaded, const RewritePlan& plan,
                      files::FileLock* lock, const WorkProgress& progress = {}, bool keepReplaced = false);

 private:
  // The written temporary file put in the archive's place (ReplaceContents).
  RewriteResult PutInPlace(std::int64_t end, files::FileLock* lock, bool keepReplaced);
  void RemoveTemporary();

  std::string archivePath_;
  std::string tempName_;
  files::File temp_;
};

}  // namespace archive
