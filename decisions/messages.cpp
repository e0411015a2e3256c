/*
 * Turns the results of loading, reading, opening, rewriting, patching and extracting into the
 * words shown to the user. Each function answers nothing for success and a text otherwise, and the
 * header and index failures are worded in one place so that loading and reading agree. The
 * switches have no default: a result value without a case reaches the return at the end, which
 * stands for success, so a new value needs its own case.
 */
#include "decisions/messages.h"

#include "files/journal.h"

#include "files/file_services.h"

namespace decisions {

const char kChangedMessage[] = "The GOB file has been changed by another program.";

namespace {

std::string CannotOpenText(const std::string& path) { return "Unable to open the file '" + path + "'"; }

// Neither text holds the path, hence the flag that asks the CLI to name the archive first.
std::optional<Message> HeaderFailure(bool invalidMagic) {
  return Message{invalidMagic ? "Invalid GOB File" : "Unable to read header from this GOB file", true};
}

}  // namespace

// The path appears only in the text for a file that could not be opened.
std::optional<Message> LoadFailure(archive::LoadResult result, const std::string& path) {
  switch (result) {
    case archive::LoadResult::Loaded:
      return std::nullopt;
    // Opened, but another program kept it all the time the load waited for it.
    case archive::LoadResult::CannotOpen:
      // CannotOpen covers both a file that cannot be opened and one in use; an empty path in
      // LastBusyLock means no lock was met. That is asked now rather than carried in the result,
      // so call this straight after the failed load.
      return Message{files::LastBusyLock().path.empty() ? CannotOpenText(path) : archive::InUseMessage()};
    case archive::LoadResult::InvalidMagic:
      return HeaderFailure(true);
    case archive::LoadResult::ShortHeader:
      return HeaderFailure(false);
    case archive::LoadResult::BadIndex:
      return Message{"Bad index", true};
    case archive::LoadResult::Interrupted:
      return Message{archive::kInUseMessage};
  }
  return std::nullopt;
}

// Goes through LoadFailure so that the same fault has the same words and flag whether the archive
// was loaded or read.
std::optional<Message> ReadFailure(archive::ReadResult result, const std::string& path) {
  switch (result) {
    case archive::ReadResult::Loaded:
      return std::nullopt;
    case archive::ReadResult::InvalidMagic:
      return LoadFailure(archive::LoadResult::InvalidMagic, path);
    case archive::ReadResult::ShortHeader:
      return LoadFailure(archive::LoadResult::ShortHeader, path);
    case archive::ReadResult::BadIndex:
      return LoadFailure(archive::LoadResult::BadIndex, path);
  }
  return std::nullopt;
}

std::optional<Message> OpenFailure(archive::OpenResult result, const std::string& path) {
  switch (result) {
    case archive::OpenResult::Opened:
      return std::nullopt;
    case archive::OpenResult::CannotOpen:
      // The same choice as in LoadFailure, and it too must be made right after the failed open.
      return Message{files::LastBusyLock().path.empty() ? CannotOpenText(path) : archive::InUseMessage()};
    // A write in place that died part-way and could not be put back yet.
    case archive::OpenResult::Changed:
      return Message{archive::kInUseMessage};
  }
  return std::nullopt;
}

// The result refers to entries and added files by index, so catalogue and plan must be the ones
// the rewrite was given. A text does not always mean the archive is as it was: NotDurable is told
// after the replacement.
std::optional<std::string> RewriteFailure(const archive::RewriteResult& result, const archive::Catalogue& catalogue,
                                          const archive::RewritePlan& plan, const std::string& path) {
  using Kind = archive::RewriteResult::Kind;
  switch (result.kind) {
    case Kind::Replaced:
      return std::nullopt;
    case Kind::TooLarge:
      return "The new archive would be too large for a GOB archive. It has not been changed.";
    case Kind::WriteFailed:
      return "Unable to write to temp file. The GOB file has not been changed.";
    case Kind::CannotOpen:
      return CannotOpenText(path);
    case Kind::Unreadable:
      // An entry of 0 or more is one of the old archive's that could not be read; below 0, added
      // must be a valid index into the plan's files. An entry at 12 of length 300 gives "pos=12,
      // len=300" on a second line, which OneLine joins to the first with a comma.
      if (result.entry >= 0) {
        const archive::CatalogueEntry& e = catalogue.entries[static_cast<std::size_t>(result.entry)];
        return "Unable to read from original gob file\npos=" + std::to_string(e.dataOffset) +
               ", len=" + std::to_string(e.dataLength);
      }
      return "Unable to read " + plan.added[static_cast<std::size_t>(result.added)].sourcePath +
             ", or it changed while being added. The GOB file has not been changed.";
    case Kind::Changed:
      return std::string(kChangedMessage);
    case Kind::NotReplaced:
      return "Unable to replace the GOB file. It has not been changed.";
    case Kind::Busy:
      return archive::InUseMessage();
    case Kind::Interrupted:
      // The journal the result carries goes into the message, the only case here that uses it.
      return archive::InterruptedMessage(result.journal);
    case Kind::NotDurable:
      return "The GOB file has been replaced, but the system could not confirm that the change is on the disk.";
  }
  return std::nullopt;
}

// Only WriteFailed names the entry; the other texts leave oldName out.
std::optional<std::string> PatchFailure(archive::PatchResult result, const std::string& oldName) {
  switch (result) {
    case archive::PatchResult::Patched:
      return std::nullopt;
    case archive::PatchResult::CannotOpen:
      return "Unable to open original GOB file";
    case archive::PatchResult::NotFound:
      return "Unable to find file. (Internal Error)";
    case archive::PatchResult::Corrupt:
      return "I think the gob file is corrupt";
    case archive::PatchResult::WriteFailed:
      return "Unable to rename the file '" + oldName + "'";
  }
  return std::nullopt;
}

// Only a failed write names outputPath, since the other failures concern the archive being read.
std::optional<std::string> ExtractFailure(archive::ExtractResult result, const std::string& outputPath) {
  switch (result) {
    case archive::ExtractResult::Done:
      return std::nullopt;
    case archive::ExtractResult::CannotOpenArchive:
      return "Can't open GOB file. You may have to reopen it.";
    case archive::ExtractResult::Changed:
      return std::string(kChangedMessage);
    case archive::ExtractResult::EndOfFile:
      return "End of file error";
    case archive::ExtractResult::WriteFailed:
      return "Error writing to " + outputPath;
  }
  return std::nullopt;
}

std::string OneLine(std::string text) {
  // The search resumes where the replacement was put, which holds no line break, so it moves on
  // and ends. Each break is replaced by itself: "a\n\nb" becomes "a, , b".
  for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at)) text.replace(at, 1, ", ");
  return text;
}

}  // namespace decisions
