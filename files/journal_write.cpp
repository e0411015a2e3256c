// A write in place under a journal: the journal written before the file's first byte changes, and
// the write committed (the journal removed or kept for an undo) or undone.
#include "files/journal.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "files/file_services.h"
#include "files/journal_internal.h"

namespace files {

using namespace internal;

InPlaceWrite::~InPlaceWrite() {
  if (open_) Undo();
}

InPlaceWrite::Begun InPlaceWrite::Begin(File& target, const std::string& path, const std::vector<Range>& ranges,
                                        const std::vector<std::string>& newBytes) {
  if (newBytes.size() != ranges.size()) return Begun::NoJournal;
  for (std::size_t k = 0; k < ranges.size(); ++k) {
    if (newBytes[k].size() != static_cast<std::size_t>(ranges[k].length)) return Begun::NoJournal;
  }
  const std::int64_t size = target.Size();
  NewContents next;
  next.size = size;
  next.completable = true;
  // The new contents are the file's own bytes with each range's new ones over them.
  next.read = [&target, &ranges, &newBytes](std::int64_t offset, void* buffer, std::size_t n) {
    if (target.ReadAt(offset, buffer, n) != n) return false;
    auto* out = static_cast<char*>(buffer);
    const std::int64_t end = offset + static_cast<std::int64_t>(n);
    for (std::size_t k = 0; k < ranges.size(); ++k) {
      const std::int64_t from = std::max(offset, ranges[k].offset);
      const std::int64_t to = std::min(end, ranges[k].offset + ranges[k].length);
      if (from < to) {
        std::memcpy(out + (from - offset), newBytes[k].data() + (from - ranges[k].offset),
                    static_cast<std::size_t>(to - from));
      }
    }
    return true;
  };
  return Begin(target, path, ranges, next);
}

InPlaceWrite::Begun InPlaceWrite::Begin(File& target, const std::string& path, const std::vector<Range>& ranges,
                                        const NewContents& next) {
  switch (ExcludeReaders(target, kWriterWait)) {
    case LockWait::Held:
      break;
    case LockWait::Busy:
      return Begun::Busy;
    case LockWait::Failed:
      return Begun::NoJournal;
  }
  const FileState state = StateOf(target);
  if (!state.known || next.size < 0 || !next.read) return Begun::NoJournal;
  std::vector<Range> kept;
  withNewBytes_ = next.completable;
  for (Range r : ranges) {
    r.length = std::min(r.length, state.size - r.offset);
    if (r.offset < 0 || r.length <= 0) continue;
    // The pieces are checked in order at the next load; ranges given out of order or over each
    // other are no write this journal can describe.
    if (!kept.empty() && r.offset < kept.back().offset + kept.back().length) return Begun::NoJournal;
    kept.push_back(r);
  }
  const std::int64_t dataStart = static_cast<std::int64_t>(kHeadSize + path.size() + kept.size() * kRangeSize);
  std::vector<Chunk> chunks = Chunks(kept, next.size, dataStart);
  // The new bytes' checksums first: the new contents may be a file as large as the old one.
  std::size_t inNew = 0;
  while (inNew < chunks.size() && chunks[inNew].offset < next.size) ++inNew;
  if (!EachChunk(
          chunks, 0, inNew,
          [&](const Chunk& c, unsigned char* buffer, std::size_t n) { return next.read(c.offset, buffer, n); },
          [](Chunk& c, const unsigned char* bytes) {
            c.newCrc = Crc(0, bytes, static_cast<std::size_t>(c.length));
          })) {
    return Begun::NoJournal;
  }
  std::vector<unsigned char> head(static_cast<std::size_t>(dataStart));
  std::memcpy(head.data(), kMagic, sizeof kMagic);
  Put64(head.data() + 8, state.device);
  Put64(head.data() + 16, state.inode);
  Put64(head.data() + 24, static_cast<std::uint64_t>(state.size));
  Put64(head.data() + 32, static_cast<std::uint64_t>(next.size));
  Put32(head.data() + 40, static_cast<std::uint32_t>(path.size()));
  Put32(head.data() + 44, static_cast<std::uint32_t>(kept.size()));
  Put32(head.data() + 48, (next.completable ? kCompletable : 0) | (next.marksHeader ? kMarksHeader : 0));
  std::memcpy(head.data() + kHeadSize, path.data(), path.size());
  for (std::size_t k = 0; k < kept.size(); ++k) {
    unsigned char* r = head.data() + kHeadSize + path.size() + k * kRangeSize;
    Put64(r, static_cast<std::uint64_t>(kept[k].offset));
    Put64(r + 8, static_cast<std::uint64_t>(kept[k].length));
  }

  // Writes the whole journal into the file made for it; false when any of it failed.
  auto write = [&](File& journal) {
    bool ok = journal.Write(head.data(), head.size());
    // The old bytes gather in one buffer, written when it is full: a rename of a thousand names
    // journals a thousand pieces of 128 bytes, which one write each made twice as slow.
    auto buffer = std::make_unique_for_overwrite<unsigned char[]>(kPiece);
    std::size_t used = 0;
    ok = ok && EachChunk(
                   chunks, 0, chunks.size(),
                   [&](const Chunk& c, unsigned char* piece, std::size_t n) {
                     if (target.ReadAt(c.offset, piece, n) != n) return false;
                     if (kPiece - used < n) {
                       if (!journal.Write(buffer.get(), used)) return false;
                       used = 0;
                     }
                     std::memcpy(buffer.get() + used, piece, n);
                     used += n;
                     return true;
                   },
                   [](Chunk& c, const unsigned char* bytes) {
                     c.oldCrc = Crc(0, bytes, static_cast<std::size_t>(c.length));
                   });
    ok = ok && journal.Write(buffer.get(), used);
    std::vector<unsigned char> table(chunks.size() * kChunkSize + 4);
    for (std::size_t k = 0; k < chunks.size(); ++k) {
      Put32(table.data() + k * kChunkSize, chunks[k].oldCrc);
      Put32(table.data() + k * kChunkSize + 4, chunks[k].newCrc);
    }
    std::uint32_t crc = Crc(0, head.data(), head.size());
    crc = Crc(crc, table.data(), table.size() - 4);
    Put32(table.data() + table.size() - 4, crc);
    // The journal and its name are on the disk before the first byte of the file changes.
    ok = ok && journal.Write(table.data(), table.size()) && journal.Sync();
    return journal.Close() && ok;
  };
  // The note goes first, naming the journal about to be written: a load through another name that
  // finds it while the journal is being written waits for this writer's lock, and after a kill
  // finds the journal as the kill left it, whole or torn.
  const bool noting = !UsableStateFolder(false).empty();
  if (noting) notePath_ = JournalNoteFor(state.device, state.inode);
  for (const std::string& place : JournalPlaces(path)) {
    // A journal already there belongs to a write a load could not put back; it is never replaced.
    File journal(place, File::Mode::CreateExclusive);
    if (!journal.IsOpen()) continue;
    if (noting) WriteNote(notePath_, place);
    if (write(journal) && SyncFolder(ParentFolder(place))) {
      journalPath_ = place;
      break;
    }
    journal.Close();
    RemoveFile(place);
  }
  if (journalPath_.empty()) {
    ForgetNote();
    return Begun::NoJournal;
  }
  target_ = &target;
  path_ = path;
  state_ = state;
  oldSize_ = state.size;
  chunks_ = std::move(chunks);
  oldBytesAt_ = dataStart;
  open_ = true;
  return Begun::Ready;
}

bool InPlaceWrite::MarkHeader() {
  if (!open_ || target_ == nullptr) return false;
  return target_->Seek(0) && target_->Write(kMarkedHeader, sizeof kMarkedHeader) && target_->Sync();
}

bool InPlaceWrite::Commit() { return Finish(nullptr); }

bool InPlaceWrite::CommitKeeping(std::string& keptAs) { return Finish(&keptAs); }

void InPlaceWrite::ForgetNote() {
  if (!notePath_.empty()) RemoveOwnNote(notePath_);
  notePath_.clear();
}

bool InPlaceWrite::Finish(std::string* keptAs) {
  if (!open_) return false;
  if (!target_->Sync()) {
    if (keptAs != nullptr) keptAs->clear();
    Undo();
    return false;
  }
  // A journal renamed away is gone from where a load looks as surely as one removed: once the
  // rename is on the disk, the write is done, and the journal's old bytes are the file as it was.
  // As with a removal, a folder that cannot be flushed after it leaves the write done.
  if (keptAs != nullptr) {
    if (!withNewBytes_ && RenameFileExclusive(journalPath_, *keptAs)) {
      SyncFolder(ParentFolder(journalPath_));
      ForgetNote();
      open_ = false;
      return true;
    }
    keptAs->clear();
  }
  // Once the journal's removal is on the disk, a power cut can no longer undo the write. A journal
  // of a write that keeps the file's size cannot undo it anyway: the file now holds its new bytes,
  // and a load that finds them there only removes the journal.
  if (withNewBytes_ && RemoveFile(journalPath_)) {
    ForgetNote();
    open_ = false;
    return true;
  }
  if (!RemoveJournal(journalPath_)) {
    // The journal would take the file back at the next load: better now, while the program can
    // still say so.
    if (!Exists(journalPath_)) {
      ForgetNote();
      open_ = false;
      return true;
    }
    Undo();
    return false;
  }
  ForgetNote();
  open_ = false;
  return true;
}

bool InPlaceWrite::Undo() {
  if (!open_) return false;
  open_ = false;
  File journal(journalPath_, File::Mode::Read);
  if (!journal.IsOpen()) return false;
  // The writer puts back every piece: it knows its own journal, whatever the failed write left.
  ReadJournal j;
  j.oldSize = oldSize_;
  j.chunks = chunks_;
  std::vector<char> all(chunks_.size(), 1);
  // A failed write marks the file failed; the undo needs a file that writes again.
  File again(path_, File::Mode::Update);
  const FileState now = StateOf(again);
  bool ok = again.IsOpen() && now.inode == state_.inode && now.device == state_.device &&
            PutBack(journal, j, again, all);
  ok = again.Close() && ok;
  journal.Close();
  ok = ok && RemoveJournal(journalPath_);
  if (ok) ForgetNote();
  return ok;
}

}  // namespace files
