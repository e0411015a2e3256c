#include "cli/session.h"

#include "files/journal.h"

#include <algorithm>

#include "archive/archive_file.h"
#include "archive/display_text.h"
#include "archive/format.h"
#include "cli/status.h"
#include "cli/system.h"
#include "commands/messages.h"
#include "files/file_services.h"

namespace cli {

namespace {

// The program's words for an archive that cannot be opened, and the system's reason after them.
commands::Message WhyUnopened(commands::Message message, const std::string& path) {
  message.text = WithReason(message.text, WhyNotOpened(path, false));
  return message;
}

// Says what the look for an interrupted write found; false when the archive must not be read.
bool TellRecovery(const RecoveryMessage& recovery) {
  if (recovery.kind != RecoveryMessage::Kind::None) Say(recovery.text);
  return recovery.kind != RecoveryMessage::Kind::Refusal;
}

}  // namespace

bool OpenForReading(const std::string& path, platform::File& file) {
  OpenResult opened = OpenResult::Changed;
  if (!ReadAfterRecovery(path, TellRecovery, [&] {
        opened = OpenArchiveToRead(path, file);
        return opened == OpenResult::Changed;
      })) {
    return false;
  }
  if (const auto failure = commands::OpenFailure(opened, path)) {
    const bool held = !platform::LastBusyLock().path.empty();
    SayAbout(path, opened == OpenResult::CannotOpen && !held ? WhyUnopened(*failure, path) : *failure);
    return false;
  }
  return true;
}

bool ArchiveSession::Load() {
  bool refreshed = false;
  LoadResult result = LoadResult::Interrupted;
  if (!ReadAfterRecovery(path, TellRecovery, [&] {
        catalogue.Clear();
        result = LoadCatalogue(path, catalogue, state, [](const CatalogueEntry&) {}, refreshed);
        return result == LoadResult::Interrupted;
      })) {
    return false;
  }
  if (const auto failure = commands::LoadFailure(result, path)) {
    const bool held = !platform::LastBusyLock().path.empty();
    SayAbout(path, result == LoadResult::CannotOpen && !held ? WhyUnopened(*failure, path) : *failure);
    return false;
  }
  return true;
}

bool ArchiveSession::BeginWrite() {
  switch (BeginArchiveWrite(path, state, lock)) {
    case WriteAccess::Ready:
      return true;
    case WriteAccess::Busy:
      Say(InUseMessage());
      return false;
    case WriteAccess::Changed:
      break;
  }
  // The lock is held: the writer that changed the file has finished and no other can start, so
  // the file read now is the one this command works on. The rewrite checks that once more.
  return Load();
}

std::string CommandLineName(std::string_view typed) {
  std::string name(typed);
  std::replace(name.begin(), name.end(), '/', '\\');
  return name;
}

namespace {

std::vector<std::int32_t> Lookup(const Catalogue& catalogue, std::string_view name) {
  std::vector<std::int32_t> found;
  if (!name.empty() && !IsRootLabel(name)) {
    const std::size_t slash = name.find_last_of('\\');
    const std::string_view directory = slash == std::string_view::npos ? std::string_view{} : name.substr(0, slash);
    if (const DirectoryGroup* group = catalogue.Group(directory)) {
      for (std::int32_t i : group->entries) {
        if (NamesEqual(catalogue.entries[static_cast<std::size_t>(i)].Name(), name)) found.push_back(i);
      }
    }
    if (!found.empty()) return found;
  }
  // A directory may be typed with a trailing separator, as a shell completes it.
  std::string_view directory = name;
  while (directory.size() > 1 && directory.back() == '\\') directory.remove_suffix(1);
  if (const DirectoryGroup* group = catalogue.Group(WantedDirectory(directory))) found = group->entries;
  return found;
}

}  // namespace

std::vector<std::int32_t> EntriesNamed(const Catalogue& catalogue, std::string_view typed) {
  const std::string name = CommandLineName(typed);
  std::vector<std::int32_t> found = Lookup(catalogue, name);
  if (!found.empty()) return found;
  const std::string stored = StoredText(name);
  if (stored != name) found = Lookup(catalogue, stored);
  return found;
}

std::int32_t FindTypedName(const Catalogue& catalogue, std::string_view typed) {
  const std::string name = CommandLineName(typed);
  const std::int32_t found = catalogue.FindName(name);
  if (found != -1) return found;
  const std::string stored = StoredText(name);
  return stored == name ? -1 : catalogue.FindName(stored);
}

int WriteRewrite(ArchiveSession& session, const RewritePlan& plan) {
  ClearSystemError();
  ArchiveRewrite rewrite(session.path);
  if (!rewrite.TemporaryCreated()) {
    Say(WithReason("Unable to create temp file in " + platform::TemporaryDirectory(), LastSystemError()));
    return kNothingDone;
  }
  ClearSystemError();
  const RewriteResult result = rewrite.Write(session.catalogue, session.state, plan, &session.lock);
  const std::string reason = LastSystemError();
  const auto failure = commands::RewriteFailure(result, session.catalogue, plan, session.path);
  if (!failure) return kDone;
  using Kind = RewriteResult::Kind;
  std::string text = commands::OneLine(*failure);
  // Where a system call failed, the system's reason goes with the words.
  if (result.kind == Kind::CannotOpen) {
    text = WhyUnopened({text}, session.path).text;
  } else if ((result.kind == Kind::WriteFailed || result.kind == Kind::NotReplaced) && !reason.empty()) {
    // "Unable to write to temp file: REASON. The GOB file has not been changed."
    const std::size_t first = text.find(". ");
    text.insert(first == std::string::npos ? text.size() : first, ": " + reason);
  }
  Say(text);
  // The archive holds the new contents but may be damaged, or is not known to be on the disk.
  return result.kind == Kind::Interrupted || result.kind == Kind::NotDurable ? kPartlyDone : kNothingDone;
}

std::string SkippedLine(const commands::Skipped& skipped) {
  using Why = commands::Skipped::Why;
  const std::string text = commands::SkippedText(skipped);
  return skipped.why == Why::Unreadable || skipped.why == Why::UnreadableFolder ? WithReason(text, skipped.reason)
                                                                                 : text;
}

void SayAbout(const std::string& path, const commands::Message& message) {
  Say(message.namesNoArchive ? path + ": " + message.text : message.text);
}

}  // namespace cli
