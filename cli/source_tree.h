// What add takes from the disk: files named on the command line, and folders walked whole.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/status.h"

namespace cli {

struct SourceFile {
  std::string path;        // as the file was found, for opening it and for messages
  std::string storedName;  // the name it gets in the archive
  std::int64_t size = 0;
};

// Adds the file at path, or every file below the folder at path, to sources. A file goes into
// directory (the archive's own spelling; empty for the top level) under its own name; a folder's
// name and the folders below it become directories below directory. Inside a folder, a symbolic
// link is not followed and anything but a file or a folder is refused; both through tally.
// False, after the message, at the first name that would leave its folder in the archive (see
// NameLeavingFolder): then nothing may be added at all.
bool CollectSources(const std::string& path, const std::string& directory, std::vector<SourceFile>& sources,
                    Tally& tally);

// False, after the message, when a file or folder of this own name (as the disk names it) would
// leave its folder as the stored name it gets. Both systems' walks ask it of every name.
bool StaysInFolder(const std::string& stored, const std::string& ownName);

}  // namespace cli
