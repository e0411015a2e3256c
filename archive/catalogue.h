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
  std::int32_t firstEntry;             // spells the directory as the list shows it
  std::vector<std::int32_t> entries;   // in index order
  std::int64_t totalBytes = 0;         // sum of their dataLength values
};

// An open-addressing table of ids whose keys compare by NamesEqual; keyOf gives an id's key.
class FoldedIndex {
 public:
  void Clear();
  void Reserve(std::size_t count);
  // Adds id unless an id with an equal key is already there; returns the id that stands for key.
  std::int32_t Insert(std::string_view key, std::int32_t id,
                      const std::function<std::string_view(std::int32_t)>& keyOf);
  std::int32_t Find(std::string_view key,
                    const std::function<std::string_view(std::int32_t)>& keyOf) const;

 private:
  void Grow(const std::function<std::string_view(std::int32_t)>& keyOf);
  std::vector<std::int32_t> slots_;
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
};
// Reads the header; on Loaded, count holds entryCount (0 when the file ends within it).
ReadResult ReadArchiveHeader(ByteSource& in, std::int32_t& count);
// Reads count records into catalogue (emptied first), calling onNewDirectory for each directory as
// it first appears. BadIndex when a record is missing or the count is negative; the records read
// before it stay in the catalogue.
ReadResult ReadArchiveRecords(ByteSource& in, std::int32_t count, Catalogue& catalogue,
                              const std::function<void(const CatalogueEntry&)>& onNewDirectory);

// SplitStoredName fills the entry's directory and file name from its stored name.
void SplitStoredName(CatalogueEntry& entry);
inline void SplitStoredName(std::int32_t i) { SplitStoredName(EntryTable[static_cast<std::size_t>(i)]); }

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
// Refills the file list with the names of one directory.
void ShowDirectoryFiles(HWND window, std::string_view label);
