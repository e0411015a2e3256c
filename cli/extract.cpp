// extract: entries out into files of a folder, each name checked as the program's Export checks
// it, and every directory component as well.
#include <string>
#include <vector>

#include "archive/archive_file.h"
#include "archive/display_text.h"
#include "archive/names.h"
#include "cli/commands.h"
#include "commands/output_folder.h"
#include "cli/session.h"
#include "cli/status.h"
#include "cli/system.h"
#include "files/file_services.h"
#include "files/replace.h"

namespace cli {

namespace {

// Entries up to this size go through one buffer, a read and a write each; larger ones are left to
// the system's own copy.
constexpr std::size_t kBufferSize = std::size_t{1} << 20;

enum class Copy { Done, ReadFailed, WriteFailed };

Copy CopyEntry(platform::File& archive, const CatalogueEntry& e, platform::File& out, std::vector<char>& buffer) {
  const auto length = static_cast<std::size_t>(e.dataLength);
  if (length == 0) return Copy::Done;
  if (length <= buffer.size()) {
    std::size_t got = 0;
    while (got < length) {
      const std::int64_t n = ReadAt(archive, buffer.data() + got, length - got,
                                    std::int64_t{e.dataOffset} + static_cast<std::int64_t>(got));
      if (n <= 0) return Copy::ReadFailed;
      got += static_cast<std::size_t>(n);
    }
    return out.Write(buffer.data(), length) ? Copy::Done : Copy::WriteFailed;
  }
  std::int64_t copied = 0;
  switch (platform::CopyFileRange(archive, e.dataOffset, e.dataLength, out, copied)) {
    case platform::RangeCopy::Copied:
      return Copy::Done;
    case platform::RangeCopy::WriteFailed:
      return Copy::WriteFailed;
    default:
      return Copy::ReadFailed;
  }
}

// The names on disk an entry becomes, as a person reads them: its directories and its file name,
// or with flat only the file name.
std::vector<std::string> DiskComponents(const CatalogueEntry& e, bool flat) {
  std::vector<std::string> components;
  if (flat) {
    components.push_back(DisplayText(e.FileName()));
    return components;
  }
  const std::string_view name = e.Name();
  std::size_t from = 0;
  for (;;) {
    const std::size_t slash = name.find('\\', from);
    components.push_back(DisplayText(name.substr(from, slash == std::string_view::npos ? slash : slash - from)));
    if (slash == std::string_view::npos) break;
    from = slash + 1;
  }
  return components;
}

std::string Joined(const std::string& folder, const std::vector<std::string>& components) {
  std::string path = folder;
  for (const std::string& c : components) path = platform::JoinPath(path, c);
  return path;
}

}  // namespace

int Extract(const Arguments& arguments) {
  ArchiveSession session;
  session.path = arguments.archive;
  if (!session.Load()) return kNothingDone;
  const Catalogue& catalogue = session.catalogue;
  const auto count = static_cast<std::int32_t>(catalogue.entries.size());

  Tally tally;
  std::vector<std::int32_t> wanted;
  if (arguments.operands.empty()) {
    wanted.reserve(static_cast<std::size_t>(count));
    for (std::int32_t i = 0; i < count; ++i) wanted.push_back(i);
  } else {
    // Each entry once, in the order the operands name them.
    std::vector<bool> taken(static_cast<std::size_t>(count), false);
    for (const std::string& operand : arguments.operands) {
      const std::vector<std::int32_t> found = EntriesNamed(catalogue, operand);
      if (found.empty()) tally.Refuse("no entry or directory " + operand + " in " + session.path);
      for (std::int32_t i : found) {
        if (taken[static_cast<std::size_t>(i)]) continue;
        taken[static_cast<std::size_t>(i)] = true;
        wanted.push_back(i);
      }
    }
  }

  commands::OutputFolder folder;
  if (!folder.Open(arguments.folder)) {
    Say("Can't open the folder " + arguments.folder);
    return kNothingDone;
  }
  // One descriptor for the whole run: a file put in the archive's place meanwhile does not mix its
  // bytes into this extraction, and one changed in place is noticed after the entry it touched.
  platform::File archive;
  switch (OpenLoadedArchive(session.path, session.state, archive)) {
    case OpenResult::Opened:
      break;
    case OpenResult::CannotOpen:
      Say("Can't open GOB file " + session.path);
      return kNothingDone;
    case OpenResult::Changed:
      Say(commands::kChangedMessage);
      return kNothingDone;
  }
  const std::int64_t archiveSize = archive.Size();

  std::vector<char> buffer(kBufferSize);
  for (std::int32_t index : wanted) {
    const CatalogueEntry& e = catalogue.entries[static_cast<std::size_t>(index)];
    const std::string shownName = DisplayText(e.Name());
    const std::vector<std::string> components = DiskComponents(e, arguments.flat);
    bool safe = true;
    for (const std::string& c : components) safe = safe && !IsUnsafeFileName(c);
    if (!safe) {
      tally.Refuse("not extracted: " + shownName + " cannot be a file inside " + folder.path());
      continue;
    }
    const std::string shownPath = Joined(folder.path(), components);
    if (e.dataLength < 0 ||
        (e.dataLength > 0 && (e.dataOffset < 0 || std::int64_t{e.dataOffset} + e.dataLength > archiveSize))) {
      tally.Refuse("not extracted: " + shownName + ": End of file error");
      continue;
    }
    std::string failure;
    const int directory = folder.Directory(components, components.size() - 1, failure);
    if (directory < 0) {
      tally.Refuse("not extracted: " + shownName + ": " + failure);
      continue;
    }
    platform::OutputFile out = folder.CreateFile(directory, components.back(), shownPath);
    if (!out.IsOpen()) {
      tally.Refuse("Can't create " + shownPath);
      continue;
    }
    const Copy copy = CopyEntry(archive, e, out.file(), buffer);
    // The file takes the name only with every byte of the entry in it; otherwise it goes, and a file
    // that had the name keeps it as it was.
    const bool written = copy == Copy::Done && out.Commit();
    out.Abandon();
    if (copy == Copy::ReadFailed) {
      tally.Refuse("not extracted: " + shownName + ": End of file error");
    } else if (!written) {
      tally.Refuse("Error writing to " + shownPath);
    } else {
      ++tally.done;
    }
    if (platform::StateOf(archive) != session.state) {
      tally.Refuse(std::string(commands::kChangedMessage) + " The extraction stopped after " + shownName + ".");
      break;
    }
  }
  return tally.Status();
}

}  // namespace cli
