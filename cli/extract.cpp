// extract: entries out into files of a folder, each name checked as the program's Export checks
// it, and every directory component as well; or their bytes to standard output.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "archive/archive_file.h"
#include "archive/display_text.h"
#include "archive/index_scan.h"
#include "archive/names.h"
#include "cli/commands.h"
#include "cli/selection.h"
#include "cli/session.h"
#include "cli/status.h"
#include "cli/system.h"
#include "commands/extraction.h"
#include "commands/messages.h"
#include "commands/output_folder.h"
#include "files/file_services.h"
#include "files/replace.h"
#include "text/ascii_fold.h"

namespace cli {

namespace {

// extract -O sends the entries out through a buffer of this size.
constexpr std::size_t kBufferSize = std::size_t{1} << 20;

// The entries of the whole archive, less those --exclude leaves out.
std::vector<std::int32_t> EveryEntry(const Arguments& arguments, const Catalogue& catalogue) {
  const auto count = static_cast<std::int32_t>(catalogue.entries.size());
  const Exclusions excluded(arguments.excluded);
  std::vector<std::int32_t> wanted;
  wanted.reserve(static_cast<std::size_t>(count));
  for (std::int32_t i = 0; i < count; ++i) {
    if (!excluded.Excludes(catalogue.entries[static_cast<std::size_t>(i)].Name())) wanted.push_back(i);
  }
  return wanted;
}

// What one operand may stand for, as keys of the scan: SelectEntries' answer, worked out from the
// keys' matches once the index has been read.
struct OperandKeys {
  // In the order EntriesNamed tries them: the stored name, the directory, then both again for the
  // Windows-1252 spelling of text typed in UTF-8.
  std::vector<std::int32_t> named;
  std::string name;
  std::string stored;
  // A pattern's matches; with -r, the directories below as well. -1 when the operand has neither.
  std::int32_t selected = -1;
};

OperandKeys KeysOf(const std::string& operand, bool recursive, bool literal, NameScan& scan) {
  OperandKeys keys;
  const bool pattern = IsPattern(operand, literal);
  if (pattern || recursive) {
    keys.selected = scan.Selected([selector = std::make_shared<NameSelector>(operand, recursive, literal)](
                                      std::string_view stored) { return selector->Matches(stored); });
  }
  keys.name = CommandLineName(operand);
  keys.stored = StoredText(keys.name);
  for (const std::string* spelling : {&keys.name, &keys.stored}) {
    if (spelling == &keys.stored && keys.stored == keys.name) break;
    if (!spelling->empty() && !IsRootLabel(*spelling)) keys.named.push_back(scan.Name(*spelling));
    // A pattern that is a stored name stands for that entry; it is no directory.
    if (pattern) continue;
    // A directory may be typed with a trailing separator, as a shell completes it.
    std::string_view directory = *spelling;
    while (directory.size() > 1 && directory.back() == '\\') directory.remove_suffix(1);
    keys.named.push_back(scan.Directory(WantedDirectory(directory)));
  }
  return keys;
}

// The entries of kept() an operand stands for, in index order, as SelectEntries gives them from a
// Catalogue: a pattern's matches; an entry of that stored name; else the entries of that directory,
// with -r those below it as well.
const std::vector<std::int32_t>& Selection(const OperandKeys& keys, const NameScan& scan) {
  static const std::vector<std::int32_t> kNone;
  if (keys.named.empty()) return keys.selected >= 0 ? scan.Matches(keys.selected) : kNone;
  const std::vector<std::int32_t>* found = &kNone;
  for (std::int32_t key : keys.named) {
    if (!scan.Matches(key).empty()) {
      found = &scan.Matches(key);
      break;
    }
  }
  // Without -r that is the whole answer; with it, only an entry of the very name is.
  if (keys.selected < 0) return *found;
  if (!found->empty()) {
    const std::string_view first = scan.kept().entries[static_cast<std::size_t>(found->front())].Name();
    if (NamesEqual(first, keys.name) || NamesEqual(first, keys.stored)) return *found;
  }
  return scan.Matches(keys.selected);
}

// The entries the operands stand for, each once, in the order the operands name them, less those
// --exclude leaves out, with the state of the file they were read from. They are found in one pass
// over the index rather than through a Catalogue of every entry: a few names out of a large archive
// cost a read of its index and the entries themselves. False after the message when the archive
// cannot be read.
bool ScanNamed(const Arguments& arguments, NameScan& scan, std::vector<std::int32_t>& wanted,
               platform::FileState& state, Tally& tally) {
  const std::string& path = arguments.archive;
  std::vector<OperandKeys> keys;
  for (const std::string& operand : arguments.operands) {
    keys.push_back(KeysOf(operand, arguments.recursive, arguments.literal, scan));
  }
  platform::File file;
  if (!OpenForReading(path, file)) return false;
  state = platform::StateOf(file);
  FileByteSource source(file);
  std::int32_t count = 0;
  ReadResult read = ReadArchiveHeader(source, count);
  if (read == ReadResult::Loaded) read = scan.Scan(source, count);
  if (const auto failure = commands::ReadFailure(read, path)) {
    SayAbout(path, *failure);
    return false;
  }
  const std::vector<CatalogueEntry>& entries = scan.kept().entries;
  const Exclusions excluded(arguments.excluded);
  std::vector<bool> taken(entries.size(), false);
  for (std::size_t k = 0; k < keys.size(); ++k) {
    const std::vector<std::int32_t>& found = Selection(keys[k], scan);
    if (found.empty()) tally.Refuse(NothingSelected(arguments.operands[k], path, arguments.literal));
    for (std::int32_t i : found) {
      if (taken[static_cast<std::size_t>(i)]) continue;
      taken[static_cast<std::size_t>(i)] = true;
      if (!excluded.Excludes(entries[static_cast<std::size_t>(i)].Name())) wanted.push_back(i);
    }
  }
  return true;
}

// extract -O: the entries' bytes one after another on standard output, which carries nothing
// else; names and refusals go to standard error.
int ToStandardOutput(const std::vector<CatalogueEntry>& entries, const platform::FileState& state,
                     platform::File& archive, const std::vector<std::int32_t>& wanted, bool verbose, Tally& tally) {
  // Standard output sent into the archive itself would read back what it writes, or cut the
  // archive where it is opened to be written.
  if (StandardOutputIs(state)) {
    Say("Can't write to standard output: that is the archive being read");
    return kNothingDone;
  }
  BinaryStandardOutput();
  const std::int64_t archiveSize = archive.Size();
  std::vector<char> buffer(kBufferSize);
  for (std::int32_t index : wanted) {
    const CatalogueEntry& e = entries[static_cast<std::size_t>(index)];
    const std::string shownName = TerminalText(DisplayText(e.Name()));
    // Standard output is no folder: only the data's place in the archive can refuse the entry.
    if (const auto refusal = commands::ExtractionRefusal(e, {}, {}, archiveSize)) {
      tally.Refuse(*refusal);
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
      tally.Refuse(commands::NotExtracted(e, "End of file error"));
      continue;
    }
    ++tally.done;
    if (verbose) std::fprintf(stderr, "%s\n", shownName.c_str());
    if (platform::StateOf(archive) != state) {
      tally.Refuse(commands::ExtractionStopped(e));
      break;
    }
  }
  return tally.Status();
}

}  // namespace

int Extract(const Arguments& arguments) {
  const std::string& path = arguments.archive;
  // Every entry comes from a Catalogue of the whole index; named ones from a scan of it.
  ArchiveSession session;
  NameScan scan;
  platform::FileState state;
  const std::vector<CatalogueEntry>* entries = nullptr;
  Tally tally;
  std::vector<std::int32_t> wanted;
  if (arguments.operands.empty()) {
    session.path = path;
    if (!session.Load()) return kNothingDone;
    state = session.state;
    entries = &session.catalogue.entries;
    wanted = EveryEntry(arguments, session.catalogue);
  } else {
    if (!ScanNamed(arguments, scan, wanted, state, tally)) return kNothingDone;
    entries = &scan.kept().entries;
  }

  if (arguments.dryRun) {
    // What the operands take, in the order they would be extracted; no folder is made.
    std::string told;
    for (std::int32_t index : wanted) {
      told += TerminalText(DisplayText((*entries)[static_cast<std::size_t>(index)].Name())) + "\n";
    }
    std::fputs(told.c_str(), stdout);
    tally.done = static_cast<long>(wanted.size());
    return tally.Status();
  }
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
  switch (OpenLoadedArchive(path, state, archive)) {
    case OpenResult::Opened:
      break;
    case OpenResult::CannotOpen:
      Say("Can't open GOB file " + path);
      return kNothingDone;
    case OpenResult::Changed:
      Say(commands::kChangedMessage);
      return kNothingDone;
  }
  folder.Protect(state, path);
  if (arguments.toStandardOutput) return ToStandardOutput(*entries, state, archive, wanted, arguments.verbose, tally);
  // Each entry said as its run ends, in the order of wanted: the names written with -v on standard
  // output, the refusals on standard error.
  struct Told : commands::ExtractionListener {
    const std::vector<CatalogueEntry>* entries = nullptr;
    const std::vector<std::int32_t>* wanted = nullptr;
    Tally* tally = nullptr;
    bool verbose = false;
    bool Going(std::int64_t, std::string_view) override { return true; }
    void Written(std::size_t k) override {
      ++tally->done;
      if (verbose) {
        std::printf("%s\n",
                    TerminalText(DisplayText((*entries)[static_cast<std::size_t>((*wanted)[k])].Name())).c_str());
      }
    }
    void Refused(std::size_t, const std::string& why) override { tally->Refuse(why); }
  } told;
  told.entries = entries;
  told.wanted = &wanted;
  told.tally = &tally;
  told.verbose = arguments.verbose;
  commands::ExtractionOptions options;
  options.flat = arguments.flat;
  options.overwrite = arguments.overwrite;
  options.overwriteHint = "; give --overwrite to replace it";
  if (commands::ExtractPlanned(*entries, wanted, archive, state, folder, options, told) ==
      commands::ExtractionEnd::NotDurable) {
    tally.Refuse(commands::kNotDurableMessage);
  }
  return tally.Status();
}

}  // namespace cli
