// delete, rename and new: the commands that change an archive without reading files from the disk.
#include <string>
#include <vector>

#include "archive/archive_file.h"
#include "archive/display_text.h"
#include "archive/format.h"
#include "archive/names.h"
#include "archive/rewrite.h"
#include "cli/commands.h"
#include "cli/session.h"
#include "cli/status.h"
#include "cli/system.h"
#include "commands/messages.h"
#include "commands/rename.h"
#include "files/file_services.h"
#include "files/replace.h"

namespace cli {

int Delete(const Arguments& arguments) {
  ArchiveSession session;
  session.path = arguments.archive;
  if (!session.Load() || !session.BeginWrite()) return kNothingDone;

  Tally tally;
  std::vector<bool> dropped(session.catalogue.entries.size(), false);
  long count = 0;
  for (const std::string& operand : arguments.operands) {
    const std::vector<std::int32_t> found = EntriesNamed(session.catalogue, operand);
    if (found.empty()) tally.Refuse("no entry or directory " + operand + " in " + session.path);
    for (std::int32_t i : found) {
      if (!dropped[static_cast<std::size_t>(i)]) ++count;
      dropped[static_cast<std::size_t>(i)] = true;
    }
  }
  if (count == 0) return tally.Status();
  RewritePlan plan;
  plan.kept = KeptEntries(session.catalogue, dropped);
  const int written = WriteRewrite(session, plan);
  if (written == kNothingDone) return kNothingDone;
  tally.done = count;
  return written == kPartlyDone ? kPartlyDone : tally.Status();
}

int Rename(const Arguments& arguments) {
  ArchiveSession session;
  session.path = arguments.archive;
  if (!session.Load() || !session.BeginWrite()) return kNothingDone;
  const std::string& oldTyped = arguments.operands[0];
  const std::string& newTyped = arguments.operands[1];

  const std::int32_t index = FindTypedName(session.catalogue, oldTyped);
  if (index < 0) {
    Say("Unable to find the file " + oldTyped + " in " + session.path);
    return kNothingDone;
  }
  // The new name is checked as the Rename dialog checks what is typed into it: a file name of
  // allowed characters, and a stored name that leaves room for its terminating zero.
  const std::string stored = StoredText(CommandLineName(newTyped));
  const std::size_t slash = stored.find_last_of('\\');
  const std::string_view fileName =
      slash == std::string::npos ? std::string_view(stored) : std::string_view(stored).substr(slash + 1);
  char field[kNameSize];
  switch (commands::CheckNewName(stored, fileName, field)) {
    case commands::NewNameCheck::Valid: break;
    case commands::NewNameCheck::Invalid: Say("Invalid filename " + newTyped); return kNothingDone;
    case commands::NewNameCheck::LeavesFolder: Say(LeavesFolderMessage(DisplayText(stored))); return kNothingDone;
  }
  // Only the case of its own letters may change; any other entry of that name is another file.
  const std::int32_t existing = session.catalogue.FindName(stored);
  if (existing != -1 && existing != index) {
    Say("Unable to rename the file " + oldTyped + " to " + newTyped + ". The file already exists");
    return kNothingDone;
  }
  const PatchResult patched = PatchStoredName(session.path, index, field);
  const auto failure = commands::PatchFailure(patched, oldTyped);
  if (!failure) return kDone;
  // The CLI names the archive it could not open.
  Say(patched == PatchResult::CannotOpen ? *failure + " " + session.path : *failure);
  // A failed write may have changed part of the name.
  if (patched == PatchResult::WriteFailed) return kPartlyDone;
  return kNothingDone;
}

namespace {

constexpr char kWriteFailed[] = "Unable to write to this file";

bool WriteStart(platform::File& file) {
  unsigned char start[kIndexStart];
  EncodeArchiveStart(start, 0);
  // Only a flush and a close without a fault say the archive is on the disk.
  bool written = file.Write(start, sizeof start) && file.Sync();
  return file.Close() && written;
}

}  // namespace

int New(const Arguments& arguments) {
  const std::string& path = arguments.archive;
  // A new file is made exclusively, so nothing that appears in its place meanwhile is overwritten.
  bool exists = false;
  std::string error;
  platform::File file = CreateNewFile(path, exists, error);
  if (file.IsOpen()) {
    if (WriteStart(file)) return kDone;
    Say(std::string(kWriteFailed) + ": " + path);
    return kNothingDone;
  }
  if (!exists) {
    Say(std::string(kWriteFailed) + ": " + path + ": " + error);
    return kNothingDone;
  }
  if (!arguments.force) {
    Say(path + " exists; give -f to replace it");
    return kNothingDone;
  }
  // An archive in use is replaced the way a rewrite replaces it: under the writer's lock, whole or
  // not at all.
  platform::FileLock lock;
  if (lock.Acquire(path, platform::kWriterLockWait) == platform::FileLock::Result::Busy) {
    Say(kInUseMessage);
    return kNothingDone;
  }
  std::string tempName;
  platform::File temp = platform::CreateTemporaryFile(tempName, path.substr(path.find_last_of(kPathSeparators) + 1));
  if (!temp.IsOpen()) {
    Say("Unable to create temp file in " + platform::TemporaryDirectory());
    return kNothingDone;
  }
  unsigned char start[kIndexStart];
  EncodeArchiveStart(start, 0);
  platform::ReplaceResult result = platform::ReplaceResult::Unchanged;
  std::string journal;
  if (temp.Write(start, sizeof start)) result = platform::ReplaceContents(temp, kIndexStart, path, &lock, nullptr, &journal);
  temp.Close();
  platform::RemoveFile(tempName);
  switch (result) {
    case platform::ReplaceResult::Replaced:
      return kDone;
    case platform::ReplaceResult::NotDurable:
      Say("The GOB file has been replaced, but the system could not confirm that the change is on the disk.");
      return kPartlyDone;
    case platform::ReplaceResult::Interrupted:
      Say(InterruptedMessage(journal));
      return kPartlyDone;
    case platform::ReplaceResult::Busy:
      Say(kInUseMessage);
      return kNothingDone;
    case platform::ReplaceResult::Unchanged:
      break;
  }
  Say(std::string(kWriteFailed) + ": " + path);
  return kNothingDone;
}

}  // namespace cli
