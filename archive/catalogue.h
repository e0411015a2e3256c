// The in-memory picture of the archive in use: one entry per index record, each stored name split
// into directory and file name, with indexes built at load so that finding a name or listing a
// directory costs the same for ten entries as for a million.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <unordered_map>
#include <string>
#include <string_view>
#include <vector>

#include "archive/folded_index.h"
#include "archive/format.h"

namespace archive {

// One index record as the Catalogue keeps it. The name's bytes live in the Catalogue's name store,
// which holds only the name itself unless something other than zero bytes follows it in its field:
// then the store keeps all 128 bytes, since a rewrite must copy the field exactly.
struct CatalogueEntry {
  std::int32_t dataOffset = 0;
  std::int32_t dataLength = 0;
  // Named apart from IndexEntry's 128-byte name, which it is not: the store may hold only the
  // name's own bytes.
  const char* nameBytes = nullptr;
  std::int32_t directoryGroup = -1;
  // The name's length up to its first zero (at most 128), and where its file name begins: one past
  // the last backslash, 0 when there is none. The directory is the text before that backslash, so a
  // name of 128 characters with no zero byte keeps every character of its file name.
  std::uint8_t nameLength = 0;
  std::uint8_t fileNameStart = 0;
  bool wholeField = false;

  std::string_view Name() const { return std::string_view(nameBytes, nameLength); }
  std::string_view Directory() const {
    return std::string_view(nameBytes, fileNameStart == 0 ? 0 : fileNameStart - 1u);
  }
  std::string_view FileName() const {
    return std::string_view(nameBytes + fileNameStart, nameLength - fileNameStart);
  }
  // The 128-byte name field exactly as the archive holds it.
  void CopyField(char (&field)[kNameSize]) const;
  // The record as the archive holds it; code that reads whole records takes an entry as one.
  IndexEntry Record() const;
  // The record as a file would hold it with its data at dataOffsetThere, straight into
  // kRecordSize bytes.
  void Encode(unsigned char* out, std::int32_t dataOffsetThere) const;
  operator IndexEntry() const { return Record(); }
  // True when the record of the file, raw (kRecordSize bytes), is this one.
  bool Matches(const unsigned char* raw) const;
};

// Where the entries' names are kept: blocks that never move, so an entry can point into them, and
// that are filled back to back, so a name costs its own bytes and nothing more.
class NameStore {
 public:
  // Copies size bytes into the store; the copy lives as long as the store (or until Clear).
  const char* Keep(const char* bytes, std::size_t size);
  void Clear();

 private:
  static constexpr std::size_t kBlockSize = std::size_t{1} << 20;
  std::vector<std::unique_ptr<char[]>> blocks_;
  std::size_t used_ = kBlockSize;  // in the last block
};

// Entries that share a directory, told apart only by the case of ASCII letters, form one group.
struct DirectoryGroup {
  std::int32_t firstEntry;            // spells the directory as the list shows it; -1 once empty
  std::vector<std::int32_t> entries;  // in index order
  std::int64_t totalBytes = 0;        // sum of their dataLength values
};

struct Catalogue {
  std::vector<CatalogueEntry> entries;
  std::vector<DirectoryGroup> groups;
  FoldedIndex names;        // folded stored name -> lowest entry index
  FoldedIndex directories;  // folded directory -> group
  NameStore nameStore;
  // For a name that more than one entry carries: the entry that stands for it (the lowest) -> the
  // others, in index order. Absent for the usual name that only one entry has.
  std::unordered_map<std::int32_t, std::set<std::int32_t>> twins;

  void Clear();
  // Adds a record after the others: split, kept and entered in the indexes.
  void Add(const IndexEntry& record);
  // Adds many raw records (kRecordSize bytes each) at once; the same result as adding them one by one, with the name index's
  // memory fetched ahead of use. Returns how many directories were new.
  std::size_t AddAll(const unsigned char* records, std::size_t count,
                     const std::function<void(const CatalogueEntry&)>& onNewDirectory);
  // Gives entry i another record, keeping every index as a fresh load of the changed file would
  // build it: the lowest entry of a name or directory stands for it, and a directory left without
  // entries is gone. Its cost does not grow with the number of entries, only with its directories'.
  void Replace(std::int32_t i, const IndexEntry& record);
  // The group of a directory (the empty text for the top level), or nullptr.
  const DirectoryGroup* Group(std::string_view directory) const;
  std::int32_t FindName(std::string_view storedName) const;
  // The lowest index whose stored name is label, a backslash and fileName (fileName alone for the
  // top level: "<root>" or the empty label), or -1.
  std::int32_t Find(std::string_view label, std::string_view fileName) const;
  // "1 file, N bytes" or "N files, N bytes" for the entries of one directory.
  std::string Describe(std::string_view label) const;
};

// Reading an archive's index without any window: the checks of a load, in their order.
enum class ReadResult { Loaded, InvalidMagic, ShortHeader, BadIndex };
// The bytes an archive is read from.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Reads up to size bytes; fewer means the source has ended (or failed).
  virtual std::size_t Read(void* buffer, std::size_t size) = 0;
  // Bytes left to read, or -1 when unknown. Bounds what a count read from the file may allocate.
  virtual std::int64_t Remaining() const = 0;
  // True when a read came up short through an error rather than the end of the bytes.
  virtual bool Failed() const { return false; }
};
// Reads the header; on Loaded, count holds entryCount (0 when the file ends within it).
ReadResult ReadArchiveHeader(ByteSource& in, std::int32_t& count);
// Reads count records into catalogue (emptied first), calling onNewDirectory for each directory as
// it first appears. BadIndex when a record is missing or the count is negative; the records read
// before it stay in the catalogue.
ReadResult ReadArchiveRecords(ByteSource& in, std::int32_t count, Catalogue& catalogue,
                              const std::function<void(const CatalogueEntry&)>& onNewDirectory);

// Reads the records again into a catalogue that holds count records already, as a reload of the
// archive it came from does: when only a few records differ, only those are replaced, and
// onNewDirectory is not called. Otherwise, and on every failure, the same as ReadArchiveRecords.
// refreshed tells which way it went.
ReadResult ReloadArchiveRecords(ByteSource& in, std::int32_t count, Catalogue& catalogue,
                                const std::function<void(const CatalogueEntry&)>& onNewDirectory, bool& refreshed);

// The directory a label stands for: empty for "<root>" in any case, and for the empty label.
std::string_view WantedDirectory(std::string_view label);

}  // namespace archive
