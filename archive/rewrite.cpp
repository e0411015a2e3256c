#include "archive/rewrite.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>

#include "archive/archive_file.h"
#include "archive/format.h"
#include "archive/rewrite_steps.h"
#include "files/file_services.h"

namespace archive {

namespace {

using rewrite_steps::CopyEntryData;
using rewrite_steps::CopySource;
using rewrite_steps::kLongRun;
using rewrite_steps::PendingWrites;
using rewrite_steps::Teller;
using rewrite_steps::WriteOut;

// Index records are encoded into a buffer and written this many at a time, so a large index costs
// a few writes and no allocation of its whole size.
constexpr std::size_t kRecordsPerWrite = 4096;

// The new index on its way to out: each record is encoded in place in the next free slot of the
// buffer, which is written whenever it is full.
class RecordWriter {
 public:
  RecordWriter(files::File& out, WriteOut& writeOut, std::size_t count)
      : out_(out),
        writeOut_(writeOut),
        capacity_(std::clamp<std::size_t>(count, 1, kRecordsPerWrite)),
        buffer_(std::make_unique_for_overwrite<unsigned char[]>(capacity_ * kRecordSize)) {}
  // The slot for the next record, kRecordSize bytes.
  unsigned char* Next() {
    if (used_ == capacity_) Flush();
    return buffer_.get() + kRecordSize * used_++;
  }
  void Flush() {
    if (used_ == 0) return;
    out_.Write(buffer_.get(), used_ * kRecordSize);
    writeOut_.Wrote(static_cast<std::int64_t>(used_ * kRecordSize));
    used_ = 0;
  }

 private:
  files::File& out_;
  WriteOut& writeOut_;
  std::size_t capacity_;
  std::unique_ptr<unsigned char[]> buffer_;
  std::size_t used_ = 0;
};

std::string FileNameOf(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::vector<std::int32_t> KeptEntries(const Catalogue& catalogue, const std::vector<bool>& dropped) {
  const auto count = static_cast<std::int32_t>(catalogue.entries.size());
  std::vector<std::int32_t> kept;
  kept.reserve(catalogue.entries.size());
  for (std::int32_t i = 0; i < count; ++i) {
    if (static_cast<std::size_t>(i) < dropped.size() && dropped[static_cast<std::size_t>(i)]) continue;
    kept.push_back(i);
  }
  return kept;
}

ArchiveRewrite::ArchiveRewrite(const std::string& archivePath) : archivePath_(archivePath) {
  temp_ = files::CreateTemporaryFile(tempName_, FileNameOf(archivePath));
}

ArchiveRewrite::~ArchiveRewrite() {
  temp_.Close();
  if (!tempName_.empty()) files::RemoveFile(tempName_);
}

namespace {

using Kind = RewriteResult::Kind;

// The results of a rewrite that ends with the archive as it was, each field set by its name. (Not
// by designated initialisers: GCC 12 warns of every field they leave to its default.)
// entry names the entry whose data could not be read.
RewriteResult Failed(Kind kind, std::int32_t entry = -1) {
  RewriteResult result;
  result.kind = kind;
  result.entry = entry;
  return result;
}
// added names the file, of plan.added, that could not be read.
RewriteResult SourceUnreadable(std::size_t added) {
  RewriteResult result;
  result.kind = Kind::Unreadable;
  result.added = static_cast<std::int32_t>(added);
  return result;
}
// The copy in place failed part-way and could not be undone: journal holds what the next load puts back.
RewriteResult Interrupted(std::string journal) {
  RewriteResult result;
  result.kind = Kind::Interrupted;
  result.journal = std::move(journal);
  return result;
}

// Where the new archive of count entries ends, packed. Offsets and lengths are signed 32-bit in the
// file: a new archive that would end past that cannot be described by its own index.
std::int64_t NewArchiveEnd(const Catalogue& catalogue, const RewritePlan& plan, std::int64_t count) {
  std::int64_t end = PackedDataStart(count);
  for (std::int32_t i : plan.kept) end += std::max(catalogue.entries[static_cast<std::size_t>(i)].dataLength, 0);
  for (const AddedEntry& a : plan.added) end += a.length;
  return end;
}

// One record of the new archive: an added entry (into plan.added) or a kept one (into plan.kept).
struct Piece {
  bool added;
  std::size_t at;
};

// The records in their order: the kept entries', with each added entry that plan.placed puts among
// them just before the kept one it names, then the other added ones. The data follow the records'
// order, so an archive written whole is packed: an entry replaced in its place has its new bytes
// where the old ones were, not after every other entry's.
std::vector<Piece> RecordOrder(const RewritePlan& plan, std::int64_t count) {
  std::vector<std::pair<std::size_t, std::size_t>> placed = plan.placed;
  for (auto& [k, p] : placed) p = std::min(p, plan.kept.size());
  std::stable_sort(placed.begin(), placed.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
  std::vector<bool> isPlaced(plan.added.size(), false);
  for (const auto& [k, p] : placed) isPlaced[k] = true;
  std::vector<Piece> order;
  order.reserve(static_cast<std::size_t>(count));
  auto nextPlaced = placed.begin();
  for (std::size_t p = 0; p <= plan.kept.size(); ++p) {
    for (; nextPlaced != placed.end() && nextPlaced->second == p; ++nextPlaced) {
      order.push_back({true, nextPlaced->first});
    }
    if (p < plan.kept.size()) order.push_back({false, p});
  }
  for (std::size_t k = 0; k < plan.added.size(); ++k) {
    if (!isPlaced[k]) order.push_back({true, k});
  }
  return order;
}

// The header and the index of the new archive of count entries, at out's position, each record's
// data placed after the ones before it in order.
void WriteIndex(const Catalogue& catalogue, const RewritePlan& plan, const std::vector<Piece>& order,
                std::int64_t count, files::File& out, WriteOut& writeOut) {
  unsigned char start[kIndexStart];
  EncodeArchiveStart(start, static_cast<std::int32_t>(count));
  out.Write(start, sizeof start);

  RecordWriter records(out, writeOut, static_cast<std::size_t>(count));
  std::int64_t running = PackedDataStart(count);
  for (const Piece& piece : order) {
    if (piece.added) {
      const AddedEntry& a = plan.added[piece.at];
      IndexEntry record{};
      record.dataOffset = static_cast<std::int32_t>(running);
      record.dataLength = a.length;
      MakeStoredName(a.storedName, record.name);
      EncodeIndexEntry(records.Next(), record);
      running += a.length;
    } else {
      const CatalogueEntry& e = catalogue.entries[static_cast<std::size_t>(plan.kept[piece.at])];
      e.Encode(records.Next(), static_cast<std::int32_t>(running));
      running += e.dataLength;
    }
  }
  records.Flush();
}

// Kept entries that follow one another in the order, copied from the archive as one list, so that
// their data that lie back to back are still copied as one range; done counts the data bytes
// written before them and grows by theirs. Nothing once all of them are copied.
std::optional<RewriteResult> CopyKeptStretch(const Catalogue& catalogue, const std::string& archivePath,
                                             const files::FileState& loaded, std::vector<std::int32_t>& stretch,
                                             files::File& out, WriteOut& writeOut, PendingWrites& pending,
                                             Teller& teller, std::int64_t& done) {
  if (stretch.empty()) return std::nullopt;
  if (!pending.Flush()) return Failed(Kind::WriteFailed);
  std::int32_t failedEntry = -1;
  const std::optional<CopyResult> copied =
      CopyEntryData(catalogue, archivePath, loaded, stretch, out, writeOut, failedEntry, teller, done);
  if (!copied) return Failed(Kind::NotReplaced);
  switch (*copied) {
    case CopyResult::Copied:
      break;
    case CopyResult::CannotOpen:
      return Failed(Kind::CannotOpen);
    case CopyResult::Unreadable:
      return Failed(Kind::Unreadable, failedEntry);
    case CopyResult::WriteFailed:
      return Failed(Kind::WriteFailed);
    case CopyResult::Changed:
      return Failed(Kind::Changed);
  }
  for (std::int32_t i : stretch) done += catalogue.entries[static_cast<std::size_t>(i)].dataLength;
  stretch.clear();
  return std::nullopt;
}

// One added entry's data, from memory or from its file (k into plan.added); done counts the data
// bytes written before it and grows by its own. Nothing once it is written.
std::optional<RewriteResult> WriteAddedEntry(const RewritePlan& plan, std::size_t k, files::File& out,
                                             WriteOut& writeOut, PendingWrites& pending, Teller& teller,
                                             std::int64_t& done) {
  const AddedEntry& a = plan.added[k];
  // Each file added is named as it begins: they are what the user chose, one by one.
  if (!teller.At(done, a.storedName, true)) return Failed(Kind::NotReplaced);
  if (a.data == nullptr && !a.sourcePath.empty()) {
    switch (CopySource(a, out, writeOut, pending, teller, done)) {
      case files::RangeCopy::Copied:
        if (teller.stopped()) return Failed(Kind::NotReplaced);
        done += a.length;
        return std::nullopt;
      case files::RangeCopy::WriteFailed:
        return Failed(Kind::WriteFailed);
      default:
        return SourceUnreadable(k);
    }
  }
  const auto length = static_cast<std::size_t>(a.length);
  if (a.length < kLongRun) {
    char* room = pending.Room(length);
    if (room == nullptr) return Failed(Kind::WriteFailed);
    if (length > 0) std::memcpy(room, a.data, length);
    pending.Took(length);
  } else if (!pending.Flush() || !out.Write(a.data, length)) {
    return Failed(Kind::WriteFailed);
  } else {
    writeOut.Wrote(a.length);
  }
  done += a.length;
  return std::nullopt;
}

// Every record's data after the index, in the records' order. Nothing once all of them are written.
std::optional<RewriteResult> WriteData(const Catalogue& catalogue, const std::string& archivePath,
                                       const files::FileState& loaded, const RewritePlan& plan,
                                       const std::vector<Piece>& order, files::File& out, WriteOut& writeOut,
                                       Teller& teller) {
  std::int64_t done = 0;
  PendingWrites pending(out, writeOut);
  std::vector<std::int32_t> stretch;
  for (const Piece& piece : order) {
    if (!piece.added) {
      stretch.push_back(plan.kept[piece.at]);
      continue;
    }
    if (auto failed =
            CopyKeptStretch(catalogue, archivePath, loaded, stretch, out, writeOut, pending, teller, done)) {
      return failed;
    }
    if (auto failed = WriteAddedEntry(plan, piece.at, out, writeOut, pending, teller, done)) return failed;
  }
  if (auto failed = CopyKeptStretch(catalogue, archivePath, loaded, stretch, out, writeOut, pending, teller, done)) {
    return failed;
  }
  if (!pending.Flush() || out.failed()) return Failed(Kind::WriteFailed);
  return std::nullopt;
}

}  // namespace

RewriteResult ArchiveRewrite::Write(const Catalogue& catalogue, const files::FileState& loaded,
                                    const RewritePlan& plan, files::FileLock* lock, const WorkProgress& progress,
                                    bool keepReplaced) {
  if (!temp_.IsOpen()) return Failed(Kind::WriteFailed);
  // Refused before anything is written.
  const std::int64_t count = static_cast<std::int64_t>(plan.kept.size() + plan.added.size());
  const std::int64_t end = NewArchiveEnd(catalogue, plan, count);
  if (count > kMaxArchiveOffset || end > kMaxArchiveOffset) return Failed(Kind::TooLarge);

  files::File& out = temp_;
  WriteOut writeOut(out);
  const std::int64_t dataStart = PackedDataStart(count);
  Teller teller(progress, dataStart, end);
  if (!teller.At(-dataStart, {}, true)) return Failed(Kind::NotReplaced);
  const std::vector<Piece> order = RecordOrder(plan, count);
  WriteIndex(catalogue, plan, order, count, out, writeOut);
  if (out.failed()) return Failed(Kind::WriteFailed);
  if (std::optional<RewriteResult> failed =
          WriteData(catalogue, archivePath_, loaded, plan, order, out, writeOut, teller)) {
    return *failed;
  }
  // The last moment a stop loses nothing: from here on the archive is being replaced.
  if (!teller.At(end - dataStart, {}, true)) return Failed(Kind::NotReplaced);
  return PutInPlace(end, lock, keepReplaced);
}

// The new archive reaches the archive's path whole or not at all; the copy reads the temporary
// file through the descriptor that wrote it, so nobody can put another file in its place.
RewriteResult ArchiveRewrite::PutInPlace(std::int64_t end, files::FileLock* lock, bool keepReplaced) {
  std::string journal;
  RewriteResult replaced;
  switch (files::ReplaceContents(temp_, end, archivePath_, lock, nullptr, &journal,
                                 keepReplaced ? &replaced.kept : nullptr)) {
    case files::ReplaceResult::Replaced:
      RemoveTemporary();
      return replaced;
    case files::ReplaceResult::Unchanged:
      return Failed(Kind::NotReplaced);
    case files::ReplaceResult::Busy:
      return Failed(Kind::Busy);
    case files::ReplaceResult::NotDurable:
      RemoveTemporary();
      replaced.kind = Kind::NotDurable;
      return replaced;
    case files::ReplaceResult::Interrupted:
      return Interrupted(journal);
  }
  return Failed(Kind::NotReplaced);
}

// Once the archive is replaced the temporary file's name goes at once: where the file itself
// became the archive, that name is a second name of the archive.
void ArchiveRewrite::RemoveTemporary() {
  temp_.Close();
  files::RemoveFile(tempName_);
  tempName_.clear();
}

}  // namespace archive
