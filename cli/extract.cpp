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
  for (const std::string& operand : arguments.operands) keys.push_back(KeysOf(operand, arguments.recursive, arguments.literal, scan));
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

// Where an entry's file goes, as this system tells file names apart: two entries of one run that
// give the same key would write the same file.
std::string CollisionKey(const std::vector<std::string>& components) {
  std::string key;
  std::size_t size = 0;
  for (const std::string& c : components) size += c.size() + 1;
  key.reserve(size);
  for (const std::string& c : components) {
    key += c;
    key += '/';
  }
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
    for (std::int32_t index : wanted) told += TerminalText(DisplayText((*entries)[static_cast<std::size_t>(index)].Name())) + "\n";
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
  folder.Protect(state);
  if (arguments.toStandardOutput) return ToStandardOutput(*entries, state, archive, wanted, arguments.verbose, tally);
  const std::int64_t archiveSize = archive.Size();

  // The files this run has written, by their CollisionKey: for each, the entry that holds it, as
  // its place in wanted.
  std::unordered_map<std::string, std::size_t> written;
  if (!arguments.overwrite) written.reserve(wanted.size());
  commands::ArchiveReader reader(archive, state, *entries, wanted);
  // What became of one entry, said once every entry before it has been said.
  struct Outcome {
    std::string refusal;    // empty when the file was written
    bool copied = false;    // its bytes were read for a file
  };
  // The k-th entry into its file: what it comes to.
  auto extractOne = [&](std::size_t k, const std::vector<std::string>& components) {
    Outcome outcome;
    const CatalogueEntry& e = (*entries)[static_cast<std::size_t>(wanted[k])];
    if (auto refusal = commands::ExtractionRefusal(e, components, folder.path(), archiveSize)) {
      outcome.refusal = std::move(*refusal);
      return outcome;
    }
    const std::string shownPath = commands::JoinedPath(folder.path(), components);
    const std::string key = CollisionKey(components);
    const auto earlier = arguments.overwrite ? written.end() : written.find(key);
    if (earlier != written.end()) {
      outcome.refusal = "not extracted: " + DisplayText(e.Name()) + ": " + shownPath + " already holds " +
                        DisplayText((*entries)[static_cast<std::size_t>(wanted[earlier->second])].Name()) +
                        "; give --overwrite to replace it";
      return outcome;
    }
    std::string failure;
    const int directory = folder.Directory(components, components.size() - 1, failure);
    if (directory < 0) {
      outcome.refusal = commands::NotExtracted(e, failure);
      return outcome;
    }
    if (folder.IsTheArchive(directory, components.back(), shownPath)) {
      outcome.refusal = commands::TheArchiveItself(shownPath, true);
      return outcome;
    }
    ClearSystemError();
    platform::OutputFile out = folder.CreateFile(directory, components.back(), shownPath);
    if (!out.IsOpen()) {
      outcome.refusal = WithReason("Can't create " + shownPath, CreateFailure(shownPath, LastSystemError()));
      return outcome;
    }
    ClearSystemError();
    outcome.copied = true;
    const commands::ArchiveReader::Copy copy = reader.CopyEntry(k, out.file());
    // The file takes the name only with every byte of the entry in it; otherwise it goes, and a file
    // that had the name keeps it as it was.
    const bool committed = copy == commands::ArchiveReader::Copy::Done && out.Commit();
    const std::string reason = LastSystemError();
    out.Abandon();
    if (copy == commands::ArchiveReader::Copy::ReadFailed) {
      outcome.refusal = commands::NotExtracted(e, "End of file error");
    } else if (!committed) {
      outcome.refusal = WithReason("Error writing to " + shownPath, reason);
    } else if (!arguments.overwrite) {
      // With --overwrite no file is refused for an earlier one, and none needs to be known.
      written.insert_or_assign(key, k);
    }
    return outcome;
  };

  // The entries go a run at a time: those whose bytes one read of the archive brings in. Inside a
  // run the files are made folder by folder, since an archive that mixes its directories would
  // otherwise send the file system from folder to folder at every file, which costs it a fifth
  // more; entries of one file are of one folder, and keep their order. What each entry comes to is
  // said in the archive's order all the same, at the end of its run, and the archive is looked at
  // then: a change stops the extraction after the run's last entry that was read, with nothing said
  // of the entries after it.
  std::vector<std::vector<std::string>> components;
  std::vector<std::size_t> order;
  std::vector<Outcome> outcomes;
  for (std::size_t from = 0; from < wanted.size();) {
    const std::size_t to = std::max(from + 1, reader.ReadAhead(from));
    components.clear();
    order.clear();
    outcomes.assign(to - from, Outcome{});
    for (std::size_t k = from; k < to; ++k) {
      components.push_back(commands::DiskComponents((*entries)[static_cast<std::size_t>(wanted[k])], arguments.flat));
      order.push_back(k - from);
    }
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      return std::lexicographical_compare(components[a].begin(), components[a].end() - 1, components[b].begin(),
                                          components[b].end() - 1);
    });
    for (std::size_t i : order) outcomes[i] = extractOne(from + i, components[i]);
    std::size_t lastCopied = outcomes.size();
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
      if (outcomes[i].copied) lastCopied = i;
    }
    // A change after the last read reached no file, but the archive is no longer what was
    // extracted: it is said after the last entry as after any other.
    const bool stopped = lastCopied < outcomes.size() && !reader.StillLoaded(to == wanted.size());
    const std::size_t said = stopped ? lastCopied + 1 : outcomes.size();
    for (std::size_t i = 0; i < said; ++i) {
      if (!outcomes[i].refusal.empty()) {
        tally.Refuse(outcomes[i].refusal);
        continue;
      }
      ++tally.done;
      if (arguments.verbose) {
        std::printf("%s\n", TerminalText(DisplayText((*entries)[static_cast<std::size_t>(wanted[from + i])].Name())).c_str());
      }
    }
    if (stopped) {
      tally.Refuse(commands::ExtractionStopped((*entries)[static_cast<std::size_t>(wanted[from + lastCopied])]));
      break;
    }
    from = to;
  }
  return tally.Status();
}

}  // namespace cli
