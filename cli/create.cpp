// create: a new archive from files and folders in one write, the paths stored relative to a folder
// as tar -C stores them, in the order the window lists names, so that the same tree always gives
// the same bytes and extract -C gives the tree back.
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
#include "cli/system.h"
#include "commands/import.h"
#include "commands/source_tree.h"
#include "files/file_services.h"
#include "files/replace.h"

namespace cli {

namespace {

constexpr char kWriteFailed[] = "Unable to write to this file";

bool SameFile(const platform::FileState& a, const platform::FileState& b) {
  return a.known && b.known && a.device == b.device && a.inode == b.inode;
}

}  // namespace

int Create(const Arguments& arguments) {
  const std::string& path = arguments.archive;
  const platform::FileState before = platform::StateOfPath(path);
  if (before.known) {
    if (!arguments.force) {
      Say(path + " exists; give -f to replace it");
      return kNothingDone;
    }
    const std::string reason = WhyNotOpened(path, false);
    if (!reason.empty()) {
      Say(std::string(kWriteFailed) + ": " + path + ": " + reason);
      return kNothingDone;
    }
  }

  Tally tally;
  std::vector<commands::SourceFile> sources;
  commands::SourceWalk walk{sources, [&](const commands::Skipped& s) { tally.Refuse(SkippedLine(s)); }, false, {}};
  bool stayed = true;
  if (arguments.operands.empty()) stayed = walk.CollectContents(arguments.folder, {});
  for (const std::string& relative : arguments.operands) {
    if (stayed) stayed = walk.CollectBelow(arguments.folder, relative, {});
  }
  if (!stayed) {
    Say(LeavesFolderMessage(DisplayText(walk.leaving)));
    return kNothingDone;
  }
  // An archive made inside the tree it is made of is no file of that tree.
  const Exclusions excluded(arguments.excluded);
  std::erase_if(sources, [&](const commands::SourceFile& s) {
    return excluded.Excludes(s.storedName) || (before.known && SameFile(platform::StateOfPath(s.path), before));
  });
  commands::SortAsListed(sources);

  const Catalogue none;
  commands::ImportBatch batch(none);
  for (commands::SourceFile& source : sources) {
    const std::size_t slash = source.storedName.find_last_of('\\');
    const std::string ownName = source.storedName.substr(slash == std::string::npos ? 0 : slash + 1);
    const commands::SourceFile shown = source;
    const commands::ImportCheck check = batch.Add(std::move(source), ownName);
    if (check != commands::ImportCheck::Accepted) tally.Refuse(commands::RefusalText(check, shown));
  }
  // Every file refused is nothing done; a tree with no files at all is an empty archive.
  if (batch.empty() && tally.refused > 0) return kNothingDone;
  tally.done += static_cast<long>(batch.files().size());
  std::string told;
  if (arguments.verbose || arguments.dryRun) {
    for (const commands::SourceFile& f : batch.files()) told += DisplayText(f.storedName) + "\n";
  }
  if (arguments.dryRun) {
    std::fputs(told.c_str(), stdout);
    return tally.Status();
  }

  // The name is taken first, exclusively, so that nothing that appears there meanwhile is
  // overwritten; the archive's bytes then take its place whole, as every rewrite's do.
  bool made = false;
  platform::FileState placeholder;
  if (!before.known) {
    bool exists = false;
    std::string error;
    platform::File file = CreateNewFile(path, exists, error);
    if (!file.IsOpen()) {
      Say(exists ? path + " exists; give -f to replace it" : std::string(kWriteFailed) + ": " + path + ": " + error);
      return kNothingDone;
    }
    placeholder = platform::StateOf(file);
    file.Close();
    made = true;
  }
  // The empty file made for the name goes again when nothing came of it, unless something else
  // has taken its place.
  auto unmake = [&] {
    if (made && platform::StateOfPath(path) == placeholder) platform::RemoveFile(path);
  };
  ArchiveSession session;
  session.path = path;
  if (session.lock.Acquire(path, platform::kWriterLockWait) == platform::FileLock::Result::Busy) {
    Say(InUseMessage());
    unmake();
    return kNothingDone;
  }
  session.state = platform::StateOfPath(path);
  RewritePlan plan;
  plan.added = batch.Added(commands::ImportBatch::Order::AsAdded);
  const int written = WriteRewrite(session, plan);
  if (written == kNothingDone) {
    session.lock.Release();
    unmake();
    return kNothingDone;
  }
  std::fputs(told.c_str(), stdout);
  return written == kPartlyDone ? kPartlyDone : tally.Status();
}

}  // namespace cli
