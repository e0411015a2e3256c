#include "archive/check_rules.h"

#include <exception>
#include <iterator>
#include <system_error>
#include <thread>
#include <utility>

#include "archive/catalogue.h"
#include "archive/index_scan.h"
#include "archive/record_layout.h"

namespace archive {

namespace check {

namespace {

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

// The order lines are told in: by record, then by their kind within one record.
struct InRecordOrder {
  bool operator()(const RecordLine& a, const RecordLine& b) const {
    return a.record != b.record ? a.record < b.record : a.order < b.order;
  }
};

}  // namespace

std::string Entry(std::int32_t index, std::string_view name) {
  return "entry " + std::to_string(index) + " (" + std::string(name) + ")";
}

void Overlaps::Tell(const Sink& tell) {
  if (inOrder_) {
    for (const Pair& overlap : lines_) tell(Line(overlap));
    return;
  }
  if (file_ != nullptr) KeepEarlier(earlierEnd_);
  std::sort(ranges_.begin(), ranges_.end(), [](const Range& a, const Range& b) {
    return a.offset != b.offset ? a.offset < b.offset : a.index < b.index;
  });
  furthestEnd_ = kNoEnd;
  lines_.clear();
  for (const Range& r : ranges_) {
    Sweep(r, lines_);
    for (const Pair& overlap : lines_) tell(Line(overlap));
    lines_.clear();
  }
}

std::string Overlaps::Line(const Pair& overlap) {
  return "entries " + std::to_string(overlap.first) + " and " + std::to_string(overlap.second) +
         ": their data overlap";
}

void Overlaps::KeepEarlier(std::int32_t end) {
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

bool CheckHeader(HeaderKeepingSource& in, std::int64_t fileSize, std::int32_t& count, const Sink& tell) {
  switch (ReadArchiveHeader(in, count)) {
    case ReadResult::InvalidMagic:
      tell("the file does not begin with \"GOB \": it is not a GOB archive");
      return false;
    case ReadResult::ShortHeader:
      tell("the header is cut short");
      return false;
    default:
      break;
  }
  // The load passes over both fields and reads the count at 12 whatever they say; a tool that
  // trusts them reads another archive than the program does.
  const std::int32_t version = ReadLE32(in.header + kHeaderVersionAt);
  const std::int32_t indexOffset = ReadLE32(in.header + kHeaderIndexOffsetAt);
  if (version != kVersion) {
    tell("the header's version is " + std::to_string(version) + ", not " + std::to_string(kVersion));
  }
  if (indexOffset != kIndexOffset) {
    tell("the header's index offset is " + std::to_string(indexOffset) + ", not " + std::to_string(kIndexOffset));
  }
  if (count < 0) {
    tell("the entry count " + std::to_string(count) + " is negative");
    return false;
  }
  const std::int64_t indexEnd = PackedDataStart(count);
  if (fileSize >= 0 && indexEnd > fileSize) {
    tell("the index of " + std::to_string(count) + " entries needs " + std::to_string(indexEnd) +
         " bytes, but the file holds " + std::to_string(fileSize));
  }
  return true;
}

std::vector<RecordLine> LinesAgainstOthers(FirstNames& names, const Names& nameOf, const Directories& directories) {
  // Each repeated name is told with the first entry of its name; each name that is also a
  // directory once, with the first file of that name and the first entry inside it, where the
  // later of the two is met.
  for (std::size_t d = 0; d < directories.size(); ++d) names.Ask(directories[d].Text(), static_cast<std::int32_t>(d));
  auto match = [&names, &nameOf, &directories](std::size_t from, std::size_t to, std::vector<RecordLine>& lines) {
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
          return NamesEqual(directories[static_cast<std::size_t>(d)].Text(), nameAt(0, e));
        },
        [&](std::int32_t first, std::int32_t later) {
          lines.push_back({later, kNameLine,
                           nameAt(0, first) == nameAt(1, later) ? Said::SameName : Said::NamesEqualButForCase, first,
                           later});
        },
        [&](std::int32_t d, std::int32_t fileEntry) {
          const DirectoryName& directory = directories[static_cast<std::size_t>(d)];
          const bool fileFirst = fileEntry < directory.entry;
          lines.push_back({std::max(fileEntry, directory.entry),
                           fileFirst ? DirectoryLine(directory.length) : kNameLine, Said::FileAndDirectory,
                           static_cast<std::int32_t>(d), fileEntry});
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
  std::sort(against.begin(), against.end(), InRecordOrder());
  return against;
}

namespace {

// The text of one line, made as it is told.
std::string TextOf(const RecordLine& line, const Names& nameOf, const Directories& directories,
                   const std::string& fileSizeText) {
  const std::int32_t i = line.record;
  switch (line.said) {
    case Said::NoZero:
      return Entry(i, nameOf[i]) + ": the name has no terminating zero";
    case Said::Empty:
      return "entry " + std::to_string(i) + ": the name is empty";
    case Said::NoFileName:
      return Entry(i, nameOf[i]) + ": the name has no file name after its directory";
    case Said::LeavesFolder: {
      // A name that Windows alone will not keep (aux.txt, what?.txt, "trail.") leaves no folder.
      const std::string name = nameOf[i];
      const std::string_view beforeEnd = !name.empty() && name.back() == '\\'
                                             ? std::string_view(name).substr(0, name.size() - 1)
                                             : std::string_view(name);
      const std::string problem = WindowsStoredNameProblem(beforeEnd);
      return Entry(i, name) + (problem.empty() ? ": the name would leave its folder when extracted"
                                               : ": the name cannot be kept on Windows: " + problem);
    }
    case Said::Negative:
      return Entry(i, nameOf[i]) + ": a negative offset or length (offset " + std::to_string(line.a) + ", length " +
             std::to_string(line.b) + ")";
    case Said::PastEnd:
      return Entry(i, nameOf[i]) + ": its data (offset " + std::to_string(line.a) + ", length " +
             std::to_string(line.b) + ") run past the end of the file (" + fileSizeText + " bytes)";
    case Said::InsideIndex:
      return Entry(i, nameOf[i]) + ": its data (offset " + std::to_string(line.a) +
             ") lie inside the header or the index";
    case Said::SameName:
      return Entry(line.a, nameOf[line.a]) + " and " + Entry(line.b, nameOf[line.b]) + ": the same name";
    case Said::NamesEqualButForCase:
      return Entry(line.a, nameOf[line.a]) + " and " + Entry(line.b, nameOf[line.b]) + ": names equal but for case";
    case Said::FileAndDirectory: {
      const DirectoryName& directory = directories[static_cast<std::size_t>(line.a)];
      const std::int32_t fileEntry = line.b;
      const std::string fileName = nameOf[fileEntry];
      const std::string inside = nameOf[directory.entry];
      const bool fileFirst = fileEntry < directory.entry;
      return Entry(fileFirst ? fileEntry : directory.entry, fileFirst ? fileName : inside) + " and " +
             Entry(fileFirst ? directory.entry : fileEntry, fileFirst ? inside : fileName) + ": " + fileName +
             " is both a file and a directory";
    }
  }
  return {};
}

}  // namespace

void TellInRecordOrder(const std::vector<RecordLine>& own, const std::vector<RecordLine>& against,
                       const Names& nameOf, const Directories& directories, std::int64_t fileSize, const Sink& tell) {
  const InRecordOrder before;
  const std::string fileSizeText = std::to_string(fileSize);
  auto text = [&](const RecordLine& line) { return TextOf(line, nameOf, directories, fileSizeText); };
  auto ownLine = own.begin();
  for (const RecordLine& line : against) {
    for (; ownLine != own.end() && before(*ownLine, line); ++ownLine) tell(text(*ownLine));
    tell(text(line));
  }
  for (; ownLine != own.end(); ++ownLine) tell(text(*ownLine));
}

}  // namespace check

}  // namespace archive
