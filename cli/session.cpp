#include "cli/session.h"

#include <algorithm>
#include <cstdio>

#include "archive/archive_file.h"
#include "archive/display_text.h"
#include "archive/format.h"
#include "cli/status.h"
#include "cli/system.h"
#include "files/file_services.h"

namespace cli {

const char kChangedMessage[] = "The GOB file has been changed by another program.";

namespace {

// "Unable to open the file 'PATH': REASON", the reason as the system gives it.
std::string CannotOpenMessage(const std::string& path) {
  const std::string reason = WhyNotOpened(path, false);
  return "Unable to open the file '" + path + "'" + (reason.empty() ? "" : ": " + reason);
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
  switch (opened) {
    case OpenResult::Opened: return true;
    case OpenResult::CannotOpen: Say(CannotOpenMessage(path)); return false;
    case OpenResult::Changed: break;
  }
  Say(kInUseMessage);
  return false;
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
  switch (result) {
    case LoadResult::Interrupted:
      Say(kInUseMessage);
      return false;
    case LoadResult::Loaded:
      return true;
    case LoadResult::CannotOpen:
      Say(CannotOpenMessage(path));
      return false;
    case LoadResult::InvalidMagic:
      Say(path + ": Invalid GOB File");
      return false;
    case LoadResult::ShortHeader:
      Say(path + ": Unable to read header from this GOB file");
      return false;
    case LoadResult::BadIndex:
      Say(path + ": Bad index");
      return false;
  }
  return false;
}

bool ArchiveSession::BeginWrite() {
  switch (BeginArchiveWrite(path, state, lock)) {
    case WriteAccess::Ready:
      return true;
    case WriteAccess::Busy:
      Say(kInUseMessage);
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
  ArchiveRewrite rewrite(session.path);
  if (!rewrite.TemporaryCreated()) {
    Say("Unable to create temp file in " + platform::TemporaryDirectory());
    return kNothingDone;
  }
  using Kind = RewriteResult::Kind;
  const RewriteResult result = rewrite.Write(session.catalogue, session.state, plan, &session.lock);
  switch (result.kind) {
    case Kind::Replaced:
      return kDone;
    case Kind::TooLarge:
      Say("The new archive would be too large for a GOB archive. It has not been changed.");
      break;
    case Kind::WriteFailed:
      Say("Unable to write to temp file. The GOB file has not been changed.");
      break;
    case Kind::CannotOpen:
      Say(CannotOpenMessage(session.path));
      break;
    case Kind::Unreadable:
      if (result.entry >= 0) {
        const CatalogueEntry& e = session.catalogue.entries[static_cast<std::size_t>(result.entry)];
        char text[160];
        std::snprintf(text, sizeof text, "Unable to read from original gob file, pos=%d, len=%d",
                      static_cast<int>(e.dataOffset), static_cast<int>(e.dataLength));
        Say(text);
      } else {
        Say("Unable to read " + plan.added[static_cast<std::size_t>(result.added)].sourcePath +
            ", or it changed while being added. The GOB file has not been changed.");
      }
      break;
    case Kind::Changed:
      Say(kChangedMessage);
      break;
    case Kind::NotReplaced:
      Say("Unable to replace the GOB file. It has not been changed.");
      break;
    case Kind::Busy:
      Say(kInUseMessage);
      break;
    case Kind::Interrupted:
      Say(InterruptedMessage(result.journal));
      return kPartlyDone;
    case Kind::NotDurable:
      Say("The GOB file has been replaced, but the system could not confirm that the change is on the disk.");
      return kPartlyDone;
  }
  return kNothingDone;
}

}  // namespace cli
