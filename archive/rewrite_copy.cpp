#include "archive/rewrite.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <optional>

#include "archive/archive_file.h"
#include "archive/format.h"
#include "archive/rewrite_steps.h"
#include "files/file_services.h"

namespace archive {

namespace rewrite_steps {

namespace {

// An empty entry reads as nothing wherever its offset points; any other must lie inside the file.
bool DataReadable(const CatalogueEntry& e, std::int64_t archiveSize) {
  if (e.dataLength == 0) return true;
  return e.dataOffset >= 0 && e.dataLength > 0 &&
         static_cast<std::int64_t>(e.dataOffset) + e.dataLength <= archiveSize;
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

enum class Gather { Appended, ReadShort, WriteFailed };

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

}  // namespace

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

std::optional<CopyResult> CopyEntryData(const Catalogue& catalogue, const std::string& archivePath,
                                        const files::FileState& loaded, const std::vector<std::int32_t>& indexes,
                                        files::File& out, WriteOut& writeOut, std::int32_t& failedEntry,
                                        Teller& teller, std::int64_t base) {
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

}  // namespace rewrite_steps

CopyResult CopyEntryData(const Catalogue& catalogue, const std::string& archivePath, const files::FileState& loaded,
                         const std::vector<std::int32_t>& indexes, files::File& out, std::int32_t& failedEntry) {
  rewrite_steps::WriteOut writeOut(out);
  const WorkProgress none;
  rewrite_steps::Teller teller(none, 0, 0);
  return *rewrite_steps::CopyEntryData(catalogue, archivePath, loaded, indexes, out, writeOut, failedEntry, teller);
}

}  // namespace archive
