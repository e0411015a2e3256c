#include "archive/rewrite.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <utility>

#include "archive/archive_file.h"
#include "archive/format.h"
#include "files/file_services.h"

namespace archive {

namespace {

// Index records are encoded into a buffer and written this many at a time, so a large index costs
// a few writes and no allocation of its whole size.
constexpr std::size_t kRecordsPerWrite = 4096;

// An empty entry reads as nothing wherever its offset points; any other must lie inside the file.
bool DataReadable(const CatalogueEntry& e, std::int64_t archiveSize) {
  if (e.dataLength == 0) return true;
  return e.dataOffset >= 0 && e.dataLength > 0 &&
         static_cast<std::int64_t>(e.dataOffset) + e.dataLength <= archiveSize;
}

// The new archive goes to the disk as it is written, a few MiB at a time, rather than all of it
// at the Sync that ends the rewrite: the disk writes while the rest is still being put together.
class WriteOut {
 public:
  explicit WriteOut(files::File& out) : out_(out) {}
  void Wrote(std::int64_t bytes) {
    waiting_ += bytes;
    if (waiting_ < files::kWriteOutPiece) return;
    out_.StartWriteOut();
    waiting_ = 0;
  }

 private:
  files::File& out_;
  std::int64_t waiting_ = 0;
};

// What a rewrite tells its progress callback: how many bytes are written, of all of them, and what
// they belong to, at most once per kTellPiece so that a rewrite of many small entries does not tell
// of each. Once the callback has asked to stop, it is not asked again.
class Teller {
 public:
  static constexpr std::int64_t kTellPiece = std::int64_t{1} << 20;
  Teller(const WorkProgress& progress, std::int64_t base, std::int64_t total)
      : progress_(progress), base_(base), total_(total) {}
  // done counts from base; false when the callback asked to stop. A first call, one with every byte
  // done, and one asked to be (always), are told whatever came just before.
  bool At(std::int64_t done, std::string_view name, bool always = false) {
    if (!progress_ || stopped_) return !stopped_;
    if (!always && toldOnce_ && base_ + done < total_ && done - told_ < kTellPiece) return true;
    toldOnce_ = true;
    told_ = done;
    stopped_ = !progress_(base_ + done, total_, name);
    return !stopped_;
  }
  bool stopped() const { return stopped_; }

 private:
  const WorkProgress& progress_;
  std::int64_t base_;
  std::int64_t total_;
  std::int64_t told_ = 0;
  bool toldOnce_ = false;
  bool stopped_ = false;
};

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

// length bytes of in from offset appended to out a piece at a time, told after each piece at done
// plus what has arrived; a tell that asks to stop ends the copy short of length.
files::RangeCopy CopyInPieces(files::File& in, std::int64_t offset, std::int64_t length, files::File& out,
                              WriteOut& writeOut, std::int64_t& copied,
                              const std::function<bool(std::int64_t arrived)>& tell) {
  copied = 0;
  while (copied < length) {
    const std::int64_t piece = std::min(length - copied, files::kWriteOutPiece);
    std::int64_t done = 0;
    const files::RangeCopy result = files::CopyOnward(in, offset + copied, piece, out, done);
    copied += done;
    writeOut.Wrote(done);
    if (result != files::RangeCopy::Copied) return result;
    if (!tell(copied)) break;
  }
  return files::RangeCopy::Copied;
}

// A run of data at least this long goes through the system's copy; a shorter one, most often one
// small entry between two that are dropped, is cheaper read with its neighbours in one large read
// and written with them in one large write than copied by a system call of its own. Buffers of
// 1 MiB stay in the processor's cache between the read, the gathering and the write; 4 MiB ones
// made deleting every other entry of 100,000 about 15% slower.
constexpr std::int64_t kLongRun = std::int64_t{1} << 20;
constexpr std::size_t kGatherSize = std::size_t{1} << 20;

enum class Gather { Appended, ReadShort, WriteFailed };

// Bytes on their way to out, written a buffer at a time: a rewrite of many short pieces, kept or
// added, makes one write for each kGatherSize of them instead of one for each piece.
class PendingWrites {
 public:
  PendingWrites(files::File& out, WriteOut& writeOut) : out_(out), writeOut_(writeOut) {}
  // Room for size bytes (at most kGatherSize) after those waiting, which are written first when
  // they leave too little; nothing when that write failed. The bytes count once Took is told them.
  char* Room(std::size_t size) {
    // The buffer is made when the first short piece comes: a rewrite of long runs only needs none.
    if (!buffer_) buffer_ = std::make_unique_for_overwrite<char[]>(kGatherSize);
    if (kGatherSize - used_ < size && !Flush()) return nullptr;
    return buffer_.get() + used_;
  }
  void Took(std::size_t size) { used_ += size; }
  // How many bytes fit after those waiting.
  std::size_t room() const { return kGatherSize - used_; }
  bool Flush() {
    if (used_ == 0) return true;
    bool ok = out_.Write(buffer_.get(), used_);
    writeOut_.Wrote(static_cast<std::int64_t>(used_));
    used_ = 0;
    return ok;
  }

 private:
  files::File& out_;
  WriteOut& writeOut_;
  std::unique_ptr<char[]> buffer_;
  std::size_t used_ = 0;
};

// Short runs of the archive on their way to out: a window of the archive read ahead, from which
// the runs are gathered into the bytes waiting to be written.
class GatherBuffer {
 public:
  GatherBuffer(files::File& archive, PendingWrites& pending) : archive_(archive), pending_(pending) {}

  // Adds length bytes of archive from offset; copied receives how many of them arrived. When the
  // window must move, readTo(at) says how far the runs still to come make reading worth it.
  template <class ReadTo>
  Gather Append(std::int64_t offset, std::int64_t length, const ReadTo& readTo, std::int64_t& copied) {
    copied = 0;
    if (!window_) window_ = std::make_unique_for_overwrite<char[]>(kGatherSize);
    while (copied < length) {
      const std::int64_t at = offset + copied;
      if (at < windowStart_ || at >= windowStart_ + windowLength_) {
        const std::int64_t to = std::max(readTo(at), offset + length);
        const auto wanted = static_cast<std::size_t>(std::min<std::int64_t>(kGatherSize, to - at));
        windowStart_ = at;
        windowLength_ = 0;
        // Fewer bytes than asked means the file shrank since it was opened.
        windowLength_ = static_cast<std::int64_t>(archive_.ReadAt(at, window_.get(), wanted));
        if (windowLength_ == 0) return Gather::ReadShort;
      }
      // Whatever room is left takes what it can; a full buffer is written first.
      char* room = pending_.Room(1);
      if (room == nullptr) return Gather::WriteFailed;
      const std::int64_t n =
          std::min({length - copied, windowStart_ + windowLength_ - at, static_cast<std::int64_t>(pending_.room())});
      std::memcpy(room, window_.get() + (at - windowStart_), static_cast<std::size_t>(n));
      pending_.Took(static_cast<std::size_t>(n));
      copied += n;
    }
    return Gather::Appended;
  }

 private:
  files::File& archive_;
  PendingWrites& pending_;
  std::unique_ptr<char[]> window_;
  std::int64_t windowStart_ = 0;
  std::int64_t windowLength_ = 0;
};

// An added entry's bytes from its file. A file that has grown or shrunk since its length was taken
// would no longer match the index already written, so it counts as unreadable. A short file is
// read straight into the bytes waiting to be written: an import of many small files then makes one
// read for each and a write for many, where a copy of its own for each cost several times as much.
files::RangeCopy CopySource(const AddedEntry& a, files::File& out, WriteOut& writeOut, PendingWrites& pending,
                            Teller& teller, std::int64_t done) {
  files::File opened;
  if (a.openSource == nullptr) opened = files::File(a.sourcePath, files::File::Mode::Read);
  files::File& in = a.openSource != nullptr ? *a.openSource : opened;
  // A file held open since its length was taken may have changed since: its size is asked again.
  const std::int64_t size = a.openSource != nullptr ? in.Size() : in.OpenedSize();
  if (!in.IsOpen() || size != a.length) return files::RangeCopy::ReadFailed;
  const auto length = static_cast<std::size_t>(a.length);
  if (a.length < kLongRun) {
    char* room = pending.Room(length);
    if (room == nullptr) return files::RangeCopy::WriteFailed;
    if (length > 0 && in.ReadAt(0, room, length) != length) return files::RangeCopy::ReadFailed;
    pending.Took(length);
    return files::RangeCopy::Copied;
  }
  if (!pending.Flush()) return files::RangeCopy::WriteFailed;
  std::int64_t copied = 0;
  return CopyInPieces(in, 0, a.length, out, writeOut, copied,
                      [&](std::int64_t arrived) { return teller.At(done + arrived, a.storedName); });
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

namespace {

// Nothing when the teller's callback asked to stop.
std::optional<CopyResult> CopyEntryData(const Catalogue& catalogue, const std::string& archivePath,
                                        const files::FileState& loaded, const std::vector<std::int32_t>& indexes,
                                        files::File& out, WriteOut& writeOut, std::int32_t& failedEntry,
                                        Teller& teller, std::int64_t base = 0) {
  failedEntry = -1;
  if (indexes.empty()) return CopyResult::Copied;
  files::File archive;
  switch (OpenLoadedArchive(archivePath, loaded, archive)) {
    case OpenResult::Opened:
      break;
    case OpenResult::CannotOpen:
      return CopyResult::CannotOpen;
    case OpenResult::Changed:
      return CopyResult::Changed;
  }
  const std::int64_t archiveSize = std::max<std::int64_t>(archive.Size(), 0);
  PendingWrites pending(out, writeOut);
  GatherBuffer gathered(archive, pending);
  auto entry = [&](std::size_t k) -> const CatalogueEntry& {
    return catalogue.entries[static_cast<std::size_t>(indexes[k])];
  };
  // The data appended so far (counted from base, what the new archive held before), and the entry a
  // byte at offset `at` of a run from first belongs to.
  std::int64_t appended = base;
  auto nameAt = [&](std::size_t first, std::size_t last, std::int64_t at) {
    std::size_t k = first;
    while (k + 1 < last &&
           (entry(k).dataLength == 0 || entry(k).dataOffset + std::int64_t{entry(k).dataLength} <= at))
      ++k;
    return entry(k).Name();
  };

  for (std::size_t first = 0; first < indexes.size();) {
    const CatalogueEntry& head = entry(first);
    if (!DataReadable(head, archiveSize)) {
      failedEntry = indexes[first];
      return CopyResult::Unreadable;
    }
    // A packed archive keeps the data of consecutive entries back to back: such a run is one copy.
    std::int64_t start = head.dataLength == 0 ? 0 : head.dataOffset;
    std::int64_t end = start + head.dataLength;
    std::size_t last = first + 1;
    for (; last < indexes.size(); ++last) {
      const CatalogueEntry& e = entry(last);
      if (e.dataLength == 0) continue;
      if (!DataReadable(e, archiveSize)) break;
      if (end == start) {
        // Only empty entries so far: the run may begin wherever this one does.
        start = e.dataOffset;
        end = start;
      }
      if (e.dataOffset != end) break;
      end += e.dataLength;
    }
    if (end > start) {
      std::int64_t copied = 0;
      bool whole = true;
      if (end - start >= kLongRun) {
        if (!pending.Flush()) return CopyResult::WriteFailed;
        files::RangeCopy result =
            CopyInPieces(archive, start, end - start, out, writeOut, copied, [&](std::int64_t arrived) {
              return teller.At(appended + arrived, nameAt(first, last, start + arrived));
            });
        if (teller.stopped()) return std::nullopt;
        if (result == files::RangeCopy::WriteFailed) return CopyResult::WriteFailed;
        whole = result == files::RangeCopy::Copied;
      } else {
        // Reading on is worth it as far as the data of the next entries, in the order of the file,
        // lies within one window.
        auto readTo = [&](std::int64_t at) {
          return ReadAheadOver(catalogue.entries, indexes, last, at, end, static_cast<std::int64_t>(kGatherSize),
                               std::numeric_limits<std::int64_t>::max(), archiveSize)
              .end;
        };
        switch (gathered.Append(start, end - start, readTo, copied)) {
          case Gather::Appended:
            break;
          case Gather::ReadShort:
            whole = false;
            break;
          case Gather::WriteFailed:
            return CopyResult::WriteFailed;
        }
      }
      if (!whole) {
        // The file changed under us, or the disk failed: name the entry whose bytes are missing.
        std::int64_t missing = start + copied;
        std::size_t at = first;
        auto before = [&](const CatalogueEntry& e) {
          return e.dataLength == 0 || e.dataOffset + std::int64_t{e.dataLength} <= missing;
        };
        while (at + 1 < last && before(entry(at))) ++at;
        failedEntry = indexes[at];
        return CopyResult::Unreadable;
      }
      appended += end - start;
      if (!teller.At(appended, entry(last - 1).Name())) return std::nullopt;
    }
    first = last;
  }
  return pending.Flush() ? CopyResult::Copied : CopyResult::WriteFailed;
}

}  // namespace

CopyResult CopyEntryData(const Catalogue& catalogue, const std::string& archivePath, const files::FileState& loaded,
                         const std::vector<std::int32_t>& indexes, files::File& out, std::int32_t& failedEntry) {
  WriteOut writeOut(out);
  const WorkProgress none;
  Teller teller(none, 0, 0);
  return *CopyEntryData(catalogue, archivePath, loaded, indexes, out, writeOut, failedEntry, teller);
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
