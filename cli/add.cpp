// add: files and whole folders into one directory of the archive, in one rewrite; with -u a file
// whose entry exists replaces it in that same rewrite.
#include <cstdio>
#include <string>
#include <vector>

#include "archive/display_text.h"
#include "archive/names.h"
#include "archive/rewrite.h"
#include "cli/commands.h"
#include "cli/selection.h"
#include "cli/session.h"
#include "cli/status.h"
#include "decisions/import_batch.h"
#include "decisions/source_tree.h"
#include "files/file_services.h"
#include "files/replace.h"

namespace cli {

namespace {

bool IsPathSeparator(char c) {
#ifdef _WIN32
  return c == '/' || c == '\\';
#else
  return c == '/';
#endif
}

bool IsAbsolute(const std::string& path) {
#ifdef _WIN32
  if (path.size() >= 2 && path[1] == ':') return true;
#endif
  return !path.empty() && IsPathSeparator(path.front());
}

// Where a relative PATH goes, as tar stores one: the directories of the archive its folders as
// written name, below directory. "." and empty steps name nothing; leading ".." steps are no
// directory of the archive and are left out (upDropped). parts gets what is left of the path.
std::string KeptDirectory(const std::string& path, const std::string& directory, bool& upDropped,
                          std::vector<std::string>& parts) {
  std::string part;
  for (const char c : path + '/') {
    if (!IsPathSeparator(c)) {
      part += c;
      continue;
    }
    if (part == ".." && parts.empty()) {
      upDropped = true;
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    part.clear();
  }
  std::string stored = directory;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    if (!stored.empty()) stored += '\\';
    stored += archive::StoredFromSystemText(parts[i]);
  }
  return stored;
}

}  // namespace

int Add(const Arguments& arguments) {
  Tally tally;
  std::string directory = archive::StoredText(CommandLineName(arguments.directory));
  while (!directory.empty() && directory.back() == '\\') directory.pop_back();

  // The disk is read before the lock is taken, so a large tree does not keep another writer waiting.
  std::vector<decisions::SourceFile> sources;
  decisions::SourceWalk walk{sources, [&](const decisions::Skipped& s) { tally.Refuse(SkippedLine(s)); }, false, {}};
  bool stayed = true;
  if (arguments.folderGiven) {
    // With -C, as create: the paths relative to the folder, all of it when none is given.
    if (arguments.operands.empty() && !arguments.listedNone)
      stayed = walk.CollectBelow(arguments.folder, {}, directory);
    for (const std::string& relative : arguments.operands) {
      if (!stayed) break;
      stayed = arguments.flat ? walk.Collect(files::JoinPath(arguments.folder, relative), directory)
                              : walk.CollectBelow(arguments.folder, relative, directory);
    }
  } else {
    bool upDropped = false;
    for (const std::string& path : arguments.operands) {
      if (!stayed) break;
      // An absolute path, or any with -j, goes in under its own name, as a drop puts it in.
      if (arguments.flat || IsAbsolute(path)) {
        stayed = walk.Collect(path, directory);
        continue;
      }
      std::vector<std::string> parts;
      const std::string kept = KeptDirectory(path, directory, upDropped, parts);
      // "." or "..": what the folder holds, straight into the directory.
      stayed = parts.empty() ? walk.CollectContents(path, directory) : walk.Collect(path, kept);
    }
    if (upDropped) Say(About(arguments.archive, "leading ../ left out of the stored names"));
  }
  if (!stayed) {
    Say(archive::LeavesFolderMessage(archive::DisplayText(walk.leaving)));
    return kNothingDone;
  }

  ArchiveSession session;
  session.path = arguments.archive;
  if (!session.Load()) return kNothingDone;
  if (!arguments.dryRun && !session.BeginWrite()) return kNothingDone;

  const Exclusions excluded(arguments.excluded);
  // The archive itself, under whatever name or folder it was found, is no file to add to it: its
  // old bytes would come in as an entry of the new archive.
  const files::FileState archive = session.state;
  long itself = 0;
  decisions::ImportBatch batch(session.catalogue);
  HeldRefusals refusals;
  for (decisions::SourceFile& source : sources) {
    if (excluded.Excludes(source.storedName)) continue;
    if (decisions::IsFile(source, archive)) {
      Say(archive::DisplayText(source.path) + " is the archive; not added");
      ++itself;
      continue;
    }
    const std::size_t slash = source.storedName.find_last_of('\\');
    const std::string ownName = source.storedName.substr(slash == std::string::npos ? 0 : slash + 1);
    const decisions::SourceFile shown = source;
    std::int32_t replaced = -1;
    const decisions::ImportCheck check = arguments.update ? batch.AddOrReplace(std::move(source), ownName, replaced)
                                                          : batch.Add(std::move(source), ownName);
    if (check != decisions::ImportCheck::Accepted) {
      refusals.Hold(tally, batch.files().size(), decisions::RefusalText(check, shown));
    }
  }
  std::vector<std::string> told;
  for (const decisions::SourceFile& f : batch.files())
    told.push_back(TerminalText(archive::DisplayText(f.storedName)));
  const bool shown = arguments.verbose || arguments.dryRun;
  if (batch.empty()) {
    refusals.SayAmong(told, shown);
    // Only the archive named: there is nothing to add.
    return itself > 0 && tally.refused == 0 ? kNothingDone : tally.Status();
  }

  // With -u an entry replaced keeps its place in the index; the new ones come after every entry.
  const archive::RewritePlan plan = decisions::ImportPlan(session.catalogue, batch);
  if (arguments.dryRun) {
    refusals.SayAmong(told, shown);
    tally.done += static_cast<long>(plan.added.size());
    return tally.Status();
  }
  const int written = WriteRewrite(session, plan);
  // Nothing was added: the refusals alone are said.
  refusals.SayAmong(told, shown && written != kNothingDone);
  if (written == kNothingDone) return kNothingDone;
  tally.done += static_cast<long>(plan.added.size());
  return written == kPartlyDone ? kPartlyDone : tally.Status();
}

}  // namespace cli
