// A check of an archive's structure, for a person deciding whether to trust a file: every way its
// index can disagree with itself or with the file, one line of text each.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "archive/catalogue.h"
#include "files/file.h"

namespace archive {

// The problems of the archive read from in, whose file holds fileSize bytes (-1 when unknown):
// a header that is not a GOB header or is cut short, a version other than 20 or an index offset
// other than 12 in it (which the load passes over), a count the file cannot hold, a record cut
// short, a name without its terminating zero or with no file name, an empty name, a name that
// would leave its folder when extracted (StoredNameLeavesFolder), data that lie past the end of
// the file or before the end of the index, data that overlap another entry's, names equal but for
// the case of ASCII letters, a name that is both a file's and a directory. Empty when the archive
// is sound.
std::vector<std::string> CheckArchive(ByteSource& in, std::int64_t fileSize);
// The same for an archive file open for reading, from its start. The names it needs again are read
// back from the file instead of kept: a check then holds little more than its table of names. The
// index is read on a second thread, a few blocks ahead, and the names compared on two; the lines
// and their order are those of a check on one thread.
std::vector<std::string> CheckArchive(files::File& file);
// The same, each line handed to tell as it is found instead of all of them at the end, so that a
// file claiming far more records than it holds costs no more memory than the records it holds.
// False when the archive is sound.
using LineSink = std::function<void(std::string)>;
bool CheckArchive(files::File& file, const LineSink& tell);
// The same for the file at path; one line when the file cannot be read at all.
std::vector<std::string> CheckArchiveFile(const std::string& path);

}  // namespace archive
