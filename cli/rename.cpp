// rename: any number of pairs, each checked as the Rename dialog checks its name against the
// archive as the pairs before it left it, then every new name field written in place at once,
// under one journal and one flush.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "archive/archive_file.h"
#include "archive/display_text.h"
#include "archive/format.h"
#include "archive/names.h"
#include "cli/commands.h"
#include "cli/session.h"
#include "cli/status.h"
#include "cli/system.h"
#include "commands/messages.h"
#include "commands/rename.h"
#include "files/file_services.h"
#include "files/journal.h"

namespace cli {

namespace {

struct Pair {
  std::string oldTyped;
  std::string newTyped;
};

// The pairs of --from: OLD, a tab, NEW on each line; blank lines are skipped, and a line ending in
// CR LF is taken as ending in LF. "-" reads standard input. False after the message when the file
// cannot be read or a line holds no pair.
bool ReadPairs(const std::string& path, std::vector<Pair>& pairs) {
  std::ifstream file;
  std::istream* in = &std::cin;
  if (path != "-") {
    file.open(path, std::ios::binary);
    if (!file) {
      Say(WithReason("Unable to read " + path, WhyNotOpened(path, false)));
      return false;
    }
    in = &file;
  }
  std::string line;
  for (long number = 1; std::getline(*in, line); ++number) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    const std::size_t tab = line.find('\t');
    if (tab == std::string::npos || line.find('\t', tab + 1) != std::string::npos) {
      Say((path == "-" ? std::string("standard input") : path) + ":" + std::to_string(number) +
          ": not OLD and NEW with one tab between them");
      return false;
    }
    pairs.push_back({line.substr(0, tab), line.substr(tab + 1)});
  }
  if (in->bad()) {
    Say("Unable to read " + path);
    return false;
  }
  return true;
}

// Writes each index's new name field in place, with one journal of every field's old and new
// bytes, so that a kill or a power cut leaves the old names or the new ones, all of them.
PatchResult PatchStoredNames(const std::string& path, const std::map<std::int32_t, std::string>& fields, bool& busy) {
  busy = false;
  platform::File archive(path, platform::File::Mode::Update);
  if (!archive.IsOpen()) return PatchResult::CannotOpen;
  const std::int64_t size = archive.Size();
  std::vector<platform::InPlaceWrite::Range> ranges;
  std::vector<std::string> bytes;
  for (const auto& [index, field] : fields) {
    const std::int64_t at = NameFieldOffset(index);
    // Writing past the end would grow the file instead of renaming anything.
    if (size < at + static_cast<std::int64_t>(kNameSize)) return PatchResult::Corrupt;
    ranges.push_back({at, static_cast<std::int64_t>(kNameSize)});
    bytes.push_back(field);
  }
  platform::InPlaceWrite write;
  switch (write.Begin(archive, platform::ResolvedPath(path), ranges, bytes)) {
    case platform::InPlaceWrite::Begun::Ready: break;
    case platform::InPlaceWrite::Begun::Busy: busy = true; return PatchResult::WriteFailed;
    case platform::InPlaceWrite::Begun::NoJournal: return PatchResult::WriteFailed;
  }
  bool done = true;
  for (std::size_t i = 0; i < ranges.size() && done; ++i) {
    done = archive.Seek(ranges[i].offset) && archive.Write(bytes[i].data(), bytes[i].size());
  }
  // Only a close that succeeds after the commit's flush says the new names are on the disk.
  done = done && write.Commit();
  if (!done) write.Undo();
  done = archive.Close() && done;
  return done ? PatchResult::Patched : PatchResult::WriteFailed;
}

}  // namespace

int Rename(const Arguments& arguments) {
  std::vector<Pair> pairs;
  for (std::size_t i = 0; i + 1 < arguments.operands.size(); i += 2) {
    pairs.push_back({arguments.operands[i], arguments.operands[i + 1]});
  }
  if (!arguments.pairsFile.empty() && !ReadPairs(arguments.pairsFile, pairs)) return kNothingDone;

  ArchiveSession session;
  session.path = arguments.archive;
  if (!session.Load()) return kNothingDone;
  if (!arguments.dryRun && !session.BeginWrite()) return kNothingDone;
  Catalogue& catalogue = session.catalogue;

  Tally tally;
  // The new field of every entry renamed, and the lines -v and -n print.
  std::map<std::int32_t, std::string> fields;
  std::string told;
  for (const Pair& pair : pairs) {
    const std::int32_t index = FindTypedName(catalogue, pair.oldTyped);
    if (index < 0) {
      tally.Refuse("Unable to find the file " + pair.oldTyped + " in " + session.path);
      continue;
    }
    // The new name is checked as the Rename dialog checks what is typed into it: a file name of
    // allowed characters, and a stored name that leaves room for its terminating zero.
    const std::string stored = StoredText(CommandLineName(pair.newTyped));
    const std::size_t slash = stored.find_last_of('\\');
    const std::string_view fileName =
        slash == std::string::npos ? std::string_view(stored) : std::string_view(stored).substr(slash + 1);
    IndexEntry record = catalogue.entries[static_cast<std::size_t>(index)].Record();
    switch (commands::CheckNewName(stored, fileName, record.name)) {
      case commands::NewNameCheck::Valid: break;
      case commands::NewNameCheck::Invalid: tally.Refuse("Invalid filename " + pair.newTyped); continue;
      case commands::NewNameCheck::LeavesFolder: tally.Refuse(LeavesFolderMessage(DisplayText(stored))); continue;
    }
    // Only the case of its own letters may change; any other entry of that name is another file.
    const std::int32_t existing = catalogue.FindName(stored);
    if (existing != -1 && existing != index) {
      tally.Refuse("Unable to rename the file " + pair.oldTyped + " to " + pair.newTyped +
                   ". The file already exists");
      continue;
    }
    told += DisplayText(catalogue.entries[static_cast<std::size_t>(index)].Name()) + " -> " + DisplayText(stored) +
            "\n";
    // The pairs after this one see the archive as renamed so far.
    catalogue.Replace(index, record);
    fields[index] = std::string(record.name, sizeof record.name);
    ++tally.done;
  }
  if (fields.empty() || arguments.dryRun) {
    if (arguments.verbose || arguments.dryRun) std::fputs(told.c_str(), stdout);
    return tally.Status();
  }
  bool busy = false;
  const PatchResult patched = PatchStoredNames(session.path, fields, busy);
  if (busy) {
    // Readers kept the file all the while: nothing was written.
    Say(InUseMessage());
    return kNothingDone;
  }
  auto failure = commands::PatchFailure(patched, pairs.size() == 1 ? pairs.front().oldTyped : std::string());
  if (patched == PatchResult::WriteFailed && pairs.size() > 1) failure = "Unable to rename the files in " + session.path;
  if (!failure) {
    if (arguments.verbose) std::fputs(told.c_str(), stdout);
    return tally.Status();
  }
  if (patched == PatchResult::CannotOpen) {
    // The CLI names the archive it could not open, and why.
    Say(WithReason(*failure + " " + session.path, WhyNotOpened(session.path, false)));
  } else {
    Say(*failure);
  }
  // A failed write may have changed part of a name.
  return patched == PatchResult::WriteFailed ? kPartlyDone : kNothingDone;
}

}  // namespace cli
