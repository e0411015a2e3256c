#include "decisions/messages.h"

#include "files/journal.h"

#include "files/file_services.h"

namespace decisions {

const char kChangedMessage[] = "The GOB file has been changed by another program.";

namespace {

std::string CannotOpenText(const std::string& path) { return "Unable to open the file '" + path + "'"; }

std::optional<Message> HeaderFailure(bool invalidMagic) {
  return Message{invalidMagic ? "Invalid GOB File" : "Unable to read header from this GOB file", true};
}

}  // namespace

std::optional<Message> LoadFailure(LoadResult result, const std::string& path) {
  switch (result) {
    case LoadResult::Loaded:
      return std::nullopt;
    // Opened, but another program kept it all the time the load waited for it.
    case LoadResult::CannotOpen:
      return Message{files::LastBusyLock().path.empty() ? CannotOpenText(path) : InUseMessage()};
    case LoadResult::InvalidMagic:
      return HeaderFailure(true);
    case LoadResult::ShortHeader:
      return HeaderFailure(false);
    case LoadResult::BadIndex:
      return Message{"Bad index", true};
    case LoadResult::Interrupted:
      return Message{kInUseMessage};
  }
  return std::nullopt;
}

std::optional<Message> ReadFailure(ReadResult result, const std::string& path) {
  switch (result) {
    case ReadResult::Loaded:
      return std::nullopt;
    case ReadResult::InvalidMagic:
      return LoadFailure(LoadResult::InvalidMagic, path);
    case ReadResult::ShortHeader:
      return LoadFailure(LoadResult::ShortHeader, path);
    case ReadResult::BadIndex:
      return LoadFailure(LoadResult::BadIndex, path);
  }
  return std::nullopt;
}

std::optional<Message> OpenFailure(OpenResult result, const std::string& path) {
  switch (result) {
    case OpenResult::Opened:
      return std::nullopt;
    case OpenResult::CannotOpen:
      return Message{files::LastBusyLock().path.empty() ? CannotOpenText(path) : InUseMessage()};
    // A write in place that died part-way and could not be put back yet.
    case OpenResult::Changed:
      return Message{kInUseMessage};
  }
  return std::nullopt;
}

std::optional<std::string> RewriteFailure(const RewriteResult& result, const Catalogue& catalogue,
                                          const RewritePlan& plan, const std::string& path) {
  using Kind = RewriteResult::Kind;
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
      if (result.entry >= 0) {
        const CatalogueEntry& e = catalogue.entries[static_cast<std::size_t>(result.entry)];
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
      return InUseMessage();
    case Kind::Interrupted:
      return InterruptedMessage(result.journal);
    case Kind::NotDurable:
      return "The GOB file has been replaced, but the system could not confirm that the change is on the disk.";
  }
  return std::nullopt;
}

std::optional<std::string> PatchFailure(PatchResult result, const std::string& oldName) {
  switch (result) {
    case PatchResult::Patched:
      return std::nullopt;
    case PatchResult::CannotOpen:
      return "Unable to open original GOB file";
    case PatchResult::NotFound:
      return "Unable to find file. (Internal Error)";
    case PatchResult::Corrupt:
      return "I think the gob file is corrupt";
    case PatchResult::WriteFailed:
      return "Unable to rename the file '" + oldName + "'";
  }
  return std::nullopt;
}

std::optional<std::string> ExtractFailure(ExtractResult result, const std::string& outputPath) {
  switch (result) {
    case ExtractResult::Done:
      return std::nullopt;
    case ExtractResult::CannotOpenArchive:
      return "Can't open GOB file. You may have to reopen it.";
    case ExtractResult::Changed:
      return std::string(kChangedMessage);
    case ExtractResult::EndOfFile:
      return "End of file error";
    case ExtractResult::WriteFailed:
      return "Error writing to " + outputPath;
  }
  return std::nullopt;
}

std::string OneLine(std::string text) {
  for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at)) text.replace(at, 1, ", ");
  return text;
}

}  // namespace decisions
