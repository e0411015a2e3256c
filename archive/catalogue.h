// The in-memory picture of the archive in use: one entry per index record, each stored name split
// into directory and file name, with indexes built at load so that finding a name or listing a
// directory costs the same for ten entries as for a million.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/format.h"
#include "platform/replace.h"
#include "platform/win.h"

struct CatalogueEntry : IndexEntry {
  // The name's length up to its first zero (at most 128), and where its file name begins: one past
  // the last backslash, 0 when there is none. The directory is the text before that backslash, so a
  // name of 128 characters with no zero byte keeps every character of its file name.
  std::uint8_t nameLength = 0;
  std::uint8_t fileNameStart = 0;
  std::int32_t directoryGroup = -1;

  std::string_view Name() const { return std::string_view(name, nameLength); }
  std::string_view Directory() const {
    return std::string_view(name, fileNameStart == 0 ? 0 : fileNameStart - 1u);
  }
  std::string_view FileName() const {
    return std::string_view(name + fileNameStart, nameLength - fileNameStart);
  }
};

// Entries that share a directory, told apart only by the case of ASCII letters, form one group.
struct DirectoryGroup {
  std::int32_t firstEntry;             // spells the directory as the list shows it; -1 once empty
  std::vector<std::int32_t> entries;   // in index order
  std::int64_t totalBytes = 0;         // sum of their dataLength values
};

// An open-addressing table of ids whose keys compare by NamesEqual; keyOf(id) gives an id's key.
// Each slot keeps the upper half of its key's hash beside the id, so a probe that meets another
// key rarely has to look at that key itself.
class FoldedIndex {
 public:
  void Clear() {
    slots_.clear();
    used_ = 0;
  }
  void Reserve(std::size_t count) {
    std::size_t size = 16;
    while (size < count * 2) size *= 2;
    if (size > slots_.size() && used_ == 0) slots_.assign(size, Slot{});
  }
  // Adds id unless an id with an equal key is already there; returns the id that stands for key.
  template <class KeyOf>
  std::int32_t Insert(std::string_view key, std::int32_t id, const KeyOf& keyOf) {
    return Insert(key, FoldedHash(key), id, keyOf);
  }
  // The same with the key's hash already worked out.
  template <class KeyOf>
  std::int32_t Insert(std::string_view key, std::uint64_t hash, std::int32_t id, const KeyOf& keyOf) {
    if ((used_ + 1) * 2 > slots_.size()) Grow(keyOf);
    const auto tag = static_cast<std::uint32_t>(hash >> 32);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
      Slot& slot = slots_[at];
      if (slot.id < 0) {
        slot = Slot{id, tag};
        ++used_;
        return id;
      }
      if (slot.tag == tag && NamesEqual(keyOf(slot.id), key)) return slot.id;
    }
  }
  // Asks the processor to fetch the slot a hash starts at, ahead of an Insert of that hash.
  void Prefetch(std::uint64_t hash) const {
    if (!slots_.empty()) __builtin_prefetch(&slots_[hash & (slots_.size() - 1)], 1);
  }
  // Gives the slot that holds id for key to newId, whose key must be equal to key.
  void ChangeId(std::string_view key, std::int32_t id, std::int32_t newId) {
    std::size_t at = SlotOf(key, id);
    if (at != kNone) slots_[at].id = newId;
  }
  // Takes id, filed under key, out of the table. The slots after it that belong earlier move up,
  // so every key stays reachable from where its probe starts.
  template <class KeyOf>
  void Erase(std::string_view key, std::int32_t id, const KeyOf& keyOf) {
    std::size_t hole = SlotOf(key, id);
    if (hole == kNone) return;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = (hole + 1) & mask; slots_[at].id >= 0; at = (at + 1) & mask) {
      std::size_t home = FoldedHash(keyOf(slots_[at].id)) & mask;
      // The entry at may fill the hole unless its probe starts after the hole, up to at.
      bool startsBetween = hole <= at ? (home > hole && home <= at) : (home > hole || home <= at);
      if (!startsBetween) {
        slots_[hole] = slots_[at];
        hole = at;
      }
    }
    slots_[hole] = Slot{};
    --used_;
  }
  template <class KeyOf>
  std::int32_t Find(std::string_view key, const KeyOf& keyOf) const {
    if (slots_.empty()) return -1;
    const std::uint64_t hash = FoldedHash(key);
    const auto tag = static_cast<std::uint32_t>(hash >> 32);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = hash & mask; slots_[at].id >= 0; at = (at + 1) & mask) {
      if (slots_[at].tag == tag && NamesEqual(keyOf(slots_[at].id), key)) return slots_[at].id;
    }
    return -1;
  }

 private:
  struct Slot {
    std::int32_t id = -1;
    std::uint32_t tag = 0;
  };
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::size_t SlotOf(std::string_view key, std::int32_t id) const {
    if (slots_.empty()) return kNone;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = FoldedHash(key) & mask; slots_[at].id >= 0; at = (at + 1) & mask) {
      if (slots_[at].id == id) return at;
    }
    return kNone;
  }
  template <class KeyOf>
  void Grow(const KeyOf& keyOf) {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(old.size() < 16 ? 16 : old.size() * 2, Slot{});
    const std::size_t mask = slots_.size() - 1;
    for (const Slot& s : old) {
      if (s.id < 0) continue;
      std::size_t at = FoldedHash(keyOf(s.id)) & mask;
      while (slots_[at].id >= 0) at = (at + 1) & mask;
      slots_[at] = s;
    }
  }
  std::vector<Slot> slots_;
  std::size_t used_ = 0;
};

struct Catalogue {
  std::vector<CatalogueEntry> entries;
  std::vector<DirectoryGroup> groups;
  FoldedIndex names;        // folded stored name -> lowest entry index
  FoldedIndex directories;  // folded directory -> group

  void Clear();
  // Splits entry i (already in entries) and enters it in the indexes.
  void Add(const IndexEntry& record);
  // Adds many records at once; the same result as adding them one by one, with the name index's
  // memory fetched ahead of use. Returns how many directories were new.
  std::size_t AddAll(const unsigned char* records, std::size_t count,
                     const std::function<void(const CatalogueEntry&)>& onNewDirectory);
  // Gives entry i another record, keeping every index as a fresh load of the changed file would
  // build it: the lowest entry of a name or directory stands for it, and a directory left without
  // entries is gone.
  void Replace(std::int32_t i, const IndexEntry& record);
  // The group of a directory (the empty text for the top level), or nullptr.
  const DirectoryGroup* Group(std::string_view directory) const;
  std::int32_t FindName(std::string_view storedName) const;
};

// The Catalogue of the whole run.
extern std::vector<CatalogueEntry>& EntryTable;
extern std::int32_t EntryCount;
extern int ArchiveOpen;
extern std::string CurrentArchivePath;  // at most kMaxPath characters
extern Catalogue TheCatalogue;
// The archive file as it was when the Catalogue was last loaded from it.
extern platform::FileState LoadedArchiveState;

constexpr std::size_t kMaxPath = 255;  // paths, labels and texts live in 256-character buffers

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
                                const std::function<void(const CatalogueEntry&)>& onNewDirectory,
                                bool& refreshed);

// SplitStoredName fills the entry's directory and file name from its stored name.
void SplitStoredName(CatalogueEntry& entry);

// The lowest index whose stored name is label, a backslash and fileName (fileName alone for the
// top level), or -1.
std::int32_t FindEntry(std::string_view label, std::string_view fileName);
// "1 file, N bytes" or "N files, N bytes" for the entries of one directory.
void DescribeDirectory(std::string_view label, char text[256]);
std::string DescribeDirectory(std::string_view label);
// The directory a label stands for: empty for "<root>" in any case.
std::string_view WantedDirectory(std::string_view label);

// Loads the archive at path into the Catalogue and fills the main window's two lists; 1 on
// success, 0 after a message box.
int LoadArchive(HWND window, const std::string& path);
// Adds "<root>" and every directory of the Catalogue to a list, each spelt as its first entry in
// index order spells it.
void ListDirectories(HWND list);
// Refills the file list with the names of one directory.
void ShowDirectoryFiles(HWND window, std::string_view label);
