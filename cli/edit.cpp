// delete and new: the commands that change an archive without reading files from the disk.
#include <cstdio>
#include <string>
#include <vector>

#include "archive/archive_file.h"
#include "archive/display_text.h"
#include "archive/format.h"
#include "archive/names.h"
#include "archive/rewrite.h"
#include "cli/commands.h"
#include "cli/selection.h"
#include "cli/session.h"
#include "cli/status.h"
#include "cli/system.h"
#include "decisions/messages.h"
#include "decisions/new_name.h"
#include "files/file_services.h"
#include "files/replace.h"

namespace cli {

int Delete(const Arguments& arguments) {
  ArchiveSession session;
  session.path = arguments.archive;
  if (!session.Load()) return kNothingDone;
  if (!arguments.dryRun && !session.BeginWrite()) return kNothingDone;

  Tally tally;
  std::vector<bool> dropped(session.catalogue.entries.size(), false);
  long count = 0;
  for (const std::string& operand : arguments.operands) {
    const std::vector<std::int32_t> found =
        SelectEntries(session.catalogue, operand, arguments.recursive, arguments.literal);
    if (found.empty()) tally.Refuse(NothingSelected(operand, session.path, arguments.literal));
    for (std::int32_t i : found) {
      if (!dropped[static_cast<std::size_t>(i)]) ++count;
      dropped[static_cast<std::size_t>(i)] = true;
    }
  }
  if (count == 0) return tally.Status();
  // The names in index order, as list shows them.
  std::string told;
  if (arguments.verbose || arguments.dryRun) {
    for (std::size_t i = 0; i < dropped.size(); ++i) {
      if (dropped[i]) told += TerminalText(archive::DisplayText(session.catalogue.entries[i].Name())) + "\n";
    }
  }
  tally.done = count;
  if (arguments.dryRun) {
    std::fputs(told.c_str(), stdout);
    return tally.Status();
  }
  archive::RewritePlan plan;
  plan.kept = archive::KeptEntries(session.catalogue, dropped);
  const int written = WriteRewrite(session, plan);
  if (written == kNothingDone) return kNothingDone;
  std::fputs(told.c_str(), stdout);
  return written == kPartlyDone ? kPartlyDone : tally.Status();
}

namespace {

bool WriteStart(files::File& file) {
  unsigned char start[archive::kIndexStart];
  archive::EncodeArchiveStart(start, 0);
  // Only a flush and a close without a fault say the archive is on the disk.
  bool written = file.Write(start, sizeof start) && file.Sync();
  return file.Close() && written;
}

}  // namespace

int New(const Arguments& arguments) {
  const std::string& path = arguments.archive;
  // A folder or a link to nothing is no file to replace, with -f or without.
  if (const std::string inTheWay = InTheWay(path); !inTheWay.empty()) {
    Say(About(path, "not written", inTheWay));
    return kNothingDone;
  }
  // A new file is made exclusively, so nothing that appears in its place meanwhile is overwritten.
  bool exists = false;
  std::string error;
  files::File file = CreateNewFile(path, exists, error);
  if (file.IsOpen()) {
    ClearSystemError();
    if (WriteStart(file)) return kDone;
    Say(About(path, "not written", LastSystemError()));
    return kNothingDone;
  }
  if (!exists) {
    Say(About(path, "not written", error));
    return kNothingDone;
  }
  if (!arguments.force) {
    Say(About(path, "not written", "it exists; give -f to replace it"));
    return kNothingDone;
  }
  // An archive in use is replaced the way a rewrite replaces it: under the writer's lock, whole or
  // not at all.
  files::FileLock lock;
  if (lock.Acquire(path, files::kWriterLockWait) == files::FileLock::Result::Busy) {
    Say(About(path, "not changed", InUseReason()));
    return kNothingDone;
  }
  std::string tempName;
  ClearSystemError();
  files::File temp = files::CreateTemporaryFile(tempName, path.substr(path.find_last_of(kPathSeparators) + 1));
  if (!temp.IsOpen()) {
    Say(About(path, "not changed: cannot create a temporary file in " + files::TemporaryDirectory(),
              LastSystemError()));
    return kNothingDone;
  }
  unsigned char start[archive::kIndexStart];
  archive::EncodeArchiveStart(start, 0);
  files::ReplaceResult result = files::ReplaceResult::Unchanged;
  std::string journal;
  ClearSystemError();
  if (temp.Write(start, sizeof start))
    result = files::ReplaceContents(temp, archive::kIndexStart, path, &lock, nullptr, &journal);
  const std::string reason = LastSystemError();
  temp.Close();
  files::RemoveFile(tempName);
  switch (result) {
    case files::ReplaceResult::Replaced:
      return kDone;
    case files::ReplaceResult::NotDurable:
      Say(About(path, "changed, but the system could not confirm that the change is on the disk", reason));
      return kPartlyDone;
    case files::ReplaceResult::Interrupted:
      Say(About(path, "cannot replace it, and it is written in part", reason) + "; it is put back as it was from " +
          journal + " when it is next opened");
      return kPartlyDone;
    case files::ReplaceResult::Busy:
      Say(About(path, "not changed", InUseReason()));
      return kNothingDone;
    case files::ReplaceResult::Unchanged:
      break;
  }
  Say(About(path, "not changed: cannot replace it", reason));
  return kNothingDone;
}

}  // namespace cli
