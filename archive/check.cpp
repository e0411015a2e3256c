#include "archive/check.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "archive/archive_file.h"
#include "archive/check_names.h"
#include "archive/check_reading.h"
#include "archive/check_rules.h"
#include "archive/format.h"
#include "archive/index_scan.h"
#include "archive/record_layout.h"
#include "files/file.h"

namespace archive {

namespace {

using namespace check;

// What the check keeps of the records as they come, for the rules that want all of them.
struct Tables {
  Tables(files::File* file, std::size_t present) : overlaps(file, present), names(present) {}
  Overlaps overlaps;
  // Names by the index's own comparison; which of them repeat is known once every record is in.
  FirstNames names;
  // Directories by the same comparison, each standing for the first entry that lies in it.
  Directories directories;
  // What each record says of itself is found as it comes; what it says against the others, once
  // they are all in. Both are told in record order.
  std::vector<RecordLine> own;
};

// The count comes from the file: the tables are made ready for the records the bytes can hold,
// and grow past that only with records that really arrive.
std::size_t RecordsPresent(const ByteSource& in, std::int32_t count) {
  const std::int64_t remaining = in.Remaining();
  return static_cast<std::size_t>(
      std::min<std::int64_t>(count, remaining < 0 ? static_cast<std::int64_t>(IndexBlocks::kBlockRecords)
                                                  : remaining / static_cast<std::int64_t>(kRecordSize)));
}

// How the reading of the index ended: whether the bytes ended before the count, and after how many records.
struct IndexRead {
  bool cutShort;
  std::int64_t records;
};

// Every record of the index, each looked at once as it comes. Once this returns the reading is
// over, and the file may be read back.
IndexRead ReadIndex(ByteSource& in, std::int32_t count, const IndexBounds& bounds, Names& nameOf, Tables& tables,
                    bool readAhead) {
  std::unique_ptr<RecordBlocks> blocks = BlocksOf(in, count, tables.names, readAhead);
  while (blocks->Next()) {
    for (std::size_t r = 0; r < blocks->size; ++r) {
      const unsigned char* record = blocks->records + r * kRecordSize;
      const auto i = static_cast<std::int32_t>(blocks->first + static_cast<std::int64_t>(r));
      const char* field = RecordNameField(record);
      const RecordShape& shape = blocks->shapes[r];
      const std::string_view name(field, shape.length);
      const std::int32_t dataOffset = RecordOffset(record);
      const std::int32_t dataLength = RecordLength(record);
      SayOwnProblems(i, name, shape.mayLeaveFolder, dataOffset, dataLength, bounds, tables.own);
      if (dataOffset >= 0 && dataLength > 0) tables.overlaps.Add({i, dataOffset, dataLength});
      nameOf.Add(name);
      tables.directories.Add(i, field, name, shape.directoryLength);
    }
  }
  return {blocks->cutShort, blocks->read};
}

// From a file, read by the check alone, the records are read ahead; a source given by the caller is
// read only here, as the caller may watch its reads. Each line is told as it is found; true when
// there was any.
bool Check(ByteSource& source, std::int64_t fileSize, Names& nameOf, files::File* file, const LineSink& tell) {
  bool any = false;
  const Sink problem = [&any, &tell](std::string line) {
    any = true;
    tell(std::move(line));
  };
  std::int32_t count = 0;
  HeaderKeepingSource in(source);
  if (!CheckHeader(in, fileSize, count, problem)) return any;
  const IndexBounds bounds{fileSize, PackedDataStart(count)};
  const std::size_t present = RecordsPresent(in, count);
  Tables tables(file, present);
  nameOf.Reserve(present);
  const IndexRead read = ReadIndex(in, count, bounds, nameOf, tables, file != nullptr);
  const std::vector<RecordLine> against = LinesAgainstOthers(tables.names, nameOf, tables.directories);
  TellInRecordOrder(tables.own, against, nameOf, tables.directories, fileSize, problem);
  if (read.cutShort) {
    problem("the index ends after " + std::to_string(read.records) + " of its " + std::to_string(count) + " records");
  }
  tables.overlaps.Tell(problem);
  return any;
}

}  // namespace

std::vector<std::string> CheckArchive(ByteSource& in, std::int64_t fileSize) {
  Names kept(nullptr);
  std::vector<std::string> problems;
  Check(in, fileSize, kept, nullptr, [&problems](std::string line) { problems.push_back(std::move(line)); });
  return problems;
}

std::vector<std::string> CheckArchive(files::File& file) {
  std::vector<std::string> problems;
  CheckArchive(file, [&problems](std::string line) { problems.push_back(std::move(line)); });
  return problems;
}

bool CheckArchive(files::File& file, const LineSink& tell) {
  FileFromStart in(file);
  Names readBack(&file);
  return Check(in, in.size(), readBack, &file, tell);
}

std::vector<std::string> CheckArchiveFile(const std::string& path) {
  files::File file;
  switch (OpenArchiveToRead(path, file)) {
    case OpenResult::Opened:
      break;
    case OpenResult::CannotOpen:
      return {"the file cannot be opened"};
    case OpenResult::Changed:
      return {"a change to the file was interrupted and has not been undone yet"};
  }
  return CheckArchive(file);
}

}  // namespace archive
