#include "archive/check.h"

#include <algorithm>

#include "archive/archive_file.h"
#include "archive/folded_index.h"
#include "archive/format.h"
#include "platform/file.h"

namespace {

struct Record {
  std::int32_t index;
  std::int64_t offset;
  std::int64_t length;
};

std::string Entry(std::int32_t index, std::string_view name) {
  return "entry " + std::to_string(index) + " (" + std::string(name) + ")";
}

}  // namespace

std::vector<std::string> CheckArchive(ByteSource& in, std::int64_t fileSize) {
  std::vector<std::string> problems;
  std::int32_t count = 0;
  switch (ReadArchiveHeader(in, count)) {
    case ReadResult::InvalidMagic: return {"the file does not begin with \"GOB \": it is not a GOB archive"};
    case ReadResult::ShortHeader: return {"the header is cut short"};
    default: break;
  }
  if (count < 0) return {"the entry count " + std::to_string(count) + " is negative"};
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
      }
    }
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
