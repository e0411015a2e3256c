// rename: any number of pairs, each checked as the Rename dialog checks its name against the
// archive as the pairs before it left it, then every new name field written in place at once,
// under one journal and one flush.
#include <cstdio>
#include <cstring>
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
#include "cli/selection.h"
#include "cli/session.h"
#include "cli/status.h"
#include "cli/system.h"
#include "decisions/messages.h"
#include "decisions/new_name.h"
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
      Say(About(path, "cannot read", WhyNotOpened(path, false)));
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
    Say(About(path == "-" ? std::string("standard input") : path, "cannot read", LastSystemError()));
    return false;
  }
  return true;
}

std::string NameOf(const archive::IndexEntry& record) {
  return std::string(record.name, strnlen(record.name, archive::kNameSize));
}

// The directory the typed text names, as stored: '/' for '\', trailing separators dropped.
std::string TypedDirectory(std::string_view typed) {
  std::string name = CommandLineName(typed);
  while (!name.empty() && name.back() == '\\') name.pop_back();
  return name;
}

// OLD of the pair as a directory: every entry below it, in index order, with the record it gets
// when the directory is called NEW, each checked as a rename of that entry is checked. True when
// there is such a directory and every entry may move; otherwise problems names each entry that
// may not, and nothing moves.
bool MoveDirectory(const archive::Catalogue& catalogue, const Pair& pair,
                   std::vector<std::pair<std::int32_t, archive::IndexEntry>>& moved,
                   std::vector<std::string>& problems) {
  std::string from = TypedDirectory(pair.oldTyped);
  const std::string to = archive::StoredText(TypedDirectory(pair.newTyped));
  if (from.empty() || archive::IsRootLabel(from) || IsPattern(pair.oldTyped)) return false;
  // A directory typed in UTF-8 also finds the one stored in Windows-1252.
  auto below = [&](std::string_view name, const std::string& directory) {
    return name.size() > directory.size() && name[directory.size()] == '\\' &&
           archive::NamesEqual(name.substr(0, directory.size()), directory);
  };
  const auto count = static_cast<std::int32_t>(catalogue.entries.size());
  auto anyBelow = [&](const std::string& directory) {
    for (std::int32_t i = 0; i < count; ++i) {
      if (below(catalogue.entries[static_cast<std::size_t>(i)].Name(), directory)) return true;
    }
    return false;
  };
  if (!anyBelow(from)) from = archive::StoredText(from);
  std::vector<bool> moving(catalogue.entries.size(), false);
  for (std::int32_t i = 0; i < count; ++i) {
    const std::string_view name = catalogue.entries[static_cast<std::size_t>(i)].Name();
    if (!below(name, from)) continue;
    moving[static_cast<std::size_t>(i)] = true;
    archive::IndexEntry record = catalogue.entries[static_cast<std::size_t>(i)].Record();
    moved.emplace_back(i, record);
  }
  if (moved.empty()) return false;
  const std::string shownNew = archive::DisplayText(to);
  if (to.empty() || archive::IsRootLabel(to)) {
    problems.push_back(pair.oldTyped + ": not renamed: the top level is no directory to move it to");
    moved.clear();
    return false;
  }
  for (auto& [i, record] : moved) {
    const std::string_view name = catalogue.entries[static_cast<std::size_t>(i)].Name();
    const std::string stored = to + std::string(name.substr(from.size()));
    const std::string shownOld = archive::DisplayText(name);
    const std::size_t slash = stored.find_last_of('\\');
    switch (decisions::CheckNewName(stored, std::string_view(stored).substr(slash + 1), record.name)) {
      case decisions::NewNameCheck::Valid:
        break;
      case decisions::NewNameCheck::Invalid:
        problems.push_back(shownOld + ": not renamed: " + archive::DisplayText(stored) +
                           (stored.size() >= archive::kNameSize ? " is longer than a stored name can be (127)"
                                                                : " is no valid stored name"));
        continue;
      case decisions::NewNameCheck::LeavesFolder:
        problems.push_back(shownOld + ": not renamed: " + archive::DisplayText(stored) +
                           " would leave its folder when extracted");
        continue;
    }
    // Another entry of the new name is a collision, unless it moves away itself.
    const std::int32_t existing = catalogue.FindName(stored);
    if (existing != -1 && existing != i && !moving[static_cast<std::size_t>(existing)]) {
      problems.push_back(shownOld + ": not renamed: " +
                         archive::DisplayText(catalogue.entries[static_cast<std::size_t>(existing)].Name()) +
                         " is already there");
    }
  }
  if (!problems.empty()) {
    // The directory stays whole where it is: said once more, naming it and where it was to go.
    problems.push_back(archive::DisplayText(from) + ": not renamed to " + shownNew + ": every entry below it stays");
    moved.clear();
    return false;
  }
  return true;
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
  archive::Catalogue& catalogue = session.catalogue;

  Tally tally;
  // The new field of every entry renamed, and the lines -v and -n print.
  std::map<std::int32_t, std::string> fields;
  std::vector<std::string> told;
  HeldRefusals refusals;
  auto refuse = [&](std::string text) { refusals.Hold(tally, told.size(), std::move(text)); };
  for (const Pair& pair : pairs) {
    const std::int32_t index = FindTypedName(catalogue, pair.oldTyped);
    if (index < 0) {
      // No entry of that name: a directory's entries all move to the new one, or none does.
      std::vector<std::string> problems;
      std::vector<std::pair<std::int32_t, archive::IndexEntry>> moved;
      if (MoveDirectory(catalogue, pair, moved, problems)) {
        for (const auto& [i, record] : moved) {
          told.push_back(archive::DisplayText(catalogue.entries[static_cast<std::size_t>(i)].Name()) + " -> " +
                         archive::DisplayText(NameOf(record)));
        }
        for (const auto& [i, record] : moved) {
          catalogue.Replace(i, record);
          fields[i] = std::string(record.name, sizeof record.name);
        }
        ++tally.done;
      } else if (problems.empty()) {
        refuse(About(session.path, pair.oldTyped + ": not renamed", "no such entry or directory"));
      } else {
        for (const std::string& problem : problems) refuse(About(session.path, problem));
      }
      continue;
    }
    // The new name is checked as the Rename dialog checks what is typed into it: a file name of
    // allowed characters, and a stored name that leaves room for its terminating zero.
    const std::string stored = archive::StoredText(CommandLineName(pair.newTyped));
    const std::size_t slash = stored.find_last_of('\\');
    const std::string_view fileName = slash == std::string::npos ? std::string_view(stored)
                                                                 : std::string_view(stored).substr(slash + 1);
    archive::IndexEntry record = catalogue.entries[static_cast<std::size_t>(index)].Record();
    switch (decisions::CheckNewName(stored, fileName, record.name)) {
      case decisions::NewNameCheck::Valid:
        break;
      case decisions::NewNameCheck::Invalid:
        refuse(
            About(session.path, pair.oldTyped + ": not renamed",
                  pair.newTyped + (stored.size() >= archive::kNameSize ? " is longer than a stored name can be (127)"
                                                                       : " is no valid file name")));
        continue;
      case decisions::NewNameCheck::LeavesFolder:
        refuse(archive::LeavesFolderMessage(archive::DisplayText(stored)));
        continue;
    }
    // Only the case of its own letters may change; any other entry of that name is another file.
    const std::int32_t existing = catalogue.FindName(stored);
    if (existing != -1 && existing != index) {
      refuse(About(
          session.path, pair.oldTyped + ": not renamed",
          archive::DisplayText(catalogue.entries[static_cast<std::size_t>(existing)].Name()) + " is already there"));
      continue;
    }
    told.push_back(TerminalText(archive::DisplayText(catalogue.entries[static_cast<std::size_t>(index)].Name()) +
                                " -> " + archive::DisplayText(stored)));
    // The pairs after this one see the archive as renamed so far.
    catalogue.Replace(index, record);
    fields[index] = std::string(record.name, sizeof record.name);
    ++tally.done;
  }
  if (fields.empty() || arguments.dryRun) {
    refusals.SayAmong(told, arguments.verbose || arguments.dryRun);
    return tally.Status();
  }
  // Every new name field written in place under one journal of their old and new bytes, so that a
  // kill or a power cut leaves the old names or the new ones, all of them.
  ClearSystemError();
  bool busy = false;
  const archive::PatchResult patched = archive::PatchStoredNames(
      session.path, std::vector<std::pair<std::int32_t, std::string>>(fields.begin(), fields.end()), &busy);
  const std::string reason = LastSystemError();
  if (busy) {
    // Readers kept the file all the while: nothing was written.
    refusals.SayAmong(told, false);
    Say(About(session.path, "not renamed", InUseReason()));
    return kNothingDone;
  }
  switch (patched) {
    case archive::PatchResult::Patched:
      refusals.SayAmong(told, arguments.verbose);
      return tally.Status();
    case archive::PatchResult::CannotOpen:
      Say(About(session.path, "not renamed: cannot open it", reason));
      break;
    case archive::PatchResult::Corrupt:
      Say(About(session.path, "not renamed", "its index runs past the end of the file"));
      break;
    case archive::PatchResult::NotFound:
      Say(About(session.path, "not renamed", "an entry was not found again"));
      break;
    case archive::PatchResult::WriteFailed:
      Say(About(session.path, "not renamed: cannot write the new names", reason));
      break;
  }
  refusals.SayAmong(told, false);
  // A failed write may have changed part of a name.
  return patched == archive::PatchResult::WriteFailed ? kPartlyDone : kNothingDone;
}

}  // namespace cli
