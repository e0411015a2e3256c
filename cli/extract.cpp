// extract: entries out into files of a folder, each name checked as the program's Export checks
// it, and every directory component as well; or their bytes to standard output.
#include <algorithm>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "archive/archive_file.h"
#include "archive/display_text.h"
#include "archive/names.h"
#include "cli/commands.h"
#include "cli/selection.h"
#include "cli/session.h"
#include "cli/status.h"
#include "cli/system.h"
#include "commands/messages.h"
#include "commands/output_folder.h"
#include "files/file_services.h"
#include "files/replace.h"
#include "text/ascii_fold.h"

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

// The entries the operands stand for, each once, in the order the operands name them (every entry
// when there are none), less those --exclude leaves out.
std::vector<std::int32_t> WantedEntries(const Arguments& arguments, const std::string& path, const Catalogue& catalogue,
                                        Tally& tally) {
  const auto count = static_cast<std::int32_t>(catalogue.entries.size());
  const Exclusions excluded(arguments.excluded);
  std::vector<std::int32_t> wanted;
  auto take = [&](std::int32_t i) {
    if (!excluded.Excludes(catalogue.entries[static_cast<std::size_t>(i)].Name())) wanted.push_back(i);
  };
  if (arguments.operands.empty()) {
    wanted.reserve(static_cast<std::size_t>(count));
    for (std::int32_t i = 0; i < count; ++i) take(i);
    return wanted;
  }
  std::vector<bool> taken(static_cast<std::size_t>(count), false);
  for (const std::string& operand : arguments.operands) {
    const std::vector<std::int32_t> found = SelectEntries(catalogue, operand, arguments.recursive);
    if (found.empty()) tally.Refuse(NothingSelected(operand, path));
    for (std::int32_t i : found) {
      if (taken[static_cast<std::size_t>(i)]) continue;
      taken[static_cast<std::size_t>(i)] = true;
      take(i);
    }
  }
  return wanted;
}

bool InsideArchive(const CatalogueEntry& e, std::int64_t archiveSize) {
  return e.dataLength >= 0 &&
         (e.dataLength == 0 || (e.dataOffset >= 0 && std::int64_t{e.dataOffset} + e.dataLength <= archiveSize));
}

// extract -O: the entries' bytes one after another on standard output, which carries nothing
// else; names and refusals go to standard error.
int ToStandardOutput(const ArchiveSession& session, platform::File& archive, const std::vector<std::int32_t>& wanted,
                     bool verbose, Tally& tally) {
  BinaryStandardOutput();
  const std::int64_t archiveSize = archive.Size();
  std::vector<char> buffer(kBufferSize);
  for (std::int32_t index : wanted) {
    const CatalogueEntry& e = session.catalogue.entries[static_cast<std::size_t>(index)];
    const std::string shownName = DisplayText(e.Name());
    if (!InsideArchive(e, archiveSize)) {
      tally.Refuse("not extracted: " + shownName + ": End of file error");
      continue;
    }
    bool read = true;
    for (std::int64_t done = 0; done < e.dataLength && read;) {
      const auto piece = static_cast<std::size_t>(std::min<std::int64_t>(e.dataLength - done, kBufferSize));
      const std::int64_t n = ReadAt(archive, buffer.data(), piece, std::int64_t{e.dataOffset} + done);
      read = n > 0;
      if (!read) break;
      if (std::fwrite(buffer.data(), 1, static_cast<std::size_t>(n), stdout) != static_cast<std::size_t>(n)) {
        // main names the failure once the output is flushed.
        return tally.done > 0 ? kPartlyDone : kNothingDone;
      }
      done += n;
    }
    if (!read) {
      tally.Refuse("not extracted: " + shownName + ": End of file error");
      continue;
    }
    ++tally.done;
    if (verbose) std::fprintf(stderr, "%s\n", shownName.c_str());
    if (platform::StateOf(archive) != session.state) {
      tally.Refuse(std::string(commands::kChangedMessage) + " The extraction stopped after " + shownName + ".");
      break;
    }
  }
  return tally.Status();
}

// Where an entry's file goes, as this system tells file names apart: two entries of one run that
// give the same key would write the same file.
std::string CollisionKey(const std::vector<std::string>& components) {
  std::string key;
  for (const std::string& c : components) key += c + '/';
#ifdef _WIN32
  for (char& ch : key) ch = static_cast<char>(FoldByte(static_cast<unsigned char>(ch)));
#endif
  return key;
}

// The reason a file could not be made in the output folder: something in its place that is not a
// file, or what the system said.
std::string CreateFailure(const std::string& shownPath, const std::string& systemError) {
  return SomethingElseAt(shownPath) ? "something else is in its place" : systemError;
}

}  // namespace

int Extract(const Arguments& arguments) {
  ArchiveSession session;
  session.path = arguments.archive;
  if (!session.Load()) return kNothingDone;
  const Catalogue& catalogue = session.catalogue;

  Tally tally;
  const std::vector<std::int32_t> wanted = WantedEntries(arguments, session.path, catalogue, tally);

  commands::OutputFolder folder;
  if (!arguments.toStandardOutput && !folder.Open(arguments.folder)) {
    // A folder that is not there is made, as unzip -d makes it; anything else in its place stays.
    std::string reason;
    if (!MakeFolders(arguments.folder, reason) || !folder.Open(arguments.folder)) {
      if (reason.empty()) reason = WhyNotOpened(arguments.folder, true);
      Say(WithReason("Can't open the folder " + arguments.folder, reason));
      return kNothingDone;
    }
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
  if (arguments.toStandardOutput) return ToStandardOutput(session, archive, wanted, arguments.verbose, tally);
  const std::int64_t archiveSize = archive.Size();

  // The files this run has written, by where they are, and the entry each holds.
  std::unordered_map<std::string, std::string> written;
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
    if (!InsideArchive(e, archiveSize)) {
      tally.Refuse("not extracted: " + shownName + ": End of file error");
      continue;
    }
    const std::string key = CollisionKey(components);
    const auto earlier = written.find(key);
    if (earlier != written.end() && !arguments.overwrite) {
      tally.Refuse("not extracted: " + shownName + ": " + shownPath + " already holds " + earlier->second +
                   "; give --overwrite to replace it");
      continue;
    }
    std::string failure;
    const int directory = folder.Directory(components, components.size() - 1, failure);
    if (directory < 0) {
      tally.Refuse("not extracted: " + shownName + ": " + failure);
      continue;
    }
    ClearSystemError();
    platform::OutputFile out = folder.CreateFile(directory, components.back(), shownPath);
    if (!out.IsOpen()) {
      tally.Refuse(WithReason("Can't create " + shownPath, CreateFailure(shownPath, LastSystemError())));
      continue;
    }
    ClearSystemError();
    const Copy copy = CopyEntry(archive, e, out.file(), buffer);
    // The file takes the name only with every byte of the entry in it; otherwise it goes, and a file
    // that had the name keeps it as it was.
    const bool committed = copy == Copy::Done && out.Commit();
    const std::string reason = LastSystemError();
    out.Abandon();
    if (copy == Copy::ReadFailed) {
      tally.Refuse("not extracted: " + shownName + ": End of file error");
    } else if (!committed) {
      tally.Refuse(WithReason("Error writing to " + shownPath, reason));
    } else {
      ++tally.done;
      written[key] = shownName;
      if (arguments.verbose) std::printf("%s\n", shownName.c_str());
    }
    if (platform::StateOf(archive) != session.state) {
      tally.Refuse(std::string(commands::kChangedMessage) + " The extraction stopped after " + shownName + ".");
      break;
    }
  }
  return tally.Status();
}

}  // namespace cli
