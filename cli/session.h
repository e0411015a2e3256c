// The archive a command works on: its Catalogue, the state it was loaded in, and the lock a writer
// holds, taken exactly as the program's own commands take them, so that this tool and a running
// Parcelscope never write the archive at once and never act on an index that is out of date.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "archive/catalogue.h"
#include "archive/rewrite.h"
#include "decisions/messages.h"
#include "decisions/source_tree.h"
#include "files/replace.h"

namespace cli {

struct ArchiveSession {
  std::string path;
  archive::Catalogue catalogue;
  files::FileState state;
  files::FileLock lock;

  // Loads the index; false after the program's message when the archive cannot be read.
  bool Load();
  // Takes the writer's lock and makes sure the Catalogue describes the file as it is under the
  // lock, loading it again when another writer changed it in between. False after the message
  // when another program holds the lock or the archive can no longer be read.
  bool BeginWrite();
};

// Opens the archive for reading as a load does: the interrupted write put back first, then the
// file opened with the readers' lock held. False after the program's message.
bool OpenForReading(const std::string& path, files::File& file);

// A stored name as typed: '/' stands for '\', so a shell user need not quote backslashes.
std::string CommandLineName(std::string_view typed);

// The entries a NAME|DIR operand stands for, in index order: every entry of that stored name, or
// else every entry directly in that directory. Text typed as UTF-8 also finds a name stored in
// Windows-1252. Empty when it matches nothing.
std::vector<std::int32_t> EntriesNamed(const archive::Catalogue& catalogue, std::string_view typed);

// The entry of stored name typed (the lowest of them, as every lookup of a name finds), or -1.
std::int32_t FindTypedName(const archive::Catalogue& catalogue, std::string_view typed);

// The line for what a folder walk left out: the decisions layer's words, with the system's reason
// where a folder or an entry in it could not be read.
std::string SkippedLine(const decisions::Skipped& skipped);

// Says a message about the archive at path, naming it first where the words do not.
void SayAbout(const std::string& path, const decisions::Message& message);

// Writes the new archive the plan describes and puts it in the archive's place through the
// crash-safe replace, with the writer's lock held. kDone when it is there; kPartlyDone when it is
// there but not known to be on the disk, or when the archive may be damaged and the message names
// the file that holds the new contents; kNothingDone, after the message, when the archive is as
// it was.
int WriteRewrite(ArchiveSession& session, const archive::RewritePlan& plan);

}  // namespace cli
