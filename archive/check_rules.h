// The check's rules: what the header says, what each record says of itself as it comes, what the
// records say against each other once all are in (repeated names, a name that is also a
// directory, data that overlap), and the order they are told in.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "archive/check_names.h"
#include "archive/check_reading.h"
#include "archive/format.h"
#include "archive/names.h"
#include "files/file.h"

namespace archive_check {

// The data of an entry that has any, as the overlap test needs it; the fields are the record's own
// 32 bits, so a million of them take 12 MB.
struct Range {
  std::int32_t index;
  std::int32_t offset;
  std::int32_t length;
  std::int64_t end() const { return std::int64_t{offset} + length; }
};

// How a line names an entry: "entry 12 (dir\name)".
std::string Entry(std::int32_t index, std::string_view name);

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
  // The overlaps, once every record is in.
  void Tell(std::vector<std::string>& problems);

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
  [[gnu::noinline]] void Overlap(const Range& r, std::vector<std::string>& lines) const;
  // The ranges of the records before record end, from the file; they were read whole once already.
  void KeepEarlier(std::int32_t end);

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

// The header's rules; count receives the entry count. False when the check can go no further
// than the lines problems holds then.
bool CheckHeader(HeaderKeepingSource& in, std::int64_t fileSize, std::int32_t& count,
                 std::vector<std::string>& problems);

// What a record's data are measured against: the file's size (negative when not known) and where
// its index ends.
struct IndexBounds {
  std::int64_t fileSize;
  std::int64_t indexEnd;
};

// What record i says of itself, in the order the check tells it, added to own. Here, and always
// inline, where the loop over the records sees it: it runs at every record.
[[gnu::always_inline]] inline void SayOwnProblems(std::int32_t i, std::string_view name, bool mayLeaveFolder,
                                                  std::int32_t dataOffset, std::int32_t dataLength,
                                                  const IndexBounds& bounds, std::vector<RecordLine>& own) {
  const std::int64_t fileSize = bounds.fileSize;
  auto say = [&own, i](std::string text) { own.push_back({i, kOwnLines, std::move(text)}); };
  if (name.size() == kNameSize) say(Entry(i, name) + ": the name has no terminating zero");
  if (name.empty()) {
    say("entry " + std::to_string(i) + ": the name is empty");
  } else if (name.back() == '\\') {
    say(Entry(i, name) + ": the name has no file name after its directory");
  }
  if (mayLeaveFolder) {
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
    } else if (dataOffset < bounds.indexEnd) {
      say(Entry(i, name) + ": its data (offset " + std::to_string(dataOffset) +
          ") lie inside the header or the index");
    }
  }
}

// What the records say against each other, once every one is in, sorted in the order they are told.
std::vector<RecordLine> LinesAgainstOthers(FirstNames& names, const Names& nameOf, const Directories& directories);

// The lines of own and against, into problems: in the order of their records, and within one
// record in the order of their kinds.
void TellInRecordOrder(std::vector<RecordLine>& own, std::vector<RecordLine>& against,
                       std::vector<std::string>& problems);

}  // namespace archive_check
