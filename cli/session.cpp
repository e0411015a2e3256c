#include "cli/session.h"

#include "files/journal.h"

#include <algorithm>

#include "archive/archive_file.h"
#include "archive/display_text.h"
#include "archive/format.h"
#include "cli/status.h"
#include "cli/system.h"
#include "decisions/messages.h"
#include "files/file_services.h"

namespace cli {

namespace {

// What to say of an archive that cannot be opened: the system's reason.
void SayUnopened(const std::string& path) { Say(About(path, "cannot open", WhyNotOpened(path, false))); }

// Says what the look for an interrupted write found; false when the archive must not be read.
bool TellRecovery(const archive::RecoveryMessage& recovery) {
  if (recovery.kind != archive::RecoveryMessage::Kind::None) Say(recovery.text);
  return recovery.kind != archive::RecoveryMessage::Kind::Refusal;
}

}  // namespace

bool OpenForReading(const std::string& path, files::File& file) {
  archive::OpenResult opened = archive::OpenResult::Changed;
  if (!archive::ReadAfterRecovery(path, TellRecovery, [&] {
        opened = archive::OpenArchiveToRead(path, file);
        return opened == archive::OpenResult::Changed;
      })) {
    return false;
  }
  switch (opened) {
    case archive::OpenResult::Opened:
      return true;
    // A wait for another program's lock that gave up is no failure to open the file.
    case archive::OpenResult::CannotOpen:
      if (!files::LastBusyLock().path.empty()) {
        Say(About(path, "cannot read", InUseReason()));
      } else {
        SayUnopened(path);
      }
      return false;
    // A write in place that died part-way, which its writer, still running, has yet to put back.
    case archive::OpenResult::Changed:
      Say(About(path, "cannot read", InUseReason()));
      return false;
  }
  return true;
}

bool ArchiveSession::Load() {
  bool refreshed = false;
  archive::LoadResult result = archive::LoadResult::Interrupted;
  if (!archive::ReadAfterRecovery(path, TellRecovery, [&] {
        catalogue.Clear();
        result = archive::LoadCatalogue(
            path, catalogue, state, [](const archive::CatalogueEntry&) {}, refreshed);
        return result == archive::LoadResult::Interrupted;
      })) {
    return false;
  }
  if (result == archive::LoadResult::CannotOpen) {
    // A wait for another program's lock that gave up is no failure to open the file.
    if (!files::LastBusyLock().path.empty()) {
      Say(About(path, "cannot read", InUseReason()));
    } else {
      SayUnopened(path);
    }
    return false;
  }
  if (result == archive::LoadResult::Interrupted) {
    Say(About(path, "cannot read", InUseReason()));
    return false;
  }
  if (const auto failure = decisions::LoadFailure(result, path)) {
    SayAbout(path, *failure);
    return false;
  }
  return true;
}

bool ArchiveSession::BeginWrite() {
  switch (archive::BeginArchiveWrite(path, state, lock)) {
    case archive::WriteAccess::Ready:
      return true;
    case archive::WriteAccess::Busy:
      Say(About(path, "not changed", InUseReason()));
      return false;
    case archive::WriteAccess::Changed:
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

std::vector<std::int32_t> Lookup(const archive::Catalogue& catalogue, std::string_view name) {
  std::vector<std::int32_t> found;
  if (!name.empty() && !archive::IsRootLabel(name)) {
    const std::size_t slash = name.find_last_of('\\');
    const std::string_view directory = slash == std::string_view::npos ? std::string_view{} : name.substr(0, slash);
    if (const archive::DirectoryGroup* group = catalogue.Group(directory)) {
      for (std::int32_t i : group->entries) {
        if (archive::NamesEqual(catalogue.entries[static_cast<std::size_t>(i)].Name(), name)) found.push_back(i);
      }
    }
    if (!found.empty()) return found;
  }
  // A directory may be typed with a trailing separator, as a shell completes it.
  std::string_view directory = name;
  while (directory.size() > 1 && directory.back() == '\\') directory.remove_suffix(1);
  if (const archive::DirectoryGroup* group = catalogue.Group(archive::WantedDirectory(directory)))
    found = group->entries;
  return found;
}

}  // namespace

std::vector<std::int32_t> EntriesNamed(const archive::Catalogue& catalogue, std::string_view typed) {
  const std::string name = CommandLineName(typed);
  std::vector<std::int32_t> found = Lookup(catalogue, name);
  if (!found.empty()) return found;
  const std::string stored = archive::StoredText(name);
  if (stored != name) found = Lookup(catalogue, stored);
  return found;
}

std::int32_t FindTypedName(const archive::Catalogue& catalogue, std::string_view typed) {
  const std::string name = CommandLineName(typed);
  const std::int32_t found = catalogue.FindName(name);
  if (found != -1) return found;
  const std::string stored = archive::StoredText(name);
  return stored == name ? -1 : catalogue.FindName(stored);
}

namespace {

// What a rewrite that did not end with the new archive in place comes to, in the CLI's form: the
// archive, what became of it, why. reason is the system's, where a call failed.
std::string RewriteText(const archive::RewriteResult& result, const archive::Catalogue& catalogue,
                        const archive::RewritePlan& plan, const std::string& path, const std::string& reason,
                        std::int64_t size) {
  using Kind = archive::RewriteResult::Kind;
  switch (result.kind) {
    case Kind::Replaced:
      break;
    case Kind::TooLarge:
      return About(path, "not changed", "the new archive would be larger than a GOB archive can be (2 GiB)");
    case Kind::WriteFailed:
      return About(path, "not changed: cannot write the new archive in " + files::TemporaryDirectory(), reason);
    case Kind::CannotOpen:
      return About(path, "not changed: cannot open it", WhyNotOpened(path, false));
    case Kind::Unreadable:
      if (result.entry >= 0) {
        const archive::CatalogueEntry& e = catalogue.entries[static_cast<std::size_t>(result.entry)];
        return About(path,
                     "not changed: cannot read the data of " + archive::DisplayText(e.Name()) + " (" +
                         std::to_string(e.dataLength) + " bytes at " + std::to_string(e.dataOffset) + ")",
                     std::int64_t{e.dataOffset} + e.dataLength > size || reason.empty() ? "the file ends before it"
                                                                                        : reason) +
               "; 'parcelscope-cli check " + path + "' tells what is wrong with it";
      }
      return About(path,
                   "not changed: cannot read " + plan.added[static_cast<std::size_t>(result.added)].sourcePath +
                       ", or it changed while it was added",
                   reason);
    case Kind::Changed:
      return About(path, "not changed", "another program changed it since it was read");
    case Kind::NotReplaced:
      return About(path, "not changed: cannot replace it", reason);
    case Kind::Busy:
      return About(path, "not changed", InUseReason());
    case Kind::Interrupted:
      return About(path, "cannot replace it, and it is written in part", reason) +
             "; it is put back as it was from " + result.journal + " when it is next opened";
    case Kind::NotDurable:
      return About(path, "changed, but the system could not confirm that the change is on the disk", reason);
  }
  return {};
}

}  // namespace

int WriteRewrite(ArchiveSession& session, const archive::RewritePlan& plan) {
  ClearSystemError();
  archive::ArchiveRewrite rewrite(session.path);
  if (!rewrite.TemporaryCreated()) {
    Say(About(session.path, "not changed: cannot create a temporary file in " + files::TemporaryDirectory(),
              LastSystemError()));
    return kNothingDone;
  }
  ClearSystemError();
  const archive::RewriteResult result = rewrite.Write(session.catalogue, session.state, plan, &session.lock);
  const std::string reason = LastSystemError();
  using Kind = archive::RewriteResult::Kind;
  if (result.kind == Kind::Replaced) return kDone;
  // A short read leaves no reason of the system's; an entry past the end has its own.
  Say(RewriteText(result, session.catalogue, plan, session.path, reason, session.state.size));
  // The archive holds the new contents but may be damaged, or is not known to be on the disk.
  return result.kind == Kind::Interrupted || result.kind == Kind::NotDurable ? kPartlyDone : kNothingDone;
}

std::string SkippedLine(const decisions::Skipped& skipped) {
  using Why = decisions::Skipped::Why;
  const std::string text = decisions::SkippedText(skipped);
  return skipped.why == Why::Unreadable || skipped.why == Why::UnreadableFolder ? WithReason(text, skipped.reason)
                                                                                : text;
}

void SayAbout(const std::string& path, const decisions::Message& message) {
  Say(message.namesNoArchive ? About(path, message.text) : message.text);
}

}  // namespace cli
