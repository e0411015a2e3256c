#include "decisions/extraction_plan.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "archive/archive_file.h"
#include "archive/display_text.h"
#include "archive/names.h"
#include "decisions/messages.h"
#include "files/file_services.h"

namespace decisions {

std::vector<std::string> DiskComponents(const archive::CatalogueEntry& e, bool flat) {
  std::vector<std::string> components;
  if (flat) {
    components.push_back(archive::DisplayText(e.FileName()));
    return components;
  }
  const std::string_view name = e.Name();
  std::size_t from = 0;
  for (;;) {
    const std::size_t slash = name.find('\\', from);
    components.push_back(
        archive::DisplayText(name.substr(from, slash == std::string_view::npos ? slash : slash - from)));
    if (slash == std::string_view::npos) break;
    from = slash + 1;
  }
  return components;
}

std::string JoinedPath(const std::string& folder, const std::vector<std::string>& components) {
  std::string path = folder;
  for (const std::string& c : components) path = files::JoinPath(path, c);
  return path;
}

std::optional<std::string> ExtractionRefusal(const archive::CatalogueEntry& e,
                                             const std::vector<std::string>& components, const std::string& folder,
                                             std::int64_t archiveSize) {
  // What check calls a name that leaves its folder is refused on every system alike, a drive
  // prefix (C:\x, C:x) included, which a Linux folder would otherwise keep as a name.
  const bool leaves = !components.empty() && archive::StoredNameLeavesFolder(e.Name());
  for (const std::string& c : components) {
    if (leaves || archive::IsUnsafeFileName(c)) {
      // Where only Windows refuses the name, its reason goes with the words.
      const std::string problem = archive::IsUnsafeFileName(c) ? archive::WindowsStoredNameProblem(e.Name())
                                                               : std::string();
      return "not extracted: " + archive::DisplayText(e.Name()) + " cannot be a file inside " + folder +
             (problem.empty() ? "" : ": " + problem);
    }
  }
  if (e.dataLength < 0 ||
      (e.dataLength > 0 && (e.dataOffset < 0 || std::int64_t{e.dataOffset} + e.dataLength > archiveSize))) {
    return NotExtracted(e, "End of file error");
  }
  return std::nullopt;
}

std::string NotExtracted(const archive::CatalogueEntry& e, const std::string& why) {
  return "not extracted: " + archive::DisplayText(e.Name()) + ": " + why;
}

std::string TheArchiveItself(const std::string& shownPath, bool oneLine) {
  return "Can't create " + shownPath +
         (oneLine ? ": that is the archive being read" : "\nThat is the archive being read.");
}

std::string ExtractionStopped(const archive::CatalogueEntry& e) {
  return std::string(kChangedMessage) + " The extraction stopped after " + archive::DisplayText(e.Name()) + ".";
}

namespace {

// Entries up to this size come out of one read with their neighbours; larger ones are left to the
// system's copy, which needs no memory for them.
constexpr std::size_t kWindowSize = std::size_t{4} << 20;
// Bytes between two entries that are read over rather than read around: a read saved is worth
// more than copying this much for nothing.
constexpr std::int64_t kMostSkipped = 16 << 10;

std::int64_t EndOf(const archive::CatalogueEntry& e) { return std::int64_t{e.dataOffset} + e.dataLength; }

}  // namespace

ArchiveReader::ArchiveReader(files::File& archive, const files::FileState& loaded,
                             const std::vector<archive::CatalogueEntry>& entries,
                             const std::vector<std::int32_t>& order)
    : archive_(archive), loaded_(loaded), entries_(entries), order_(order) {}

void ArchiveReader::Fill(std::size_t k) {
  const archive::CatalogueEntry& first = entries_[static_cast<std::size_t>(order_[k])];
  const std::int64_t start = first.dataOffset;
  // The entries planned next are taken in while each lies a little after the one before, all
  // inside the file as loaded and the window; the first that does not ends the read.
  const archive::ReadAheadRun ahead = archive::ReadAheadOver(entries_, order_, k + 1, start, EndOf(first),
                                                             static_cast<std::int64_t>(kWindowSize), kMostSkipped,
                                                             loaded_.size);
  const std::int64_t end = ahead.end;
  runEnd_ = ahead.next;
  readSinceLook_ = true;
  windowStart_ = start;
  windowLength_ = archive_.ReadAt(start, window_.get(), static_cast<std::size_t>(end - start));
}

bool ArchiveReader::InWindow(const archive::CatalogueEntry& e) const {
  return e.dataOffset >= windowStart_ && EndOf(e) <= windowStart_ + static_cast<std::int64_t>(windowLength_);
}

bool ArchiveReader::Windowed(const archive::CatalogueEntry& e) {
  if (static_cast<std::size_t>(e.dataLength) > kWindowSize) return false;
  if (!window_ && !noWindow_) {
    window_.reset(new (std::nothrow) char[kWindowSize]);
    noWindow_ = !window_;
  }
  return !noWindow_;
}

std::size_t ArchiveReader::ReadAhead(std::size_t k) {
  const archive::CatalogueEntry& e = entries_[static_cast<std::size_t>(order_[k])];
  if (e.dataLength <= 0 || e.dataOffset < 0 || EndOf(e) > loaded_.size || !Windowed(e)) return k + 1;
  if (InWindow(e)) return std::max(k + 1, runEnd_);
  Fill(k);
  return runEnd_;
}

ArchiveReader::Copy ArchiveReader::CopyEntry(std::size_t k, files::File& out) {
  const archive::CatalogueEntry& e = entries_[static_cast<std::size_t>(order_[k])];
  if (e.dataLength < 0 || e.dataOffset < 0) return Copy::ReadFailed;
  if (e.dataLength == 0) return Copy::Done;
  const auto length = static_cast<std::size_t>(e.dataLength);
  if (!Windowed(e)) {
    readSinceLook_ = true;
    std::int64_t copied = 0;
    switch (files::CopyFileRange(archive_, e.dataOffset, e.dataLength, out, copied)) {
      case files::RangeCopy::Copied:
        return Copy::Done;
      case files::RangeCopy::WriteFailed:
        return Copy::WriteFailed;
      default:
        return Copy::ReadFailed;
    }
  }
  if (!InWindow(e)) {
    Fill(k);
    // A read that came short leaves what it got for the entries inside it, and this one unread.
    if (!InWindow(e)) return Copy::ReadFailed;
  }
  return out.Write(window_.get() + (e.dataOffset - windowStart_), length) ? Copy::Done : Copy::WriteFailed;
}

bool ArchiveReader::StillLoaded(bool always) {
  if (!readSinceLook_ && !always) return true;
  readSinceLook_ = false;
  return files::StateOf(archive_) == loaded_;
}

void ArchiveReader::Forget() {
  windowLength_ = 0;
  readSinceLook_ = false;
}

const char kNotDurableMessage[] =
    "The files were written, but the system could not confirm that they are on the disk.";

namespace {

// Where an entry's file goes, as this system tells file names apart, each component followed by
// '/': two entries whose keys are equal would write one file, and a key that begins another is a
// folder of it.
// count components of them (all by default): the key of their folder with fewer.
std::string CollisionKey(const std::vector<std::string>& components, std::size_t count = std::size_t(-1)) {
  count = std::min(count, components.size());
  std::string key;
  std::size_t size = 0;
  for (std::size_t i = 0; i < count; ++i) size += components[i].size() + 1;
  key.reserve(size);
  for (std::size_t i = 0; i < count; ++i) {
    key += components[i];
    key += '/';
  }
#ifdef _WIN32
  for (char& ch : key) ch = static_cast<char>(text::FoldByte(static_cast<unsigned char>(ch)));
#endif
  return key;
}

#ifdef _WIN32
constexpr char kSeparator = '\\';
#else
constexpr char kSeparator = '/';
#endif

// What the entries of a run have made, or will have made once each is written: the files, by
// their keys, with the entry that has each; the folders, by their keys. A file and a folder never
// share a key.
struct Claims {
  std::unordered_map<std::string, std::size_t> files;
  std::unordered_set<std::string> folders;
};

// Why the k-th entry of the plan cannot have its file given what the entries before it claimed;
// otherwise its file and folders are claimed for it.
std::optional<std::string> Claim(const std::vector<archive::CatalogueEntry>& entries,
                                 const std::vector<std::int32_t>& wanted, std::size_t k,
                                 const std::vector<std::string>& components, const std::string& folder,
                                 const ExtractionOptions& options, Claims& claims) {
  const archive::CatalogueEntry& e = entries[static_cast<std::size_t>(wanted[k])];
  const std::string key = CollisionKey(components);
  // The folders on the way, longest first: once one is known as a folder, so is every one above it.
  std::vector<std::size_t> ends;  // the end of each folder's key in key
  for (std::size_t at = key.size() - 1; at-- > 0;) {
    if (key[at] == '/') ends.push_back(at + 1);
  }
  std::size_t missing = 0;  // how many of ends, from the longest, are not claimed as folders
  for (; missing < ends.size(); ++missing) {
    const std::string prefix = key.substr(0, ends[missing]);
    if (claims.folders.count(prefix) > 0) break;
    if (claims.files.count(prefix) > 0) {
      std::string shown;
      for (std::size_t i = 0; i < ends.size() - missing; ++i) {
        if (i > 0) shown += kSeparator;
        shown += components[i];
      }
      return NotExtracted(e,
                          "Can't create folder " + folder + kSeparator + shown + ": something else is in its place");
    }
  }
  if (claims.folders.count(key) > 0) {
    return "Can't create " + JoinedPath(folder, components) + ": something else is in its place";
  }
  const auto earlier = claims.files.find(key);
  if (earlier != claims.files.end() && !options.overwrite) {
    return "not extracted: " + archive::DisplayText(e.Name()) + ": " + JoinedPath(folder, components) +
           " already holds " +
           archive::DisplayText(entries[static_cast<std::size_t>(wanted[earlier->second])].Name()) +
           options.overwriteHint;
  }
  for (std::size_t i = 0; i < missing; ++i) claims.folders.insert(key.substr(0, ends[i]));
  claims.files.insert_or_assign(key, k);
  return std::nullopt;
}

}  // namespace

std::vector<std::string> DiskComponents(const archive::CatalogueEntry& e, const ExtractionOptions& options) {
  if (options.strip == 0) return DiskComponents(e, options.flat);
  std::vector<std::string> components = DiskComponents(e, false);
  if (components.size() <= options.strip) return {};
  components.erase(components.begin(), components.begin() + static_cast<std::ptrdiff_t>(options.strip));
  if (options.flat) components.erase(components.begin(), components.end() - 1);
  return components;
}

ExtractionEnd ExtractPlanned(const std::vector<archive::CatalogueEntry>& entries,
                             const std::vector<std::int32_t>& wanted, files::File& archive,
                             const files::FileState& loaded, OutputFolder& folder, const ExtractionOptions& options,
                             ExtractionListener& listener) {
  const std::int64_t archiveSize = archive.Size();
  ArchiveReader reader(archive, loaded, entries, wanted);
  Claims claims;
  claims.files.reserve(wanted.size());
  bool flushOwed = false;
  std::int64_t done = 0;

  // What became of one entry, said once every entry before it has been said.
  struct Outcome {
    std::optional<std::string> refusal;  // nothing when the file was written
    bool copied = false;                 // its bytes were read for a file
    bool passedOver = false;             // no file of its own, as asked: nothing to say of it
  };
  // The k-th entry into its file, which its claim allows.
  auto extractOne = [&](std::size_t k, const std::vector<std::string>& components) {
    Outcome outcome;
    const archive::CatalogueEntry& e = entries[static_cast<std::size_t>(wanted[k])];
    const std::string shownPath = JoinedPath(folder.path(), components);
    std::string failure;
    const int directory = folder.Directory(components, components.size() - 1, failure);
    if (directory < 0) {
      outcome.refusal = NotExtracted(e, failure);
      return outcome;
    }
    if (folder.IsTheArchive(directory, components.back(), shownPath)) {
      outcome.refusal = TheArchiveItself(shownPath, true);
      return outcome;
    }
    // Whatever is there already stays, a file or anything else.
    if (options.existing != ExtractionOptions::Existing::Replace && options.somethingAt != nullptr &&
        options.somethingAt(shownPath)) {
      if (options.existing == ExtractionOptions::Existing::Skip) {
        outcome.passedOver = true;
      } else {
        outcome.refusal = NotExtracted(e, shownPath + " is there already, and is kept");
      }
      return outcome;
    }
    OutputFolder::ClearError();
    files::OutputFile out = folder.CreateFile(directory, components.back(), shownPath);
    if (!out.IsOpen()) {
      const std::string reason = folder.CreateFailure(directory, components.back(), shownPath);
      outcome.refusal = "Can't create " + shownPath + (reason.empty() ? "" : ": " + reason);
      return outcome;
    }
    OutputFolder::ClearError();
    outcome.copied = true;
    const ArchiveReader::Copy copy = reader.CopyEntry(k, out.file());
    // The file takes the name only with every byte of the entry in it; otherwise it goes, and a file
    // that had the name keeps it as it was.
    bool replaced = false;
    const bool committed = copy == ArchiveReader::Copy::Done && out.CommitUnflushed(replaced);
    const std::string reason = OutputFolder::LastError();
    out.Abandon();
    if (committed && replaced) flushOwed = true;
    if (copy == ArchiveReader::Copy::ReadFailed) {
      outcome.refusal = NotExtracted(e, "End of file error");
    } else if (!committed) {
      outcome.refusal = "Error writing to " + shownPath + (reason.empty() ? "" : ": " + reason);
    }
    return outcome;
  };

  // The entries go a run at a time: those whose bytes one read of the archive brings in. What each
  // may become is decided first, in the plan's order; the files are then made folder by folder,
  // since an archive that mixes its directories would otherwise send the file system from folder to
  // folder at every file, which costs it a fifth more. What each entry comes to is said in the
  // plan's order all the same, at the end of its run, and the archive is looked at then: a change
  // stops the extraction after the run's last entry that was read, with nothing said of the
  // entries after it.
  std::vector<std::vector<std::string>> components;
  std::vector<std::size_t> order;
  std::vector<Outcome> outcomes;
  std::unordered_map<std::string, std::size_t> groups;  // a folder's key -> its place in the run
  std::vector<std::size_t> groupOf;                     // each entry's folder's place
  ExtractionEnd end = ExtractionEnd::Done;
  for (std::size_t from = 0; from < wanted.size();) {
    std::size_t to = std::max(from + 1, reader.ReadAhead(from));
    components.clear();
    order.clear();
    outcomes.clear();
    groups.clear();
    groupOf.clear();
    bool cancelled = false;
    for (std::size_t k = from; k < to; ++k) {
      const archive::CatalogueEntry& e = entries[static_cast<std::size_t>(wanted[k])];
      // A stop between two entries: those before it are still made and said.
      if (!listener.Going(done, e.Name())) {
        cancelled = true;
        to = k;
        break;
      }
      components.push_back(DiskComponents(e, options));
      outcomes.emplace_back();
      Outcome& outcome = outcomes.back();
      if (components.back().empty()) {
        outcome.passedOver = true;
        groupOf.push_back(0);
        done += std::max(e.dataLength, 0);
        continue;
      }
      outcome.refusal = ExtractionRefusal(e, components.back(), folder.path(), archiveSize);
      if (!outcome.refusal) {
        outcome.refusal = Claim(entries, wanted, k, components.back(), folder.path(), options, claims);
      }
      if (!outcome.refusal) {
        order.push_back(k - from);
        // The folder's place among the run's folders, as the plan first names each: a folder is
        // made by the first entry of the plan in it, and spelled as that entry spells it.
        std::string parent = CollisionKey(components.back(), components.back().size() - 1);
        groupOf.push_back(groups.try_emplace(std::move(parent), groups.size()).first->second);
      } else {
        groupOf.push_back(0);
      }
      done += std::max(e.dataLength, 0);
    }
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return groupOf[a] < groupOf[b]; });
    for (std::size_t i : order) outcomes[i] = extractOne(from + i, components[i]);
    std::size_t lastCopied = outcomes.size();
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
      if (outcomes[i].copied) lastCopied = i;
    }
    // A change after the last read reached no file, but the archive is no longer what was
    // extracted: it is said after the last entry as after any other.
    const bool stopped = lastCopied < outcomes.size() && !reader.StillLoaded(to == wanted.size() || cancelled);
    const std::size_t said = stopped ? lastCopied + 1 : outcomes.size();
    for (std::size_t i = 0; i < said; ++i) {
      if (outcomes[i].passedOver) continue;
      if (outcomes[i].refusal) {
        listener.Refused(from + i, *outcomes[i].refusal);
      } else {
        listener.Written(from + i);
      }
    }
    if (stopped) {
      listener.Refused(from + lastCopied,
                       ExtractionStopped(entries[static_cast<std::size_t>(wanted[from + lastCopied])]));
      end = ExtractionEnd::Changed;
      break;
    }
    if (cancelled) {
      end = ExtractionEnd::Cancelled;
      break;
    }
    from = to;
  }
  if (flushOwed && !folder.FlushAll() && end == ExtractionEnd::Done) end = ExtractionEnd::NotDurable;
  return end;
}

}  // namespace decisions
