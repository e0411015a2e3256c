#include "archive/rewrite.h"

#include <algorithm>
#include <cstring>

#include "archive/archive_file.h"
#include "archive/format.h"
#include "platform/file_services.h"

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

void AppendRecord(std::vector<unsigned char>& buffer, const IndexEntry& record) {
  std::size_t at = buffer.size();
  buffer.resize(at + kRecordSize);
  EncodeIndexEntry(buffer.data() + at, record);
}

bool FlushRecords(std::vector<unsigned char>& buffer, platform::File& out, bool force) {
  if (buffer.empty() || (!force && buffer.size() < kRecordsPerWrite * kRecordSize)) return true;
  bool ok = out.Write(buffer.data(), buffer.size());
  buffer.clear();
  return ok;
}

std::string FileNameOf(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// An added entry's bytes straight from its file. A file that has grown or shrunk since its length
// was taken would no longer match the index already written, so it counts as unreadable.
platform::RangeCopy CopySource(const AddedEntry& a, platform::File& out) {
  platform::File in(a.sourcePath, platform::File::Mode::Read);
  if (!in.IsOpen() || in.Size() != a.length) return platform::RangeCopy::ReadFailed;
  std::int64_t copied = 0;
  return platform::CopyFileRange(in, 0, a.length, out, copied);
}

// A run of data at least this long goes through the system's copy; a shorter one, most often one
// small entry between two that are dropped, is cheaper read with its neighbours in one large read
// and written with them in one large write than copied by a system call of its own.
constexpr std::int64_t kLongRun = std::int64_t{1} << 20;
constexpr std::size_t kGatherSize = std::size_t{4} << 20;

enum class Gather { Appended, ReadShort, WriteFailed };

// Short runs on their way to out: a window of the archive read ahead, and the bytes waiting to be
// written.
class GatherBuffer {
 public:
  GatherBuffer() : window_(kGatherSize), waiting_(kGatherSize) {}

  // Adds length bytes of archive from offset; copied receives how many of them arrived. When the
  // window must move, readTo(at) says how far the runs still to come make reading worth it.
  template <class ReadTo>
  Gather Append(platform::File& archive, std::int64_t offset, std::int64_t length, const ReadTo& readTo,
                platform::File& out, std::int64_t& copied) {
    copied = 0;
    while (copied < length) {
      const std::int64_t at = offset + copied;
      if (at < windowStart_ || at >= windowStart_ + windowLength_) {
        const std::int64_t to = std::max(readTo(at), offset + length);
        const auto wanted = static_cast<std::size_t>(std::min<std::int64_t>(kGatherSize, to - at));
        windowStart_ = at;
        windowLength_ = 0;
        if (!archive.Seek(at)) return Gather::ReadShort;
        // Fewer bytes than asked means the file shrank since it was opened.
        windowLength_ = static_cast<std::int64_t>(archive.Read(window_.data(), wanted));
        if (windowLength_ == 0) return Gather::ReadShort;
      }
      if (used_ == waiting_.size() && !Flush(out)) return Gather::WriteFailed;
      const std::int64_t n = std::min({length - copied, windowStart_ + windowLength_ - at,
                                       static_cast<std::int64_t>(waiting_.size() - used_)});
      std::memcpy(waiting_.data() + used_, window_.data() + (at - windowStart_), static_cast<std::size_t>(n));
      used_ += static_cast<std::size_t>(n);
      copied += n;
    }
    return Gather::Appended;
  }
  bool Flush(platform::File& out) {
    if (used_ == 0) return true;
    bool ok = out.Write(waiting_.data(), used_);
    used_ = 0;
    return ok;
  }

 private:
  std::vector<char> window_;
  std::vector<char> waiting_;
  std::int64_t windowStart_ = 0;
  std::int64_t windowLength_ = 0;
  std::size_t used_ = 0;
};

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

CopyResult CopyEntryData(const Catalogue& catalogue, const std::string& archivePath,
                         const platform::FileState& loaded, const std::vector<std::int32_t>& indexes,
                         platform::File& out, std::int32_t& failedEntry) {
  failedEntry = -1;
  if (indexes.empty()) return CopyResult::Copied;
  platform::File archive;
  switch (OpenLoadedArchive(archivePath, loaded, archive)) {
    case OpenResult::Opened: break;
    case OpenResult::CannotOpen: return CopyResult::CannotOpen;
    case OpenResult::Changed: return CopyResult::Changed;
  }
  const std::int64_t archiveSize = std::max<std::int64_t>(archive.Size(), 0);
  GatherBuffer pending;
  auto entry = [&](std::size_t k) -> const CatalogueEntry& {
    return catalogue.entries[static_cast<std::size_t>(indexes[k])];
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
        if (!pending.Flush(out)) return CopyResult::WriteFailed;
        platform::RangeCopy result = platform::CopyFileRange(archive, start, end - start, out, copied);
        if (result == platform::RangeCopy::WriteFailed) return CopyResult::WriteFailed;
        whole = result == platform::RangeCopy::Copied;
      } else {
        // Reading on is worth it as far as the data of the next entries, in the order of the file,
        // lies within one window.
        auto readTo = [&](std::int64_t at) {
          std::int64_t to = end;
          for (std::size_t k = last; k < indexes.size(); ++k) {
            const CatalogueEntry& e = entry(k);
            if (e.dataLength == 0) continue;
            const std::int64_t eEnd = e.dataOffset + std::int64_t{e.dataLength};
            if (e.dataOffset < to || eEnd > at + static_cast<std::int64_t>(kGatherSize) || eEnd > archiveSize) break;
            to = eEnd;
          }
          return to;
        };
        switch (pending.Append(archive, start, end - start, readTo, out, copied)) {
          case Gather::Appended: break;
          case Gather::ReadShort: whole = false; break;
          case Gather::WriteFailed: return CopyResult::WriteFailed;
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
    }
    first = last;
  }
  return pending.Flush(out) ? CopyResult::Copied : CopyResult::WriteFailed;
}

ArchiveRewrite::ArchiveRewrite(const std::string& archivePath) : archivePath_(archivePath) {
  temp_ = platform::CreateTemporaryFile(tempName_, FileNameOf(archivePath));
}

ArchiveRewrite::~ArchiveRewrite() {
  temp_.Close();
  if (!keep_ && !tempName_.empty()) platform::RemoveFile(tempName_);
}

RewriteResult ArchiveRewrite::Write(const Catalogue& catalogue, const platform::FileState& loaded,
                                    const RewritePlan& plan, platform::FileLock* lock) {
  using Kind = RewriteResult::Kind;
  auto fail = [](Kind kind, std::int32_t entry = -1) { return RewriteResult{kind, entry, {}, -1}; };
  if (!temp_.IsOpen()) return fail(Kind::WriteFailed);

  // Offsets and lengths are signed 32-bit in the file: a new archive that would end past that
  // cannot be described by its own index, so it is refused before anything is written.
  const std::int64_t count = static_cast<std::int64_t>(plan.kept.size() + plan.added.size());
  std::int64_t end = PackedDataStart(count);
  for (std::int32_t i : plan.kept) end += std::max(catalogue.entries[static_cast<std::size_t>(i)].dataLength, 0);
  for (const AddedEntry& a : plan.added) end += a.length;
  if (count > kMaxArchiveOffset || end > kMaxArchiveOffset) return fail(Kind::TooLarge);

  platform::File& out = temp_;
  unsigned char start[kIndexStart];
  EncodeArchiveStart(start, static_cast<std::int32_t>(count));
  out.Write(start, sizeof start);

  std::vector<unsigned char> records;
  records.reserve(std::min<std::size_t>(static_cast<std::size_t>(count), kRecordsPerWrite) * kRecordSize);
  std::int64_t running = PackedDataStart(count);
  for (std::int32_t i : plan.kept) {
    IndexEntry record = catalogue.entries[static_cast<std::size_t>(i)].Record();
    record.dataOffset = static_cast<std::int32_t>(running);
    running += record.dataLength;
    AppendRecord(records, record);
    FlushRecords(records, out, false);
  }
  for (const AddedEntry& a : plan.added) {
    IndexEntry record{};
    record.dataOffset = static_cast<std::int32_t>(running);
    record.dataLength = a.length;
    MakeStoredName(a.storedName, record.name);
    running += a.length;
    AppendRecord(records, record);
    FlushRecords(records, out, false);
  }
  FlushRecords(records, out, true);
  if (out.failed()) return fail(Kind::WriteFailed);

  std::int32_t failedEntry = -1;
  switch (CopyEntryData(catalogue, archivePath_, loaded, plan.kept, out, failedEntry)) {
    case CopyResult::Copied: break;
    case CopyResult::CannotOpen: return fail(Kind::CannotOpen);
    case CopyResult::Unreadable: return fail(Kind::Unreadable, failedEntry);
    case CopyResult::WriteFailed: return fail(Kind::WriteFailed);
    case CopyResult::Changed: return fail(Kind::Changed);
  }
  for (std::size_t k = 0; k < plan.added.size(); ++k) {
    const AddedEntry& a = plan.added[k];
    if (a.data == nullptr && !a.sourcePath.empty()) {
      switch (CopySource(a, out)) {
        case platform::RangeCopy::Copied: continue;
        case platform::RangeCopy::WriteFailed: return fail(Kind::WriteFailed);
        default: return RewriteResult{Kind::Unreadable, -1, {}, static_cast<std::int32_t>(k)};
      }
    }
    if (a.length > 0 && !out.Write(a.data, static_cast<std::size_t>(a.length))) return fail(Kind::WriteFailed);
  }
  if (out.failed()) return fail(Kind::WriteFailed);

  // The new archive reaches the archive's path whole or not at all; the copy reads the temporary
  // file through the descriptor that wrote it, so nobody can put another file in its place.
  // Once the archive is replaced the temporary file's name goes at once: where the file itself
  // became the archive, that name is a second name of the archive.
  auto removeTemporary = [this] {
    temp_.Close();
    platform::RemoveFile(tempName_);
    tempName_.clear();
  };
  switch (platform::ReplaceContents(out, end, archivePath_, lock)) {
    case platform::ReplaceResult::Replaced: removeTemporary(); return fail(Kind::Replaced);
    case platform::ReplaceResult::Unchanged: return fail(Kind::NotReplaced);
    case platform::ReplaceResult::NotDurable: removeTemporary(); return fail(Kind::NotDurable);
    case platform::ReplaceResult::KeptSource:
      keep_ = true;
      return RewriteResult{Kind::KeptTemporary, -1, tempName_, -1};
  }
  return fail(Kind::NotReplaced);
}
