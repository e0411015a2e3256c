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
#include "commands/import.h"
#include "commands/source_tree.h"
#include "files/replace.h"

namespace cli {

int Add(const Arguments& arguments) {
  Tally tally;
  std::string directory = StoredText(CommandLineName(arguments.directory));
  while (!directory.empty() && directory.back() == '\\') directory.pop_back();

  // The disk is read before the lock is taken, so a large tree does not keep another writer waiting.
  std::vector<commands::SourceFile> sources;
  commands::SourceWalk walk{sources, [&](const commands::Skipped& s) { tally.Refuse(SkippedLine(s)); }, false, {}};
  bool stayed = true;
  if (arguments.folderGiven) {
    // With -C, as create: the paths relative to the folder, all of it when none is given.
    if (arguments.operands.empty()) stayed = walk.CollectBelow(arguments.folder, {}, directory);
    for (const std::string& relative : arguments.operands) {
      if (stayed) stayed = walk.CollectBelow(arguments.folder, relative, directory);
    }
  } else {
    for (const std::string& path : arguments.operands) {
      if (stayed) stayed = walk.Collect(path, directory);
    }
  }
  if (!stayed) {
    Say(LeavesFolderMessage(DisplayText(walk.leaving)));
    return kNothingDone;
  }

  ArchiveSession session;
  session.path = arguments.archive;
  if (!session.Load()) return kNothingDone;
  if (!arguments.dryRun && !session.BeginWrite()) return kNothingDone;

  const Exclusions excluded(arguments.excluded);
  // The archive itself, under whatever name or folder it was found, is no file to add to it: its
  // old bytes would come in as an entry of the new archive.
  const platform::FileState archive = session.state;
  long itself = 0;
  commands::ImportBatch batch(session.catalogue);
  for (commands::SourceFile& source : sources) {
    if (excluded.Excludes(source.storedName)) continue;
    if (commands::IsFile(source, archive)) {
      Say(DisplayText(source.path) + " is the archive; not added");
      ++itself;
      continue;
    }
    const std::size_t slash = source.storedName.find_last_of('\\');
    const std::string ownName = source.storedName.substr(slash == std::string::npos ? 0 : slash + 1);
    const commands::SourceFile shown = source;
    std::int32_t replaced = -1;
    const commands::ImportCheck check =
        arguments.update ? batch.AddOrReplace(std::move(source), ownName, replaced) : batch.Add(std::move(source), ownName);
    if (check != commands::ImportCheck::Accepted) tally.Refuse(commands::RefusalText(check, shown));
  }
  // Only the archive named: there is nothing to add.
  if (batch.empty()) return itself > 0 && tally.refused == 0 ? kNothingDone : tally.Status();

  // With -u an entry replaced keeps its place in the index; the new ones come after every entry.
  const RewritePlan plan = commands::ImportPlan(session.catalogue, batch);
  std::string told;
  if (arguments.verbose || arguments.dryRun) {
    for (const commands::SourceFile& f : batch.files()) told += TerminalText(DisplayText(f.storedName)) + "\n";
  }
  if (arguments.dryRun) {
    std::fputs(told.c_str(), stdout);
    tally.done += static_cast<long>(plan.added.size());
    return tally.Status();
  }
  const int written = WriteRewrite(session, plan);
  if (written == kNothingDone) return kNothingDone;
  std::fputs(told.c_str(), stdout);
  tally.done += static_cast<long>(plan.added.size());
  return written == kPartlyDone ? kPartlyDone : tally.Status();
}

}  // namespace cli
