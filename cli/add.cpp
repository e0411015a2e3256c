// add: files and whole folders into one directory of the archive, in one rewrite.
#include <cstdio>
#include <string>
#include <unordered_set>
#include <vector>

#include "archive/display_text.h"
#include "archive/format.h"
#include "archive/names.h"
#include "archive/rewrite.h"
#include "cli/commands.h"
#include "cli/selection.h"
#include "cli/session.h"
#include "cli/source_tree.h"
#include "cli/status.h"

namespace cli {

namespace {

std::string Folded(std::string_view name) {
  std::string folded(name);
  for (char& c : folded) c = static_cast<char>(FoldByte(static_cast<unsigned char>(c)));
  return folded;
}

}  // namespace

int Add(const Arguments& arguments) {
  Tally tally;
  std::string directory = StoredText(CommandLineName(arguments.directory));
  while (!directory.empty() && directory.back() == '\\') directory.pop_back();

  // The disk is read before the lock is taken, so a large tree does not keep another writer waiting.
  std::vector<SourceFile> sources;
  for (const std::string& path : arguments.operands) {
    if (!CollectSources(path, directory, sources, tally)) return kNothingDone;
  }

  ArchiveSession session;
  session.path = arguments.archive;
  if (!session.Load()) return kNothingDone;
  if (!arguments.dryRun && !session.BeginWrite()) return kNothingDone;

  const Exclusions excluded(arguments.excluded);
  RewritePlan plan;
  plan.kept = KeptEntries(session.catalogue, {});
  // Two names equal but for case would give entries that one lookup cannot tell apart.
  std::unordered_set<std::string> taken;
  std::string told;
  for (SourceFile& source : sources) {
    if (excluded.Excludes(source.storedName)) continue;
    const std::string shown = DisplayText(source.storedName);
    if (source.storedName.size() > kMaxNewNameLength) {
      tally.Refuse("The name " + shown + " is too long for a GOB archive");
      continue;
    }
    if (source.size > kMaxArchiveOffset) {
      tally.Refuse("not added: " + source.path + " is too large for a GOB archive");
      continue;
    }
    if (session.catalogue.FindName(source.storedName) != -1 || !taken.insert(Folded(source.storedName)).second) {
      tally.Refuse("Found duplicate file " + shown + ". Cannot add another one");
      continue;
    }
    plan.added.push_back(AddedEntry::FromFile(source.storedName, static_cast<std::int32_t>(source.size), source.path));
    if (arguments.verbose || arguments.dryRun) told += shown + "\n";
  }
  if (plan.added.empty()) return tally.Status();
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

bool StaysInFolder(const std::string& stored, const std::string& ownName) {
  const std::string ownStored = StoredText(ownName);
  if (const auto leaving = NameLeavingFolder(stored, ownStored)) {
    Say(LeavesFolderMessage(DisplayText(*leaving)));
    return false;
  }
  return true;
}

}  // namespace cli
