// What an extraction of entries into a folder, their directories made as folders, decides for each
// entry before anything is made for it, and how it says an entry was not extracted: the same for the
// window's Extract Archive and the CLI's extract.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "archive/catalogue.h"
#include "commands/output_folder.h"
#include "files/file.h"
#include "files/replace.h"

namespace commands {

// The names on disk an entry becomes, as a person reads them: its directories and its file name,
// or with flat only the file name.
std::vector<std::string> DiskComponents(const CatalogueEntry& e, bool flat);

// The path those names make inside folder, for messages.
std::string JoinedPath(const std::string& folder, const std::vector<std::string>& components);

// Why the entry is not extracted into folder, found before any folder is made for it: a name that
// would not be one file or folder inside it, or data that lie past the end of the archive (of
// archiveSize bytes). Nothing when it may be extracted.
std::optional<std::string> ExtractionRefusal(const CatalogueEntry& e, const std::vector<std::string>& components,
                                             const std::string& folder, std::int64_t archiveSize);

// "not extracted: NAME: WHY", for an entry whose folder could not be made or whose data could not
// be read.
std::string NotExtracted(const CatalogueEntry& e, const std::string& why);

// What is said when the archive changed during an extraction, after the entry named.
std::string ExtractionStopped(const CatalogueEntry& e);

// The entry e of the archive open at archive, loaded in state loaded (archiveSize bytes), into the
// folder its stored name makes of it inside out, the folders on the way made: what went wrong, as
// the words above and the output folder's say it, or nothing when the file was written whole.
std::optional<std::string> ExtractEntryInto(const CatalogueEntry& e, OutputFolder& out, platform::File& archive,
                                            const platform::FileState& loaded, std::int64_t archiveSize);

}  // namespace commands
