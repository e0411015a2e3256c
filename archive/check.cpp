#include "archive/check.h"

#include <algorithm>
#include <bitset>
#include <cstring>
#include <optional>
#include <utility>

#include "archive/archive_file.h"
#include "archive/folded_index.h"
#include "archive/format.h"
#include "archive/index_scan.h"
#include "archive/names.h"
#include "files/file.h"

namespace {

// The data of an entry that has any, as the overlap test needs it; the fields are the record's own
// 32 bits, so a million of them take 12 MB.
struct Range {
  std::int32_t index;
  std::int32_t offset;
  std::int32_t length;
  std::int64_t end() const { return std::int64_t{offset} + length; }
};

std::string Entry(std::int32_t index, std::string_view name) {
  return "entry " + std::to_string(index) + " (" + std::string(name) + ")";
}

// Reads through to the source and keeps the first bytes read: the header is read by the load's own
// ReadArchiveHeader, which hands back only the count.
class HeaderKeepingSource : public ByteSource {
 public:
  explicit HeaderKeepingSource(ByteSource& in) : in_(in) {}
  std::size_t Read(void* buffer, std::size_t size) override {
    const std::size_t n = in_.Read(buffer, size);
    const std::size_t kept = std::min(n, sizeof header - got_);
    std::memcpy(header + got_, buffer, kept);
    got_ += kept;
    return n;
  }
  std::int64_t Remaining() const override { return in_.Remaining(); }
  bool Failed() const override { return in_.Failed(); }
  unsigned char header[sizeof(ArchiveHeader)] = {};

 private:
  ByteSource& in_;
  std::size_t got_ = 0;
};

// The directories a name lies in: the text before each of its backslashes, the top level left out.
template <class Each>
void ForEachDirectory(std::string_view name, const Each& each) {
  for (std::size_t slash = name.find('\\'); slash != std::string_view::npos; slash = name.find('\\', slash + 1)) {
    if (slash > 0) each(name.substr(0, slash));
  }
}

// Every entry's name, for the lines that name an entry and for telling apart names whose hashes
// meet. From a file they are read back at their record when wanted: a sound archive wants hardly
// any again, and a million names kept in memory would cost more to make room for than the check
// costs otherwise. From a source that cannot be read again they are kept back to back.
class Names {
 public:
  explicit Names(platform::File* file) : file_(file) {}
  void Reserve(std::size_t count) {
    if (file_ != nullptr) return;
    at_.reserve(count);
    length_.reserve(count);
  }
  void Add(std::string_view name) {
    if (file_ != nullptr) return;
    at_.push_back(store_.Keep(name.data(), name.size()));
    length_.push_back(static_cast<std::uint8_t>(name.size()));
  }
  std::string operator[](std::int32_t i) const {
    if (file_ == nullptr) {
      const auto k = static_cast<std::size_t>(i);
      return std::string(at_[k], length_[k]);
    }
    // The record was read whole a moment ago, under the readers' lock: it is still there.
    char field[kNameSize];
    const std::size_t got = file_->ReadAt(NameFieldOffset(i), field, sizeof field);
    return std::string(field, strnlen(field, got));
  }

 private:
  platform::File* file_;
  NameStore store_;
  std::vector<const char*> at_;
  std::vector<std::uint8_t> length_;  // a name is at most kNameSize bytes
};

// A directory stands for the first entry that lies in it, and keeps its own text: a directory is
// met again at almost every record, and is never read back.
struct DirectoryName {
  std::int32_t entry;
  std::uint8_t length;
  const char* text;
  std::string_view Text() const { return std::string_view(text, length); }
};

// The directories of the names met lately, each spelt as it was met, so that a name in one of them
// is known to add no directory without a look at the table of directories: archives keep most of
// their entries in a few directories, and that look would cost more than the rest of the record's.
// A place per directory, chosen by a quick look at its bytes; a directory too long for its place
// is never kept.
class RecentDirectories {
 public:
  // True when directory was seen (spelt exactly so) since another took its place; otherwise it
  // takes its place, and the caller tells what it adds.
  bool Seen(std::string_view directory) {
    if (directory.empty()) return true;
    if (directory.size() > sizeof(Place::text)) return false;
    std::uint64_t head = 0, tail = 0;
    std::memcpy(&head, directory.data(), std::min<std::size_t>(directory.size(), 8));
    std::memcpy(&tail, directory.data() + directory.size() - std::min<std::size_t>(directory.size(), 8),
                std::min<std::size_t>(directory.size(), 8));
    const std::uint64_t mixed = (head * 0x9E3779B97F4A7C15ULL) ^ (tail * 0xC2B2AE3D27D4EB4FULL) ^ directory.size();
    Place& place = places_[(mixed ^ (mixed >> 29)) % kPlaces];
    if (place.length == directory.size() && std::memcmp(place.text, directory.data(), directory.size()) == 0) {
      return true;
    }
    place.length = static_cast<std::uint8_t>(directory.size());
    std::memcpy(place.text, directory.data(), directory.size());
    return false;
  }

 private:
  struct Place {
    std::uint8_t length = 0;
    char text[63];
  };
  static constexpr std::size_t kPlaces = 4093;  // a prime, so that similar spellings spread
  std::vector<Place> places_ = std::vector<Place>(kPlaces);
};

// An open file read from its start at positions of its own, so that reading a name back elsewhere
// in between moves nothing: on some systems a read at a position moves the file's own.
class FileFromStart : public ByteSource {
 public:
  explicit FileFromStart(platform::File& file, std::int64_t from = 0) : file_(file), size_(file.Size()), at_(from) {}
  std::size_t Read(void* buffer, std::size_t size) override {
    const std::size_t n = file_.ReadAt(at_, buffer, size);
    at_ += static_cast<std::int64_t>(n);
    return n;
  }
  std::int64_t Remaining() const override { return size_ < 0 ? -1 : size_ - at_; }
  bool Failed() const override { return file_.failed() && !file_.atEnd(); }
  std::int64_t size() const { return size_; }

 private:
  platform::File& file_;
  std::int64_t size_;
  std::int64_t at_;
};

// The overlap test: with the ranges in order of their start, each one that begins before the
// furthest end so far overlaps the entry that reaches there. Archives written in one go hold their
// data in index order, and then the test runs as the records come, keeping no range at all. Data out
// of that order need every range, sorted: those already passed are read again from the file, or,
// from a source that cannot be read again, were kept from the start.
class Overlaps {
 public:
  Overlaps(platform::File* file, std::size_t present) : file_(file) {
    if (file_ == nullptr) ranges_.reserve(present);
  }
  void Add(const Range& r) {
    if (inOrder_ && r.offset < lastOffset_) {
      inOrder_ = false;
      if (file_ != nullptr) KeepEarlier(r.index);
    }
    lastOffset_ = r.offset;
    if (inOrder_) Sweep(r, lines_);
    if (!inOrder_ || file_ == nullptr) ranges_.push_back(r);
  }
  void Tell(std::vector<std::string>& problems) {
    if (inOrder_) {
      problems.insert(problems.end(), lines_.begin(), lines_.end());
      return;
    }
    std::sort(ranges_.begin(), ranges_.end(), [](const Range& a, const Range& b) {
      return a.offset != b.offset ? a.offset < b.offset : a.index < b.index;
    });
    furthest_ = std::nullopt;
    for (const Range& r : ranges_) Sweep(r, problems);
  }

 private:
  void Sweep(const Range& r, std::vector<std::string>& lines) {
    if (furthest_ && r.offset < furthest_->end()) {
      lines.push_back("entries " + std::to_string(furthest_->index) + " and " + std::to_string(r.index) +
                      ": their data overlap");
    }
    if (!furthest_ || r.end() > furthest_->end()) furthest_ = r;
  }
  // The ranges of the records before record end, from the file; they were read whole once already.
  void KeepEarlier(std::int32_t end) {
    FileFromStart again(*file_, static_cast<std::int64_t>(kIndexStart));
    IndexBlocks blocks(again, end);
    while (blocks.Next()) {
      for (std::size_t r = 0; r < blocks.size(); ++r) {
        const std::int32_t offset = RecordOffset(blocks[r]);
        const std::int32_t length = RecordLength(blocks[r]);
        if (offset >= 0 && length > 0) {
          ranges_.push_back({static_cast<std::int32_t>(blocks.first() + static_cast<std::int64_t>(r)), offset, length});
        }
      }
    }
  }

  platform::File* file_;
  bool inOrder_ = true;
  std::int32_t lastOffset_ = 0;
  std::optional<Range> furthest_;
  std::vector<std::string> lines_;
  std::vector<Range> ranges_;
};

std::vector<std::string> Check(ByteSource& source, std::int64_t fileSize, Names& nameOf, platform::File* file) {
  std::vector<std::string> problems;
  std::int32_t count = 0;
  HeaderKeepingSource in(source);
  switch (ReadArchiveHeader(in, count)) {
    case ReadResult::InvalidMagic: return {"the file does not begin with \"GOB \": it is not a GOB archive"};
    case ReadResult::ShortHeader: return {"the header is cut short"};
    default: break;
  }
  // The load passes over both fields and reads the count at 12 whatever they say; a tool that
  // trusts them reads another archive than the program does.
  const std::int32_t version = ReadLE32(in.header + 4);
  const std::int32_t indexOffset = ReadLE32(in.header + 8);
  if (version != kVersion) {
    problems.push_back("the header's version is " + std::to_string(version) + ", not " + std::to_string(kVersion));
  }
  if (indexOffset != kIndexOffset) {
    problems.push_back("the header's index offset is " + std::to_string(indexOffset) + ", not " +
                       std::to_string(kIndexOffset));
  }
  if (count < 0) {
    problems.push_back("the entry count " + std::to_string(count) + " is negative");
    return problems;
  }
  const std::int64_t indexEnd = PackedDataStart(count);
  if (fileSize >= 0 && indexEnd > fileSize) {
    problems.push_back("the index of " + std::to_string(count) + " entries needs " + std::to_string(indexEnd) +
                       " bytes, but the file holds " + std::to_string(fileSize));
  }

  // The count comes from the file: the tables are made ready for the records the bytes can hold,
  // and grow past that only with records that really arrive.
  const std::int64_t remaining = in.Remaining();
  const auto present = static_cast<std::size_t>(std::min<std::int64_t>(
      count, remaining < 0 ? static_cast<std::int64_t>(IndexBlocks::kBlockRecords)
                           : remaining / static_cast<std::int64_t>(kRecordSize)));
  Overlaps overlaps(file, present);
  nameOf.Reserve(present);
  // Names by the index's own comparison, each standing for the first entry that has it.
  FoldedIndex names;
  names.Reserve(present);
  auto keyOf = [&nameOf](std::int32_t id) { return nameOf[id]; };
  // Directories by the same comparison, each standing for the first entry that lies in it.
  std::vector<DirectoryName> directoryOf;
  NameStore directoryText;
  FoldedIndex directories;
  auto directoryKey = [&directoryOf](std::int32_t id) { return directoryOf[static_cast<std::size_t>(id)].Text(); };
  // Most names are no directory's: a name is looked for among the directories only when one of its
  // length is there.
  std::bitset<kNameSize + 1> directoryLengths;
  auto bothFileAndDirectory = [&problems, &nameOf](std::int32_t file, std::int32_t inside) {
    const std::string name = nameOf[file];
    const std::int32_t first = std::min(file, inside);
    const std::int32_t second = std::max(file, inside);
    problems.push_back(Entry(first, nameOf[first]) + " and " + Entry(second, nameOf[second]) + ": " + name +
                       " is both a file and a directory");
  };
  RecentDirectories recent;
  std::vector<std::string_view> blockNames(IndexBlocks::kBlockRecords);
  std::vector<std::uint64_t> hashes(IndexBlocks::kBlockRecords);
  IndexBlocks blocks(in, count);
  while (blocks.Next()) {
    // The table of names is far larger than the cache: the block's hashes come first, so that each
    // record's slot can be fetched a few records before it is wanted.
    for (std::size_t r = 0; r < blocks.size(); ++r) {
      blockNames[r] = RecordName(blocks[r]);
      hashes[r] = FoldedHash(blockNames[r]);
    }
    constexpr std::size_t kAhead = 16;
    for (std::size_t r = 0; r < blocks.size(); ++r) {
      if (r + kAhead < blocks.size()) names.Prefetch(hashes[r + kAhead]);
      const unsigned char* record = blocks[r];
      const auto i = static_cast<std::int32_t>(blocks.first() + static_cast<std::int64_t>(r));
      const std::string_view name = blockNames[r];
      const std::int32_t dataOffset = RecordOffset(record);
      const std::int32_t dataLength = RecordLength(record);
      if (name.size() == kNameSize) problems.push_back(Entry(i, name) + ": the name has no terminating zero");
      if (name.empty()) {
        problems.push_back("entry " + std::to_string(i) + ": the name is empty");
      } else if (name.back() == '\\') {
        problems.push_back(Entry(i, name) + ": the name has no file name after its directory");
      }
      // Only what the lines above do not say already: a name that ends in its directory is told once.
      const std::string_view beforeEnd = !name.empty() && name.back() == '\\' ? name.substr(0, name.size() - 1) : name;
      if (!beforeEnd.empty() && StoredNameLeavesFolder(beforeEnd)) {
        problems.push_back(Entry(i, name) + ": the name would leave its folder when extracted");
      }
      if (dataOffset < 0 || dataLength < 0) {
        problems.push_back(Entry(i, name) + ": a negative offset or length (offset " + std::to_string(dataOffset) +
                           ", length " + std::to_string(dataLength) + ")");
      } else if (dataLength > 0) {
        const std::int64_t end = std::int64_t{dataOffset} + dataLength;
        if (fileSize >= 0 && end > fileSize) {
          problems.push_back(Entry(i, name) + ": its data (offset " + std::to_string(dataOffset) + ", length " +
                             std::to_string(dataLength) + ") run past the end of the file (" +
                             std::to_string(fileSize) + " bytes)");
        } else if (dataOffset < indexEnd) {
          problems.push_back(Entry(i, name) + ": its data (offset " + std::to_string(dataOffset) +
                             ") lie inside the header or the index");
        }
        overlaps.Add({i, dataOffset, dataLength});
      }
      nameOf.Add(name);
      if (!name.empty()) {
        std::int32_t first = names.Insert(name, hashes[r], i, keyOf);
        if (first != i) {
          const std::string earlier = nameOf[first];
          problems.push_back(Entry(first, earlier) + " and " + Entry(i, name) +
                             (earlier == name ? ": the same name" : ": names equal but for case"));
        } else if (directoryLengths[name.size()]) {
          if (const std::int32_t d = directories.Find(name, directoryKey); d >= 0) {
            bothFileAndDirectory(i, directoryOf[static_cast<std::size_t>(d)].entry);
          }
        }
      }
      // Each directory is told once, with the first file of its name and the first entry inside it.
      // A name in the same directories as one met lately, byte for byte, has nothing new to tell.
      if (!recent.Seen(DirectoryOfName(name))) {
        ForEachDirectory(name, [&](std::string_view directory) {
          const auto id = static_cast<std::int32_t>(directoryOf.size());
          directoryOf.push_back({i, static_cast<std::uint8_t>(directory.size()), directory.data()});
          if (directories.Insert(directory, id, directoryKey) != id) {
            directoryOf.pop_back();
            return;
          }
          // New: its text is kept, as the record it points into is about to go.
          directoryOf.back().text = directoryText.Keep(directory.data(), directory.size());
          directoryLengths[directory.size()] = true;
          if (const std::int32_t file = names.Find(directory, keyOf); file >= 0) bothFileAndDirectory(file, i);
        });
      }
    }
  }
  if (blocks.cutShort()) {
    problems.push_back("the index ends after " + std::to_string(blocks.first()) + " of its " + std::to_string(count) +
                       " records");
  }

  overlaps.Tell(problems);
  return problems;
}

}  // namespace

std::vector<std::string> CheckArchive(ByteSource& in, std::int64_t fileSize) {
  Names kept(nullptr);
  return Check(in, fileSize, kept, nullptr);
}

std::vector<std::string> CheckArchive(platform::File& file) {
  FileFromStart in(file);
  Names readBack(&file);
  return Check(in, in.size(), readBack, &file);
}

std::vector<std::string> CheckArchiveFile(const std::string& path) {
  platform::File file;
  switch (OpenArchiveToRead(path, file)) {
    case OpenResult::Opened: break;
    case OpenResult::CannotOpen: return {"the file cannot be opened"};
    case OpenResult::Changed: return {"a change to the file was interrupted and has not been undone yet"};
  }
  return CheckArchive(file);
}
