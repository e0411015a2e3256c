// extract: entries out into files of a folder, each name checked as the program's Export checks
// it, and every directory component as well; or their bytes to standard output.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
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
#include "decisions/extraction_plan.h"
#include "decisions/messages.h"
#include "decisions/output_folder.h"
#include "files/file_services.h"
#include "files/replace.h"
#include "text/ascii_fold.h"

namespace cli {

namespace {

// extract -O sends the entries out through a buffer of this size.
constexpr std::size_t kBufferSize = std::size_t{1} << 20;

// The reason for an entry whose data lies past the end of the archive, or could not all be read.
constexpr char kEndOfData[] = "the archive ends before its data";

// The decisions layer's "Can't create folder F", "Can't create F" and "Error writing to F" in the
// words of the tool's other lines; the reasons after them stay as they are.
std::string InCliWords(std::string why) {
  for (const auto& [window, cli] :
       {std::pair<std::string_view, std::string_view>{"Can't create folder ", "cannot create the folder "},
        {"Can't create ", "cannot create "},
        {"Error writing to ", "cannot write "}}) {
    if (why.rfind(window, 0) == 0) return std::string(cli) + why.substr(window.size());
  }
  return why;
}

// An entry not extracted, in the form of every message: "ARCHIVE: NAME: not extracted: WHY".
std::string NotExtractedLine(const std::string& path, const archive::CatalogueEntry& e, std::string_view why) {
  return About(path, archive::DisplayText(e.Name()) + ": not extracted", why);
}

// A refusal of the decisions layer's ("not extracted: NAME: WHY", "not extracted: NAME cannot be a
// file inside FOLDER") in that form.
std::string InLineForm(const std::string& path, const archive::CatalogueEntry& e, const std::string& text) {
  const std::string head = "not extracted: " + archive::DisplayText(e.Name());
  if (text.rfind(head, 0) != 0) return About(path, text);
  std::string why = text.substr(head.size());
  why.erase(0, why.find_first_not_of(": "));
  return NotExtractedLine(path, e, why == "End of file error" ? kEndOfData : InCliWords(why));
}

// The entries of the whole archive, less those --exclude leaves out.
std::vector<std::int32_t> EveryEntry(const Arguments& arguments, const archive::Catalogue& catalogue) {
  const auto count = static_cast<std::int32_t>(catalogue.entries.size());
  const Exclusions excluded(arguments.excluded);
  std::vector<std::int32_t> wanted;
  wanted.reserve(static_cast<std::size_t>(count));
  for (std::int32_t i = 0; i < count; ++i) {
    if (!excluded.Excludes(catalogue.entries[static_cast<std::size_t>(i)].Name())) wanted.push_back(i);
  }
  return wanted;
}

// The directories the operands that are no pattern stand for, each with everything below it,
// looked for all at once: one test of each record, whose directories are looked up in a table,
// rather than one test of each record for each operand, which a long -T list would make slow. A
// record lies below a directory of n bytes when its n-th byte is a backslash and the bytes before
// it are that directory's; only those lengths are looked at, so that most records are passed over
// on a byte or two.
class Trees {
 public:
  // Operand k stands for the directory typed, in both spellings, and all below it.
  void Add(std::size_t k, std::string_view typed) {
    // A directory may be typed with a trailing separator, as a shell completes it.
    std::string name = CommandLineName(typed);
    while (name.size() > 1 && name.back() == '\\') name.pop_back();
    const std::string wanted(archive::WantedDirectory(name));
    for (const std::string& spelling : {wanted, archive::StoredText(wanted)}) {
      std::vector<std::size_t>& operands = spelling.empty() ? top_ : below_[Folded(spelling)];
      if (operands.empty() || operands.back() != k) operands.push_back(k);
      if (!spelling.empty() && std::find(lengths_.begin(), lengths_.end(), spelling.size()) == lengths_.end()) {
        lengths_.push_back(spelling.size());
      }
    }
    count_ = std::max(count_, k + 1);
  }
  bool empty() const { return count_ == 0; }
  // True when stored lies below a directory of any operand.
  bool Holds(std::string_view stored) {
    if (!top_.empty()) return true;
    bool found = false;
    Ancestors(stored, [&](const std::vector<std::size_t>&) { found = true; });
    return found;
  }
  // Shares the records Holds took (indexes into entries, in index order) among the operands.
  void Attribute(const std::vector<std::int32_t>& held, const std::vector<archive::CatalogueEntry>& entries) {
    of_.assign(count_, {});
    for (std::int32_t i : held) {
      auto give = [&](const std::vector<std::size_t>& operands) {
        for (std::size_t k : operands) {
          if (of_[k].empty() || of_[k].back() != i) of_[k].push_back(i);
        }
      };
      give(top_);
      Ancestors(entries[static_cast<std::size_t>(i)].Name(), give);
    }
  }
  const std::vector<std::int32_t>& Of(std::size_t k) const { return of_[k]; }

 private:
  static std::string Folded(std::string_view text) {
    std::string folded(text);
    for (char& c : folded) c = static_cast<char>(text::FoldByte(static_cast<unsigned char>(c)));
    return folded;
  }
  // Calls found with the operands of each directory above stored that one of them stands for.
  template <typename Found>
  void Ancestors(std::string_view stored, Found found) {
    for (const std::size_t length : lengths_) {
      if (stored.size() <= length || stored[length] != '\\') continue;
      buffer_.assign(stored.substr(0, length));
      for (char& c : buffer_) c = static_cast<char>(text::FoldByte(static_cast<unsigned char>(c)));
      if (const auto it = below_.find(buffer_); it != below_.end()) found(it->second);
    }
  }

  std::unordered_map<std::string, std::vector<std::size_t>> below_;  // folded directory -> operands
  std::vector<std::size_t> lengths_;                                 // the lengths of those directories
  std::vector<std::size_t> top_;                                     // the operands of the top level
  std::size_t count_ = 0;
  std::string buffer_;
  std::vector<std::vector<std::int32_t>> of_;
};

// What one operand may stand for, as keys of the scan: SelectEntries' answer, worked out from the
// keys' matches once the index has been read.
struct OperandKeys {
  // In the order EntriesNamed tries them: the stored name, the directory, then both again for the
  // Windows-1252 spelling of text typed in UTF-8.
  std::vector<std::int32_t> named;
  std::string name;
  std::string stored;
  // A pattern's matches; -1 for an operand that is no pattern.
  std::int32_t selected = -1;
  // A directory taken with everything below it, through Trees.
  bool tree = false;
};

OperandKeys KeysOf(const std::string& operand, std::size_t k, bool recursive, bool literal, archive::NameScan& scan,
                   Trees& trees) {
  OperandKeys keys;
  const bool pattern = IsPattern(operand, literal);
  if (pattern) {
    keys.selected = scan.Selected([selector = std::make_shared<NameSelector>(operand, recursive, literal)](
                                      std::string_view stored) { return selector->Matches(stored); });
  } else if (recursive) {
    trees.Add(k, operand);
    keys.tree = true;
  }
  keys.name = CommandLineName(operand);
  keys.stored = archive::StoredText(keys.name);
  for (const std::string* spelling : {&keys.name, &keys.stored}) {
    if (spelling == &keys.stored && keys.stored == keys.name) break;
    if (!spelling->empty() && !archive::IsRootLabel(*spelling)) keys.named.push_back(scan.Name(*spelling));
    // A pattern that is a stored name stands for that entry; it is no directory.
    if (pattern) continue;
    // A directory may be typed with a trailing separator, as a shell completes it.
    std::string_view directory = *spelling;
    while (directory.size() > 1 && directory.back() == '\\') directory.remove_suffix(1);
    keys.named.push_back(scan.Directory(archive::WantedDirectory(directory)));
  }
  return keys;
}

// The entries of kept() operand k stands for, in index order, as SelectEntries gives them from a
// Catalogue: a pattern's matches; an entry of that stored name; else the entries of that directory,
// and those below it unless --no-recursion.
const std::vector<std::int32_t>& Selection(const OperandKeys& keys, std::size_t k, const archive::NameScan& scan,
                                           const Trees& trees) {
  static const std::vector<std::int32_t> kNone;
  if (keys.named.empty()) return keys.selected >= 0 ? scan.Matches(keys.selected) : kNone;
  const std::vector<std::int32_t>* found = &kNone;
  for (std::int32_t key : keys.named) {
    if (!scan.Matches(key).empty()) {
      found = &scan.Matches(key);
      break;
    }
  }
  // A pattern that is the very name of an entry stands for that entry alone; else for its matches.
  if (keys.selected >= 0) return found->empty() ? scan.Matches(keys.selected) : *found;
  // With --no-recursion that is the whole answer; otherwise, only an entry of the very name is.
  if (!keys.tree) return *found;
  if (!found->empty()) {
    const std::string_view first = scan.kept().entries[static_cast<std::size_t>(found->front())].Name();
    if (archive::NamesEqual(first, keys.name) || archive::NamesEqual(first, keys.stored)) return *found;
  }
  return trees.Of(k);
}

}  // namespace

// The entries the operands stand for, each once, in the order the operands name them, less those
// --exclude leaves out, with the state of the file they were read from. They are found in one pass
// over the index rather than through a Catalogue of every entry: a few names out of a large archive
// cost a read of its index and the entries themselves. False after the message when the archive
// cannot be read.
bool ScanNamed(const Arguments& arguments, archive::NameScan& scan, std::vector<std::int32_t>& wanted,
               files::FileState& state, Tally& tally) {
  const std::string& path = arguments.archive;
  std::vector<OperandKeys> keys;
  Trees trees;
  for (std::size_t k = 0; k < arguments.operands.size(); ++k) {
    keys.push_back(KeysOf(arguments.operands[k], k, arguments.recursive, arguments.literal, scan, trees));
  }
  const std::int32_t held =
      trees.empty() ? -1 : scan.Selected([&trees](std::string_view stored) { return trees.Holds(stored); });
  files::File file;
  if (!OpenForReading(path, file)) return false;
  state = files::StateOf(file);
  archive::FileByteSource source(file);
  std::int32_t count = 0;
  archive::ReadResult read = archive::ReadArchiveHeader(source, count);
  if (read == archive::ReadResult::Loaded) read = scan.Scan(source, count);
  if (const auto failure = decisions::ReadFailure(read, path)) {
    SayAbout(path, *failure);
    return false;
  }
  const std::vector<archive::CatalogueEntry>& entries = scan.kept().entries;
  if (held >= 0) trees.Attribute(scan.Matches(held), entries);
  const Exclusions excluded(arguments.excluded);
  std::vector<bool> taken(entries.size(), false);
  for (std::size_t k = 0; k < keys.size(); ++k) {
    const std::vector<std::int32_t>& found = Selection(keys[k], k, scan, trees);
    // The top level is there in every archive, even an empty one.
    if (found.empty() && !IsTopLevel(arguments.operands[k])) {
      tally.Refuse(NothingSelected(arguments.operands[k], path, arguments.literal));
    }
    for (std::int32_t i : found) {
      if (taken[static_cast<std::size_t>(i)]) continue;
      taken[static_cast<std::size_t>(i)] = true;
      if (!excluded.Excludes(entries[static_cast<std::size_t>(i)].Name())) wanted.push_back(i);
    }
  }
  return true;
}

namespace {

// What is said when the archive changed under the extraction: after which entry it stopped.
std::string Stopped(const std::string& path, const archive::CatalogueEntry& e) {
  return About(path, "extraction stopped after " + archive::DisplayText(e.Name()),
               "another program changed the archive");
}

// extract -O: the entries' bytes one after another on standard output, which carries nothing
// else; names and refusals go to standard error.
int ToStandardOutput(const std::string& path, const std::vector<archive::CatalogueEntry>& entries,
                     const files::FileState& state, files::File& archive, const std::vector<std::int32_t>& wanted,
                     bool verbose, Tally& tally) {
  // Standard output sent into the archive itself would read back what it writes, or cut the
  // archive where it is opened to be written.
  if (StandardOutputIs(state)) {
    Say(About(path, "cannot write to standard output", "it is the archive being read"));
    return kNothingDone;
  }
  BinaryStandardOutput();
  const std::int64_t archiveSize = archive.Size();
  std::vector<char> buffer(kBufferSize);
  for (std::int32_t index : wanted) {
    const archive::CatalogueEntry& e = entries[static_cast<std::size_t>(index)];
    const std::string shownName = TerminalText(archive::DisplayText(e.Name()));
    // Standard output is no folder: only the data's place in the archive can refuse the entry.
    if (const auto refusal = decisions::ExtractionRefusal(e, {}, {}, archiveSize)) {
      tally.Refuse(InLineForm(path, e, *refusal));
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
      tally.Refuse(NotExtractedLine(path, e, kEndOfData));
      continue;
    }
    ++tally.done;
    if (verbose) std::fprintf(stderr, "%s\n", shownName.c_str());
    if (files::StateOf(archive) != state) {
      tally.Refuse(Stopped(path, e));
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
  archive::NameScan scan;
  files::FileState state;
  const std::vector<archive::CatalogueEntry>* entries = nullptr;
  Tally tally;
  std::vector<std::int32_t> wanted;
  if (arguments.operands.empty() && !arguments.listedNone) {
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
      told += TerminalText(archive::DisplayText((*entries)[static_cast<std::size_t>(index)].Name())) + "\n";
    }
    std::fputs(told.c_str(), stdout);
    tally.done = static_cast<long>(wanted.size());
    return tally.Status();
  }
  decisions::OutputFolder folder;
  if (!arguments.toStandardOutput && !folder.Open(arguments.folder)) {
    // A folder that is not there is made, as unzip -d makes it; anything else in its place stays.
    std::string reason;
    if (!MakeFolders(arguments.folder, reason) || !folder.Open(arguments.folder)) {
      if (reason.empty()) reason = WhyNotOpened(arguments.folder, true);
      Say(About(path, "not extracted: cannot open the folder " + arguments.folder, reason));
      return kNothingDone;
    }
  }
  // One descriptor for the whole run: a file put in the archive's place meanwhile does not mix its
  // bytes into this extraction, and one changed in place is noticed after the entry it touched.
  files::File archive;
  switch (archive::OpenLoadedArchive(path, state, archive)) {
    case archive::OpenResult::Opened:
      break;
    case archive::OpenResult::CannotOpen:
      Say(About(path, "cannot open", WhyNotOpened(path, false)));
      return kNothingDone;
    case archive::OpenResult::Changed:
      Say(About(path, "cannot read", "another program changed it since its index was read"));
      return kNothingDone;
  }
  folder.Protect(state, path);
  if (arguments.toStandardOutput)
    return ToStandardOutput(path, *entries, state, archive, wanted, arguments.verbose, tally);
  // Each entry said as its run ends, in the order of wanted: the names written with -v on standard
  // output, the refusals on standard error.
  struct Told : decisions::ExtractionListener {
    const std::string* path = nullptr;
    const std::vector<archive::CatalogueEntry>* entries = nullptr;
    const std::vector<std::int32_t>* wanted = nullptr;
    Tally* tally = nullptr;
    bool verbose = false;
    bool Going(std::int64_t, std::string_view) override { return true; }
    void Written(std::size_t k) override {
      ++tally->done;
      if (verbose) {
        std::printf(
            "%s\n",
            TerminalText(archive::DisplayText((*entries)[static_cast<std::size_t>((*wanted)[k])].Name())).c_str());
      }
    }
    void Refused(std::size_t k, const std::string& why) override {
      const archive::CatalogueEntry& e = (*entries)[static_cast<std::size_t>((*wanted)[k])];
      // A change of the archive is said of the archive; anything else of the entry it befell.
      if (why == decisions::ExtractionStopped(e)) {
        tally->Refuse(Stopped(*path, e));
      } else if (why.rfind("not extracted: ", 0) == 0) {
        tally->Refuse(InLineForm(*path, e, why));
      } else {
        tally->Refuse(NotExtractedLine(*path, e, InCliWords(why)));
      }
    }
  } told;
  told.path = &path;
  told.entries = entries;
  told.wanted = &wanted;
  told.tally = &tally;
  told.verbose = arguments.verbose;
  decisions::ExtractionOptions options;
  options.flat = arguments.flat;
  options.overwrite = arguments.overwrite;
  options.overwriteHint = "; give --overwrite to replace it";
  options.strip = static_cast<std::size_t>(arguments.stripComponents);
  // -k and --skip-old-files, as tar's: whatever is there already stays, a file or anything else.
  if (arguments.keepOld) options.existing = decisions::ExtractionOptions::Existing::Keep;
  if (arguments.skipOld) options.existing = decisions::ExtractionOptions::Existing::Skip;
  options.somethingAt = SomethingAt;
  if (decisions::ExtractPlanned(*entries, wanted, archive, state, folder, options, told) ==
      decisions::ExtractionEnd::NotDurable) {
    tally.Refuse(decisions::kNotDurableMessage);
  }
  return tally.Status();
}

}  // namespace cli
