// The words of every engine result that stops a command, written once for the window's message
// boxes and the CLI's lines. A text of several lines is a box's; OneLine makes it the CLI's.
#pragma once

#include <optional>
#include <string>

#include "archive/archive_file.h"
#include "archive/catalogue.h"
#include "archive/rewrite.h"

namespace decisions {

struct Message {
  std::string text;
  // The text does not say which archive it is about: a line of the CLI names it first.
  bool namesNoArchive = false;
};

// Nothing for an archive that was read.
std::optional<Message> LoadFailure(archive::LoadResult result, const std::string& path);
std::optional<Message> ReadFailure(archive::ReadResult result, const std::string& path);
std::optional<Message> OpenFailure(archive::OpenResult result, const std::string& path);

// Nothing for an archive that holds the new contents on the disk.
std::optional<std::string> RewriteFailure(const archive::RewriteResult& result, const archive::Catalogue& catalogue,
                                          const archive::RewritePlan& plan, const std::string& path);

// Nothing for a name that was written. oldName is the name as the user gave it.
std::optional<std::string> PatchFailure(archive::PatchResult result, const std::string& oldName);

// Nothing for an entry that was written. outputPath is the file it was written to.
std::optional<std::string> ExtractFailure(archive::ExtractResult result, const std::string& outputPath);

// "The GOB file has been changed by another program."
extern const char kChangedMessage[];

// The lines of a box's text as one line: "a\nb" is "a, b".
std::string OneLine(std::string text);

}  // namespace decisions
