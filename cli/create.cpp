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
#include "decisions/import_batch.h"
#include "decisions/source_tree.h"
#include "files/file_services.h"
#include "files/replace.h"

namespace cli {

int Create(const Arguments& arguments) {
  const std::string& path = arguments.archive;
  // A folder or a link to nothing is no file to replace, with -f or without.
  if (const std::string inTheWay = InTheWay(path); !inTheWay.empty()) {
    Say(About(path, "not written", inTheWay));
    return kNothingDone;
  }
  const files::FileState before = files::StateOfPath(path);
  if (before.known) {
    if (!arguments.force) {
      Say(About(path, "not written", "it exists; give -f to replace it"));
      return kNothingDone;
    }
    const std::string reason = WhyNotOpened(path, false);
    if (!reason.empty()) {
      Say(About(path, "not written", reason));
      return kNothingDone;
    }
  }

  Tally tally;
  std::vector<decisions::SourceFile> sources;
  decisions::SourceWalk walk{sources, [&](const decisions::Skipped& s) { tally.Refuse(SkippedLine(s)); }, false, {}};
  bool stayed = true;
  if (arguments.operands.empty() && !arguments.listedNone) stayed = walk.CollectContents(arguments.folder, {});
  for (const std::string& relative : arguments.operands) {
    if (stayed) stayed = walk.CollectBelow(arguments.folder, relative, {});
  }
  if (!stayed) {
    Say(archive::LeavesFolderMessage(archive::DisplayText(walk.leaving)));
    return kNothingDone;
  }
  // An archive made inside the tree it is made of is no file of that tree.
  const Exclusions excluded(arguments.excluded);
  long itself = 0;
  std::erase_if(sources, [&](const decisions::SourceFile& s) {
    if (excluded.Excludes(s.storedName)) return true;
    if (!decisions::IsFile(s, before)) return false;
    Say(archive::DisplayText(s.path) + " is the archive; not added");
    ++itself;
    return true;
  });
  // The archive named alone, with -f: replacing it with an empty one would lose it for nothing.
  if (sources.empty() && itself > 0 && tally.refused == 0) return kNothingDone;
  decisions::SortAsListed(sources);

  const archive::Catalogue none;
  decisions::ImportBatch batch(none);
  HeldRefusals refusals;
  for (decisions::SourceFile& source : sources) {
    const std::size_t slash = source.storedName.find_last_of('\\');
    const std::string ownName = source.storedName.substr(slash == std::string::npos ? 0 : slash + 1);
    const decisions::SourceFile shown = source;
    const decisions::ImportCheck check = batch.Add(std::move(source), ownName);
    if (check != decisions::ImportCheck::Accepted) {
      refusals.Hold(tally, batch.files().size(), decisions::RefusalText(check, shown));
    }
  }
  std::vector<std::string> told;
  for (const decisions::SourceFile& f : batch.files())
    told.push_back(TerminalText(archive::DisplayText(f.storedName)));
  const bool shown = arguments.verbose || arguments.dryRun;
  // Every file refused is nothing done; a tree with no files at all is an empty archive.
  if (batch.empty() && tally.refused > 0) {
    refusals.SayAmong(told, false);
    return kNothingDone;
  }
  tally.done += static_cast<long>(batch.files().size());
  if (arguments.dryRun) {
    refusals.SayAmong(told, shown);
    return tally.Status();
  }

  // The name is taken first, exclusively, so that nothing that appears there meanwhile is
  // overwritten; the archive's bytes then take its place whole, as every rewrite's do.
  bool made = false;
  files::FileState placeholder;
  if (!before.known) {
    bool exists = false;
    std::string error;
    files::File file = CreateNewFile(path, exists, error);
    if (!file.IsOpen()) {
      refusals.SayAmong(told, false);
      Say(About(path, "not written", exists ? std::string("it exists; give -f to replace it") : error));
      return kNothingDone;
    }
    placeholder = files::StateOf(file);
    file.Close();
    made = true;
  }
  // The empty file made for the name goes again when nothing came of it, unless something else
  // has taken its place.
  auto unmake = [&] {
    if (made && files::StateOfPath(path) == placeholder) files::RemoveFile(path);
  };
  ArchiveSession session;
  session.path = path;
  if (session.lock.Acquire(path, files::kWriterLockWait) == files::FileLock::Result::Busy) {
    refusals.SayAmong(told, false);
    Say(About(path, "not written", InUseReason()));
    unmake();
    return kNothingDone;
  }
  session.state = files::StateOfPath(path);
  archive::RewritePlan plan;
  plan.added = batch.Added(decisions::ImportBatch::Order::AsAdded);
  const int written = WriteRewrite(session, plan);
  refusals.SayAmong(told, shown && written != kNothingDone, arguments.namesToStandardError ? stderr : stdout);
  if (written == kNothingDone) {
    session.lock.Release();
    unmake();
    return kNothingDone;
  }
  return written == kPartlyDone ? kPartlyDone : tally.Status();
}

}  // namespace cli
