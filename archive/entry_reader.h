// Reading the start of one entry's data into memory, for a look at what the entry holds without
// writing it anywhere.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "archive/format.h"
#include "files/replace.h"

namespace archive {

enum class ReadEntryResult { Done, CannotOpenArchive, Changed, EndOfFile, OutOfMemory };

// Reads the first bytes of entry's data, at most limit of them, into bytes, from the archive at
// path, and only when the file opened is the one loaded (state loaded): after a change the offsets
// of the old index would read another entry's bytes.
ReadEntryResult ReadEntryStart(const std::string& path, const files::FileState& loaded, const IndexEntry& entry,
                               std::size_t limit, std::vector<char>& bytes);

}  // namespace archive
