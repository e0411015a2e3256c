#include "operations/rewrite.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/shell.h"
#include "archive/catalogue.h"
#include "archive/format.h"
#include "operations/archive_access.h"
#include "platform/replace.h"
#include "platform/runtime.h"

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

void ShowUnreadable(HWND window, const CatalogueEntry& e) {
  char text[256];
  std::snprintf(text, sizeof text, "Unable to read from original gob file\npos=%d, len=%d",
                static_cast<int>(e.dataOffset), static_cast<int>(e.dataLength));
  ShowError(window, text);
}

const CatalogueEntry& Entry(std::int32_t index) { return EntryTable[static_cast<std::size_t>(index)]; }

// The temporary file of one rewrite: removed on every way out, unless it holds the only whole copy
// of the new archive.
class TemporaryArchive {
 public:
  TemporaryArchive() { file = platform::CreateTemporaryFile(name, FileTitleOf(CurrentArchivePath)); }
  ~TemporaryArchive() {
    file.Close();
    if (!kept_ && !removed_) DeleteFileA(name.c_str());
  }
  TemporaryArchive(const TemporaryArchive&) = delete;
  TemporaryArchive& operator=(const TemporaryArchive&) = delete;

  void Keep() { kept_ = true; }
  void Remove() {
    removed_ = true;
    DeleteFileA(name.c_str());
  }

  platform::File file;
  std::string name;

 private:
  bool kept_ = false;
  bool removed_ = false;
};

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

}  // namespace

CopyResult CopyEntryData(HWND window, const std::vector<std::int32_t>& indexes, platform::File& out) {
  if (indexes.empty()) return CopyResult::Copied;
  platform::File archive;
  bool changed = false;
  if (!OpenLoadedArchive(archive, changed)) return changed ? CopyResult::Changed : CopyResult::Unreadable;
  const std::int64_t archiveSize = std::max<std::int64_t>(archive.Size(), 0);

  for (std::size_t first = 0; first < indexes.size();) {
    const CatalogueEntry& head = Entry(indexes[first]);
    if (!DataReadable(head, archiveSize)) {
      ShowUnreadable(window, head);
      return CopyResult::Unreadable;
    }
    // A packed archive keeps the data of consecutive entries back to back: such a run is one copy.
    std::int64_t start = head.dataLength == 0 ? 0 : head.dataOffset;
    std::int64_t end = start + head.dataLength;
    std::size_t last = first + 1;
    for (; last < indexes.size(); ++last) {
      const CatalogueEntry& e = Entry(indexes[last]);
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
      platform::RangeCopy result = platform::CopyFileRange(archive, start, end - start, out, copied);
      if (result == platform::RangeCopy::WriteFailed) return CopyResult::WriteFailed;
      if (result != platform::RangeCopy::Copied) {
        // The file changed under us, or the disk failed: name the entry whose bytes are missing.
        std::int64_t missing = start + copied;
        std::size_t at = first;
        auto before = [&](const CatalogueEntry& e) {
          return e.dataLength == 0 || e.dataOffset + std::int64_t{e.dataLength} <= missing;
        };
        while (at + 1 < last && before(Entry(indexes[at]))) ++at;
        ShowUnreadable(window, Entry(indexes[at]));
        return CopyResult::Unreadable;
      }
    }
    first = last;
  }
  return CopyResult::Copied;
}

void RewriteArchive(HWND window, const RewriteParts& parts) {
  // Held until the reload has read what this rewrite wrote.
  ArchiveWriteAccess access;
  if (!access.Begin(window)) return;
  BusyTitle busy(window);
  TemporaryArchive temp;
  if (!temp.file.IsOpen()) {
    ShowError(window, parts.creationMessage);
    return;
  }

  std::vector<AddedEntry> added;
  if (parts.prepare && !parts.prepare(added)) return;

  const auto tableSize = static_cast<std::int32_t>(
      std::min<std::size_t>(EntryTable.size(), static_cast<std::size_t>(std::max(EntryCount, 0))));
  std::vector<std::int32_t> kept;
  kept.reserve(static_cast<std::size_t>(tableSize));
  for (std::int32_t i = 0; i < tableSize; ++i) {
    if (static_cast<std::size_t>(i) < parts.dropped.size() && parts.dropped[static_cast<std::size_t>(i)]) {
      continue;
    }
    kept.push_back(i);
  }

  // Offsets and lengths are signed 32-bit in the file: a new archive that would end past that
  // cannot be described by its own index, so it is refused before anything is written.
  const std::int64_t count = static_cast<std::int64_t>(kept.size() + added.size());
  std::int64_t end = PackedDataStart(count);
  for (std::int32_t i : kept) end += std::max(Entry(i).dataLength, 0);
  for (const AddedEntry& a : added) end += a.length;
  if (count > kMaxArchiveOffset || end > kMaxArchiveOffset) {
    ShowError(window, parts.writeFailureMessage);
    return;
  }

  platform::File& out = temp.file;
  unsigned char start[kIndexStart];
  EncodeArchiveStart(start, static_cast<std::int32_t>(count));
  out.Write(start, sizeof start);

  std::vector<unsigned char> records;
  records.reserve(std::min<std::size_t>(static_cast<std::size_t>(count), kRecordsPerWrite) * kRecordSize);
  std::int64_t running = PackedDataStart(count);
  for (std::int32_t i : kept) {
    IndexEntry record = Entry(i);
    record.dataOffset = static_cast<std::int32_t>(running);
    running += record.dataLength;
    AppendRecord(records, record);
    FlushRecords(records, out, false);
  }
  for (const AddedEntry& a : added) {
    IndexEntry record{};
    record.dataOffset = static_cast<std::int32_t>(running);
    record.dataLength = a.length;
    MakeStoredName(a.storedName, record.name);
    running += a.length;
    AppendRecord(records, record);
    FlushRecords(records, out, false);
  }
  FlushRecords(records, out, true);
  if (out.failed()) {
    ShowError(window, parts.writeFailureMessage);
    return;
  }

  switch (CopyEntryData(window, kept, out)) {
    case CopyResult::Copied: break;
    case CopyResult::Unreadable: return;
    case CopyResult::Changed:
      busy.Restore();
      ReportChangedArchive(window);
      return;
    case CopyResult::WriteFailed:
      ShowError(window, parts.writeFailureMessage);
      return;
  }
  for (const AddedEntry& a : added) {
    if (a.length > 0 && !out.Write(a.data, static_cast<std::size_t>(a.length))) {
      ShowError(window, parts.writeFailureMessage);
      return;
    }
  }
  if (out.failed()) {
    ShowError(window, parts.writeFailureMessage);
    return;
  }

  // The new archive reaches the archive's path whole or not at all; the copy reads the temporary
  // file through the descriptor that wrote it, so nobody can put another file in its place.
  switch (platform::ReplaceContents(out, end, CurrentArchivePath, &access.lock)) {
    case platform::ReplaceResult::Replaced:
      temp.Remove();
      break;
    case platform::ReplaceResult::Unchanged:
      ShowError(window, "Unable to replace the GOB file. It has not been changed.");
      return;
    case platform::ReplaceResult::KeptSource:
      // The archive may be damaged now; the temporary file, on the disk, is the one whole copy.
      temp.Keep();
      ShowError(window, "Unable to replace the GOB file. Its new contents are kept in " + temp.name);
      break;
    case platform::ReplaceResult::NotDurable:
      temp.Remove();
      ShowError(window, "The GOB file has been replaced, but the system could not confirm that the change is on the disk.");
      break;
  }
  busy.Restore();
  ReloadArchive(window, parts.restoreSelection);
}
