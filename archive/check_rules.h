// The check's rules: what the header says, what each record says of itself as it comes, what the
// records say against each other once all are in (repeated names, a name that is also a
// directory, data that overlap), and the order they are told in.
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "archive/check_names.h"
#include "archive/check_reading.h"
#include "archive/format.h"
#include "archive/names.h"
#include "files/file.h"

namespace archive {

namespace check {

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

// Where the check's lines go, one at a time, as they are told.
using Sink = std::function<void(std::string)>;

// A line about one record, to be told in the order of the records; among one record's lines, the
// order the check finds them in when it reads the records one by one. Kept as what it is about, not
// as its text, which is made as it is told: a file claiming two thousand million records, each
// saying three things, would otherwise hold every line it has to say at once, many times the size
// of the file.
enum class Said : std::uint8_t {
  NoZero,
  Empty,
  NoFileName,
  LeavesFolder,
  Negative,
  PastEnd,
  InsideIndex,  // of the record itself
  SameName,
  NamesEqualButForCase,
  FileAndDirectory  // against another
};
struct RecordLine {
  std::int32_t record;
  std::int32_t order;
  Said said;
  std::int32_t a;  // the record's offset, or the earlier entry, or the directory
  std::int32_t b;  // the record's length, or the later entry, or the file's entry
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
  Overlaps(files::File* file, std::size_t present) : file_(file) {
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
  void Tell(const Sink& tell);

 private:
  static constexpr std::int64_t kNoEnd = std::numeric_limits<std::int64_t>::min();
  // The entries whose data overlap, earlier and later: a pair, its text made only as it is told.
  using Pair = std::pair<std::int32_t, std::int32_t>;
  static std::string Line(const Pair& overlap);
  void Sweep(const Range& r, std::vector<Pair>& lines) {
    if (r.offset < furthestEnd_) [[unlikely]] {
      lines.emplace_back(furthestIndex_, r.index);
    }
    if (r.end() > furthestEnd_) {
      furthestEnd_ = r.end();
      furthestIndex_ = r.index;
    }
  }
  // The ranges of the records before record end, from the file; they were read whole once already.
  void KeepEarlier(std::int32_t end);

  files::File* file_;
  bool inOrder_ = true;
  std::int32_t lastOffset_ = 0;
  std::int32_t earlierEnd_ = 0;
  // The entry whose data reach furthest so far, and where they end.
  std::int64_t furthestEnd_ = kNoEnd;
  std::int32_t furthestIndex_ = -1;
  std::vector<Pair> lines_;
  std::vector<Range> ranges_;
};

// The header's rules, told to tell; count receives the entry count. False when the check can go
// no further.
bool CheckHeader(HeaderKeepingSource& in, std::int64_t fileSize, std::int32_t& count, const Sink& tell);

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
  auto say = [&own, i](Said said, std::int32_t a = 0, std::int32_t b = 0) {
    own.push_back({i, kOwnLines, said, a, b});
  };
  if (name.size() == kNameSize) say(Said::NoZero);
  if (name.empty()) {
    say(Said::Empty);
  } else if (name.back() == '\\') {
    say(Said::NoFileName);
  }
  if (mayLeaveFolder) {
    // Only what the lines above do not say already: a name that ends in its directory is told once.
    const std::string_view beforeEnd = !name.empty() && name.back() == '\\' ? name.substr(0, name.size() - 1) : name;
    if (!beforeEnd.empty() && StoredNameLeavesFolder(beforeEnd)) say(Said::LeavesFolder);
  }
  if (dataOffset < 0 || dataLength < 0) {
    say(Said::Negative, dataOffset, dataLength);
  } else if (dataLength > 0) {
    const std::int64_t end = std::int64_t{dataOffset} + dataLength;
    if (fileSize >= 0 && end > fileSize) {
      say(Said::PastEnd, dataOffset, dataLength);
    } else if (dataOffset < bounds.indexEnd) {
      say(Said::InsideIndex, dataOffset, dataLength);
    }
  }
}

// What the records say against each other, once every one is in, sorted in the order they are told.
std::vector<RecordLine> LinesAgainstOthers(FirstNames& names, const Names& nameOf, const Directories& directories);

// The lines of own and against, each made into its text and told: in the order of their records,
// and within one record in the order of their kinds.
void TellInRecordOrder(const std::vector<RecordLine>& own, const std::vector<RecordLine>& against,
                       const Names& nameOf, const Directories& directories, std::int64_t fileSize, const Sink& tell);

}  // namespace check

}  // namespace archive
