// add: files and whole folders into one directory of the archive, in one rewrite.
#include <string>
#include <vector>

#include "archive/display_text.h"
#include "archive/names.h"
#include "archive/rewrite.h"
#include "cli/commands.h"
#include "cli/session.h"
#include "cli/status.h"
#include "commands/import.h"
#include "commands/source_tree.h"

namespace cli {

int Add(const Arguments& arguments) {
  Tally tally;
  std::string directory = StoredText(CommandLineName(arguments.directory));
  while (!directory.empty() && directory.back() == '\\') directory.pop_back();

  // The disk is read before the lock is taken, so a large tree does not keep another writer waiting.
  std::vector<commands::SourceFile> sources;
  commands::SourceWalk walk{sources, [&](const commands::Skipped& s) { tally.Refuse(commands::SkippedText(s)); }, false, {}};
  for (const std::string& path : arguments.operands) {
    if (!walk.Collect(path, directory)) {
      Say(LeavesFolderMessage(DisplayText(walk.leaving)));
      return kNothingDone;
    }
  }

  ArchiveSession session;
  session.path = arguments.archive;
  if (!session.Load() || !session.BeginWrite()) return kNothingDone;

  commands::ImportBatch batch(session.catalogue);
  for (commands::SourceFile& source : sources) {
    const std::size_t slash = source.storedName.find_last_of('\\');
    const std::string ownName = source.storedName.substr(slash == std::string::npos ? 0 : slash + 1);
    const commands::SourceFile shown = source;
    const commands::ImportCheck check = batch.Add(std::move(source), ownName);
    if (check != commands::ImportCheck::Accepted) tally.Refuse(commands::RefusalText(check, shown));
  }
  if (batch.empty()) return tally.Status();

  RewritePlan plan;
  plan.kept = KeptEntries(session.catalogue, {});
  plan.added = batch.Added(commands::ImportBatch::Order::AsAdded);
  const int written = WriteRewrite(session, plan);
  if (written == kNothingDone) return kNothingDone;
  tally.done += static_cast<long>(plan.added.size());
  return written == kPartlyDone ? kPartlyDone : tally.Status();
}

}  // namespace cli
