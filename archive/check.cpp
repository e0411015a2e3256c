#include "archive/check.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <iterator>
#include <limits>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "archive/archive_file.h"
#include "archive/check_names.h"
#include "archive/check_reading.h"
#include "archive/folded_index.h"
#include "archive/format.h"
#include "archive/index_scan.h"
#include "archive/names.h"
#include "archive/record_layout.h"
#include "files/file.h"

namespace {

using namespace archive_check;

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

// A line about one record, to be told in the order of the records; among one record's lines, the
// order the check finds them in when it reads the records one by one.
struct RecordLine {
  std::int32_t record;
  std::int32_t order;
  std::string text;
};
// The orders of a record's lines: what the record itself says, then a name met before or a
// directory of that name met before, then the directories it is the first entry of, shortest first.
constexpr std::int32_t kOwnLines = 0;
constexpr std::int32_t kNameLine = 1;
constexpr std::int32_t DirectoryLine(std::size_t length) { return 2 + static_cast<std::int32_t>(length); }

// Does here and there both, there on a thread of its own when the system gives one, and returns
// once both are done; what either throws is thrown here.
template <class Here, class There>
void InTwo(const Here& here, const There& there) {
  std::exception_ptr failure;
  std::thread other;
  try {
    other = std::thread([&there, &failure] {
      try {
        there();
      } catch (...) {
        failure = std::current_exception();
      }
    });
  } catch (const std::system_error&) {
    there();
  }
  {
    struct Joined {
      std::thread& thread;
      ~Joined() {
        if (thread.joinable()) thread.join();
      }
    } joined{other};
    here();
  }
  if (failure) std::rethrow_exception(failure);
}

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
    if (inOrder_ && r.offset >= lastOffset_) {
      lastOffset_ = r.offset;
      Sweep(r, lines_);
      if (file_ == nullptr) ranges_.push_back(r);
      return;
    }
    if (inOrder_) {
      inOrder_ = false;
      // Read once the index is: the file is not read from two places at once.
      earlierEnd_ = r.index;
    }
    ranges_.push_back(r);
  }
  void Tell(std::vector<std::string>& problems) {
    if (inOrder_) {
      problems.insert(problems.end(), lines_.begin(), lines_.end());
      return;
    }
    if (file_ != nullptr) KeepEarlier(earlierEnd_);
    std::sort(ranges_.begin(), ranges_.end(), [](const Range& a, const Range& b) {
      return a.offset != b.offset ? a.offset < b.offset : a.index < b.index;
    });
    furthestEnd_ = kNoEnd;
    for (const Range& r : ranges_) Sweep(r, problems);
  }

 private:
  static constexpr std::int64_t kNoEnd = std::numeric_limits<std::int64_t>::min();
  void Sweep(const Range& r, std::vector<std::string>& lines) {
    if (r.offset < furthestEnd_) [[unlikely]] {
      Overlap(r, lines);
    }
    if (r.end() > furthestEnd_) {
      furthestEnd_ = r.end();
      furthestIndex_ = r.index;
    }
  }
  [[gnu::noinline]] void Overlap(const Range& r, std::vector<std::string>& lines) const {
    lines.push_back("entries " + std::to_string(furthestIndex_) + " and " + std::to_string(r.index) +
                    ": their data overlap");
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
  std::int32_t earlierEnd_ = 0;
  // The entry whose data reach furthest so far, and where they end.
  std::int64_t furthestEnd_ = kNoEnd;
  std::int32_t furthestIndex_ = -1;
  std::vector<std::string> lines_;
  std::vector<Range> ranges_;
};

// From a file, read by the check alone, the records are read ahead; a source given by the caller is
// read only here, as the caller may watch its reads.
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
  const std::int32_t version = ReadLE32(in.header + kHeaderVersionAt);
  const std::int32_t indexOffset = ReadLE32(in.header + kHeaderIndexOffsetAt);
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
  // Names by the index's own comparison; which of them repeat is known once every record is in.
  FirstNames names(present);
  // Directories by the same comparison, each standing for the first entry that lies in it.
  std::vector<DirectoryName> directoryOf;
  NameStore directoryText;
  FoldedIndex directories;
  auto directoryKey = [&directoryOf](std::int32_t id) { return directoryOf[static_cast<std::size_t>(id)].Text(); };
  // What each record says of itself is found as it comes; what it says against the others, once
  // they are all in. Both are told in record order.
  std::vector<RecordLine> own;
  RecentDirectories recent;
  std::unique_ptr<RecordBlocks> blocks = BlocksOf(in, count, names, file != nullptr);
  while (blocks->Next()) {
    for (std::size_t r = 0; r < blocks->size; ++r) {
      const unsigned char* record = blocks->records + r * kRecordSize;
      const auto i = static_cast<std::int32_t>(blocks->first + static_cast<std::int64_t>(r));
      const char* field = RecordNameField(record);
      const RecordShape& shape = blocks->shapes[r];
      const std::string_view name(field, shape.length);
      const std::int32_t dataOffset = RecordOffset(record);
      const std::int32_t dataLength = RecordLength(record);
      auto say = [&own, i](std::string text) { own.push_back({i, kOwnLines, std::move(text)}); };
      if (name.size() == kNameSize) say(Entry(i, name) + ": the name has no terminating zero");
      if (name.empty()) {
        say("entry " + std::to_string(i) + ": the name is empty");
      } else if (name.back() == '\\') {
        say(Entry(i, name) + ": the name has no file name after its directory");
      }
      if (shape.mayLeaveFolder) {
        // Only what the lines above do not say already: a name that ends in its directory is told once.
        const std::string_view beforeEnd = !name.empty() && name.back() == '\\' ? name.substr(0, name.size() - 1) : name;
        if (!beforeEnd.empty() && StoredNameLeavesFolder(beforeEnd)) {
          say(Entry(i, name) + ": the name would leave its folder when extracted");
        }
      }
      if (dataOffset < 0 || dataLength < 0) {
        say(Entry(i, name) + ": a negative offset or length (offset " + std::to_string(dataOffset) + ", length " +
            std::to_string(dataLength) + ")");
      } else if (dataLength > 0) {
        const std::int64_t end = std::int64_t{dataOffset} + dataLength;
        if (fileSize >= 0 && end > fileSize) {
          say(Entry(i, name) + ": its data (offset " + std::to_string(dataOffset) + ", length " +
              std::to_string(dataLength) + ") run past the end of the file (" + std::to_string(fileSize) +
              " bytes)");
        } else if (dataOffset < indexEnd) {
          say(Entry(i, name) + ": its data (offset " + std::to_string(dataOffset) +
              ") lie inside the header or the index");
        }
        overlaps.Add({i, dataOffset, dataLength});
      }
      nameOf.Add(name);
      // Each directory stands for the first entry inside it. A name in the same directories as one
      // met lately, byte for byte, has nothing new to add.
      if (!recent.Seen(field, shape.directoryLength)) {
        ForEachDirectory(name, [&](std::string_view directory) {
          const auto id = static_cast<std::int32_t>(directoryOf.size());
          directoryOf.push_back({i, static_cast<std::uint8_t>(directory.size()), directory.data()});
          if (directories.Insert(directory, id, directoryKey) != id) {
            directoryOf.pop_back();
            return;
          }
          // New: its text is kept, as the record it points into is about to go.
          directoryOf.back().text = directoryText.Keep(directory.data(), directory.size());
        });
      }
    }
  }
  const bool cutShort = blocks->cutShort;
  const std::int64_t records = blocks->read;
  // The reading is over, and the file is read back from here on.
  blocks.reset();

  // Each repeated name is told with the first entry of its name; each name that is also a
  // directory once, with the first file of that name and the first entry inside it, where the
  // later of the two is met.
  for (std::size_t d = 0; d < directoryOf.size(); ++d) names.Ask(directoryOf[d].Text(), static_cast<std::int32_t>(d));
  auto match = [&names, &nameOf, &directoryOf](std::size_t from, std::size_t to, std::vector<RecordLine>& lines) {
    // Names that match are read once for the comparison and once more for the line; from a file
    // each read is a read of the file, so the two compared last are kept.
    std::int32_t keptIds[2] = {-1, -1};
    std::string kept[2];
    auto nameAt = [&](int which, std::int32_t id) -> const std::string& {
      if (keptIds[which] != id) {
        kept[which] = nameOf[id];
        keptIds[which] = id;
      }
      return kept[which];
    };
    names.Match(
        from, to, [&](std::int32_t a, std::int32_t b) { return NamesEqual(nameAt(0, a), nameAt(1, b)); },
        [&](std::int32_t d, std::int32_t e) {
          return NamesEqual(directoryOf[static_cast<std::size_t>(d)].Text(), nameAt(0, e));
        },
        [&](std::int32_t first, std::int32_t later) {
          const std::string& earlier = nameAt(0, first);
          const std::string& name = nameAt(1, later);
          lines.push_back({later, kNameLine,
                           Entry(first, earlier) + " and " + Entry(later, name) +
                               (earlier == name ? ": the same name" : ": names equal but for case")});
        },
        [&](std::int32_t d, std::int32_t fileEntry) {
          const DirectoryName& directory = directoryOf[static_cast<std::size_t>(d)];
          const std::string& fileName = nameAt(0, fileEntry);
          const std::string& inside = nameAt(1, directory.entry);
          const bool fileFirst = fileEntry < directory.entry;
          lines.push_back({std::max(fileEntry, directory.entry),
                           fileFirst ? DirectoryLine(directory.length) : kNameLine,
                           Entry(fileFirst ? fileEntry : directory.entry, fileFirst ? fileName : inside) + " and " +
                               Entry(fileFirst ? directory.entry : fileEntry, fileFirst ? inside : fileName) + ": " +
                               fileName + " is both a file and a directory"});
        });
  };
  // Half the parts on a second thread where there is one to be had; the lines are sorted after.
  std::vector<RecordLine> against, againstUpper;
  const std::size_t half = names.parts() / 2;
  if (half > 0) {
    InTwo([&] { match(0, half, against); }, [&] { match(half, names.parts(), againstUpper); });
  } else {
    match(0, names.parts(), against);
  }
  against.insert(against.end(), std::make_move_iterator(againstUpper.begin()),
                 std::make_move_iterator(againstUpper.end()));
  againstUpper = {};
  auto before = [](const RecordLine& a, const RecordLine& b) {
    return a.record != b.record ? a.record < b.record : a.order < b.order;
  };
  std::sort(against.begin(), against.end(), before);
  problems.reserve(problems.size() + own.size() + against.size() + 1);
  auto ownLine = own.begin();
  for (RecordLine& line : against) {
    for (; ownLine != own.end() && before(*ownLine, line); ++ownLine) problems.push_back(std::move(ownLine->text));
    problems.push_back(std::move(line.text));
  }
  for (; ownLine != own.end(); ++ownLine) problems.push_back(std::move(ownLine->text));

  if (cutShort) {
    problems.push_back("the index ends after " + std::to_string(records) + " of its " + std::to_string(count) +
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
