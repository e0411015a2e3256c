#include "archive/check.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "archive/archive_file.h"
#include "archive/folded_index.h"
#include "archive/format.h"
#include "archive/names.h"
#include "files/file.h"

namespace {

struct Record {
  std::int32_t index;
  std::int64_t offset;
  std::int64_t length;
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

}  // namespace

std::vector<std::string> CheckArchive(ByteSource& source, std::int64_t fileSize) {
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

  std::vector<Record> ranges;
  // Names by the index's own comparison, each standing for the first entry that has it.
  std::vector<std::string> nameOf;
  FoldedIndex names;
  auto keyOf = [&nameOf](std::int32_t id) { return std::string_view(nameOf[static_cast<std::size_t>(id)]); };
  // Directories by the same comparison, each standing for the first entry that lies in it: the
  // entry, and how much of its name the directory is.
  std::vector<std::pair<std::int32_t, std::size_t>> directoryOf;
  FoldedIndex directories;
  auto directoryKey = [&nameOf, &directoryOf](std::int32_t id) {
    const auto& [entry, length] = directoryOf[static_cast<std::size_t>(id)];
    return std::string_view(nameOf[static_cast<std::size_t>(entry)]).substr(0, length);
  };
  auto bothFileAndDirectory = [&problems, &nameOf](std::int32_t file, std::int32_t inside) {
    const std::string& name = nameOf[static_cast<std::size_t>(file)];
    const std::int32_t first = std::min(file, inside);
    const std::int32_t second = std::max(file, inside);
    problems.push_back(Entry(first, nameOf[static_cast<std::size_t>(first)]) + " and " +
                       Entry(second, nameOf[static_cast<std::size_t>(second)]) + ": " + name +
                       " is both a file and a directory");
  };
  unsigned char raw[kRecordSize];
  for (std::int32_t i = 0; i < count; ++i) {
    if (in.Read(raw, kRecordSize) != kRecordSize) {
      problems.push_back("the index ends after " + std::to_string(i) + " of its " + std::to_string(count) +
                         " records");
      break;
    }
    IndexEntry record = DecodeIndexEntry(raw);
    std::string_view name = StoredName(record.name);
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
    if (record.dataOffset < 0 || record.dataLength < 0) {
      problems.push_back(Entry(i, name) + ": a negative offset or length (offset " +
                         std::to_string(record.dataOffset) + ", length " + std::to_string(record.dataLength) + ")");
    } else if (record.dataLength > 0) {
      const std::int64_t end = std::int64_t{record.dataOffset} + record.dataLength;
      if (fileSize >= 0 && end > fileSize) {
        problems.push_back(Entry(i, name) + ": its data (offset " + std::to_string(record.dataOffset) + ", length " +
                           std::to_string(record.dataLength) + ") run past the end of the file (" +
                           std::to_string(fileSize) + " bytes)");
      } else if (record.dataOffset < indexEnd) {
        problems.push_back(Entry(i, name) + ": its data (offset " + std::to_string(record.dataOffset) +
                           ") lie inside the header or the index");
      }
      ranges.push_back({i, record.dataOffset, record.dataLength});
    }
    nameOf.emplace_back(name);
    if (!name.empty()) {
      std::int32_t first = names.Insert(name, i, keyOf);
      if (first != i) {
        const std::string& earlier = nameOf[static_cast<std::size_t>(first)];
        problems.push_back(Entry(first, earlier) + " and " + Entry(i, name) +
                           (earlier == name ? ": the same name" : ": names equal but for case"));
      } else if (const std::int32_t d = directories.Find(name, directoryKey); d >= 0) {
        bothFileAndDirectory(i, directoryOf[static_cast<std::size_t>(d)].first);
      }
    }
    // Each directory is told once, with the first file of its name and the first entry inside it.
    ForEachDirectory(name, [&](std::string_view directory) {
      const auto id = static_cast<std::int32_t>(directoryOf.size());
      directoryOf.emplace_back(i, directory.size());
      if (directories.Insert(directory, id, directoryKey) != id) {
        directoryOf.pop_back();
      } else if (const std::int32_t file = names.Find(directory, keyOf); file >= 0) {
        bothFileAndDirectory(file, i);
      }
    });
  }

  // Overlaps: with the ranges in order of their start, each one that begins before the furthest end
  // so far overlaps the entry that reaches there.
  std::sort(ranges.begin(), ranges.end(), [](const Record& a, const Record& b) {
    return a.offset != b.offset ? a.offset < b.offset : a.index < b.index;
  });
  const Record* furthest = nullptr;
  for (const Record& r : ranges) {
    if (furthest != nullptr && r.offset < furthest->offset + furthest->length) {
      problems.push_back("entries " + std::to_string(furthest->index) + " and " + std::to_string(r.index) +
                         ": their data overlap");
    }
    if (furthest == nullptr || r.offset + r.length > furthest->offset + furthest->length) furthest = &r;
  }
  return problems;
}

std::vector<std::string> CheckArchiveFile(const std::string& path) {
  platform::File file;
  switch (OpenArchiveToRead(path, file)) {
    case OpenResult::Opened: break;
    case OpenResult::CannotOpen: return {"the file cannot be opened"};
    case OpenResult::Changed: return {"a change to the file was interrupted and has not been undone yet"};
  }
  const std::int64_t size = file.Size();
  FileByteSource bytes(file);
  return CheckArchive(bytes, size);
}
