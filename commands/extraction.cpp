#include "commands/extraction.h"

#include <algorithm>

#include "archive/archive_file.h"
#include "archive/display_text.h"
#include "archive/names.h"
#include "commands/messages.h"
#include "files/file_services.h"

namespace commands {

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

std::string JoinedPath(const std::string& folder, const std::vector<std::string>& components) {
  std::string path = folder;
  for (const std::string& c : components) path = platform::JoinPath(path, c);
  return path;
}

std::optional<std::string> ExtractionRefusal(const CatalogueEntry& e, const std::vector<std::string>& components,
                                             const std::string& folder, std::int64_t archiveSize) {
  for (const std::string& c : components) {
    if (IsUnsafeFileName(c)) {
      // Where only Windows refuses the name, its reason goes with the words.
      const std::string problem = WindowsNameProblem(c);
      return "not extracted: " + DisplayText(e.Name()) + " cannot be a file inside " + folder +
             (problem.empty() ? "" : ": " + problem);
    }
  }
  if (e.dataLength < 0 ||
      (e.dataLength > 0 && (e.dataOffset < 0 || std::int64_t{e.dataOffset} + e.dataLength > archiveSize))) {
    return NotExtracted(e, "End of file error");
  }
  return std::nullopt;
}

std::string NotExtracted(const CatalogueEntry& e, const std::string& why) {
  return "not extracted: " + DisplayText(e.Name()) + ": " + why;
}

std::string ExtractionStopped(const CatalogueEntry& e) {
  return std::string(kChangedMessage) + " The extraction stopped after " + DisplayText(e.Name()) + ".";
}

namespace {

// Entries up to this size come out of one read with their neighbours; larger ones are left to the
// system's copy, which needs no memory for them.
constexpr std::size_t kWindowSize = std::size_t{4} << 20;
// Bytes between two entries that are read over rather than read around: a read saved is worth
// more than copying this much for nothing.
constexpr std::int64_t kMostSkipped = 16 << 10;

std::int64_t EndOf(const CatalogueEntry& e) { return std::int64_t{e.dataOffset} + e.dataLength; }

}  // namespace

ArchiveReader::ArchiveReader(platform::File& archive, const platform::FileState& loaded,
                             const std::vector<CatalogueEntry>& entries, const std::vector<std::int32_t>& order)
    : archive_(archive), loaded_(loaded), entries_(entries), order_(order) {}

void ArchiveReader::Fill(std::size_t k) {
  const CatalogueEntry& first = entries_[static_cast<std::size_t>(order_[k])];
  const std::int64_t start = first.dataOffset;
  // The entries planned next are taken in while each lies a little after the one before, all
  // inside the file as loaded and the window; the first that does not ends the read.
  const ReadAheadRun ahead = ReadAheadOver(entries_, order_, k + 1, start, EndOf(first),
                                        static_cast<std::int64_t>(kWindowSize), kMostSkipped, loaded_.size);
  const std::int64_t end = ahead.end;
  runEnd_ = ahead.next;
  readSinceLook_ = true;
  windowStart_ = start;
  windowLength_ = archive_.ReadAt(start, window_.get(), static_cast<std::size_t>(end - start));
}

bool ArchiveReader::InWindow(const CatalogueEntry& e) const {
  return e.dataOffset >= windowStart_ && EndOf(e) <= windowStart_ + static_cast<std::int64_t>(windowLength_);
}

bool ArchiveReader::Windowed(const CatalogueEntry& e) {
  if (static_cast<std::size_t>(e.dataLength) > kWindowSize) return false;
  if (!window_ && !noWindow_) {
    window_.reset(new (std::nothrow) char[kWindowSize]);
    noWindow_ = !window_;
  }
  return !noWindow_;
}

std::size_t ArchiveReader::ReadAhead(std::size_t k) {
  const CatalogueEntry& e = entries_[static_cast<std::size_t>(order_[k])];
  if (e.dataLength <= 0 || e.dataOffset < 0 || EndOf(e) > loaded_.size || !Windowed(e)) return k + 1;
  if (InWindow(e)) return std::max(k + 1, runEnd_);
  Fill(k);
  return runEnd_;
}

ArchiveReader::Copy ArchiveReader::CopyEntry(std::size_t k, platform::File& out) {
  const CatalogueEntry& e = entries_[static_cast<std::size_t>(order_[k])];
  if (e.dataLength < 0 || e.dataOffset < 0) return Copy::ReadFailed;
  if (e.dataLength == 0) return Copy::Done;
  const auto length = static_cast<std::size_t>(e.dataLength);
  if (!Windowed(e)) {
    readSinceLook_ = true;
    std::int64_t copied = 0;
    switch (platform::CopyFileRange(archive_, e.dataOffset, e.dataLength, out, copied)) {
      case platform::RangeCopy::Copied: return Copy::Done;
      case platform::RangeCopy::WriteFailed: return Copy::WriteFailed;
      default: return Copy::ReadFailed;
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
  return platform::StateOf(archive_) == loaded_;
}

void ArchiveReader::Forget() {
  windowLength_ = 0;
  readSinceLook_ = false;
}

std::optional<std::string> ExtractEntryInto(const CatalogueEntry& e, std::size_t k, OutputFolder& out,
                                            ArchiveReader& reader, std::int64_t archiveSize) {
  const std::vector<std::string> components = DiskComponents(e, false);
  if (auto refusal = ExtractionRefusal(e, components, out.path(), archiveSize)) return refusal;
  const std::string shownPath = JoinedPath(out.path(), components);
  std::string failure;
  const int directory = out.Directory(components, components.size() - 1, failure);
  if (directory < 0) return NotExtracted(e, failure);
  platform::OutputFile file = out.CreateFile(directory, components.back(), shownPath);
  if (!file.IsOpen()) return "Can't create " + shownPath;
  const ArchiveReader::Copy result = reader.CopyEntry(k, file.file());
  // The file takes its name only with every byte of the entry in it.
  const bool written = result == ArchiveReader::Copy::Done && file.Commit();
  file.Abandon();
  if (result == ArchiveReader::Copy::ReadFailed) return NotExtracted(e, "End of file error");
  if (!written) return "Error writing to " + shownPath;
  return std::nullopt;
}

}  // namespace commands
