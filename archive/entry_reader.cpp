/*
 * Reopens the archive, makes sure it is still the file that was loaded, and reads the start of one
 * entry's data, leaving bytes empty on failure.
 */
#include "archive/entry_reader.h"

#include <algorithm>
#include <new>

#include "archive/archive_file.h"
#include "files/file.h"

namespace archive {

ReadEntryResult ReadEntryStart(const std::string& path, const files::FileState& loaded, const IndexEntry& entry,
                               std::size_t limit, std::vector<char>& bytes) {
  bytes.clear();
  files::File archive;
  switch (OpenLoadedArchive(path, loaded, archive)) {
    case OpenResult::Opened:
      break;
    case OpenResult::CannotOpen:
      return ReadEntryResult::CannotOpenArchive;
    case OpenResult::Changed:
      return ReadEntryResult::Changed;
  }
  // A negative length must be turned away before the cast below, which would make it a huge size.
  if (entry.dataLength < 0 || !archive.Seek(entry.dataOffset)) return ReadEntryResult::EndOfFile;
  const std::size_t wanted = std::min(static_cast<std::size_t>(entry.dataLength), limit);
  try {
    bytes.resize(wanted);
  } catch (const std::bad_alloc&) {
    return ReadEntryResult::OutOfMemory;
  }
  // A short read is a failure: 64 bytes wanted and 40 read gives EndOfFile, not a partial result.
  if (wanted > 0 && archive.Read(bytes.data(), wanted) != wanted) {
    bytes.clear();
    return ReadEntryResult::EndOfFile;
  }
  return ReadEntryResult::Done;
}

}  // namespace archive
