// The parts of putting new contents in a file's place that are the same on every system: the
// copy of the whole new contents, and the way in place, for a file a rename would lose something of.
#include <algorithm>

#include "files/file_services.h"
#include "files/journal.h"
#include "files/replace.h"

namespace files {

RangeCopy CopyOnward(File& in, std::int64_t offset, std::int64_t length, File& out, std::int64_t& copied) {
  copied = 0;
  for (;;) {
    const std::int64_t piece = std::min(length - copied, kWriteOutPiece);
    std::int64_t done = 0;
    RangeCopy result = CopyFileRange(in, offset + copied, piece, out, done);
    copied += done;
    if (result != RangeCopy::Copied || copied == length) return result;
    out.StartWriteOut();
  }
}

bool CopyWholeFile(File& source, std::int64_t length, File& out, std::int64_t offset) {
  std::int64_t copied = 0;
  return CopyOnward(source, offset, length, out, copied) == RangeCopy::Copied;
}

std::string KeptNameBeside(const std::string& target) { return KeptJournalName(JournalBeside(target)); }

bool IsKeptFile(const KeptContents& kept, const FileState& state) {
  return kept.identity.known && state.known && state.device == kept.identity.device &&
         state.inode == kept.identity.inode && state.size == kept.identity.size &&
         state.modifiedSeconds == kept.identity.modifiedSeconds &&
         state.modifiedNanoseconds == kept.identity.modifiedNanoseconds;
}

bool CopyToKept(const std::string& target, const std::string& keptName, KeptContents& kept) {
  File in(target, File::Mode::Read);
  const std::int64_t size = in.IsOpen() ? in.Size() : -1;
  if (size < 0) return false;
  File copy(keptName, File::Mode::CreateExclusive);
  if (!copy.IsOpen()) return false;
  bool ok = CopyWholeFile(in, size, copy) && copy.Sync();
  const FileState made = StateOf(copy);
  ok = copy.Close() && ok;
  if (!ok) {
    RemoveFile(keptName);
    return false;
  }
  kept = KeptContents{keptName, 0, size, false, made};
  return true;
}

ReplaceResult ReplaceInPlace(File& source, std::int64_t length, const std::string& target, std::string* journal,
                             KeptContents* kept, std::int64_t offset) {
  File out(target, File::Mode::Update);
  if (!out.IsOpen()) return ReplaceResult::Unchanged;
  const std::int64_t oldSize = out.Size();
  if (oldSize < 0) return ReplaceResult::Unchanged;
  // Every byte of the old file may change: those up to the new length are written over, the rest
  // are cut off. What grows past the old end is undone by the cut back to the old size.
  InPlaceWrite::NewContents next;
  next.size = length;
  next.read = [&source, offset](std::int64_t at, void* buffer, std::size_t n) {
    return source.ReadAt(offset + at, buffer, n) == n;
  };
  // The file's other names (a second hard link, above all, which is why this way is taken) may be
  // read by someone who cannot put the journal back: until the write is whole, its header says it
  // is no archive, rather than showing half of each.
  constexpr std::int64_t kHeader = sizeof kMarkedHeader;
  next.marksHeader = oldSize >= kHeader && length >= kHeader;
  InPlaceWrite write;
  switch (write.Begin(out, target, {{0, oldSize}}, next)) {
    case InPlaceWrite::Begun::Ready:
      break;
    case InPlaceWrite::Begun::Busy:
      return ReplaceResult::Busy;
    case InPlaceWrite::Begun::NoJournal:
      return ReplaceResult::Unchanged;
  }
  // A disk too full for the new size fails here; a reservation that failed part-way may have grown
  // the file already, and the undo cuts it back before anyone is told the archive is unchanged.
  bool ok = out.Reserve(length) && !InjectedFailure(FileOp::Copy, target);
  if (next.marksHeader) {
    // The rest of the first sector on its own, so that every later piece begins on a sector: the
    // journal's pieces are sectors, and a kill between two pieces of the copy must not leave a
    // sector half old, half new.
    const std::int64_t firstSector = std::min<std::int64_t>(length, 512);
    ok = ok && write.MarkHeader() && out.Seek(kHeader) &&
         CopyWholeFile(source, firstSector - kHeader, out, offset + kHeader) &&
         CopyWholeFile(source, length - firstSector, out, offset + firstSector) && out.Seek(0) &&
         CopyWholeFile(source, kHeader, out, offset);
  } else {
    ok = ok && out.Seek(0) && CopyWholeFile(source, length, out, offset);
  }
  ok = ok && out.Truncate(length);
  if (ok && kept != nullptr) {
    // The journal holds every old byte: kept, it is the old file at no cost but its room.
    std::string keptAs = KeptJournalName(write.journal());
    if (write.CommitKeeping(keptAs)) {
      out.Close();
      if (!keptAs.empty()) *kept = KeptContents{keptAs, write.oldBytesAt(), oldSize, true, StateOfPath(keptAs)};
      return ReplaceResult::Replaced;
    }
  } else if (ok && write.Commit()) {
    out.Close();
    return ReplaceResult::Replaced;
  }
  if (write.Undo() || !HasJournal(target)) return ReplaceResult::Unchanged;
  if (journal != nullptr) *journal = write.journal();
  return ReplaceResult::Interrupted;
}

ReplaceResult PutBackJournaled(File& journal, const KeptContents& kept, const std::string& target,
                               std::string* journalOfUndo) {
  std::int64_t offset = 0, length = 0;
  const std::string file = ResolvedPath(target);
  if (!JournaledContents(journal, StateOfPath(file), offset, length) || offset != kept.offset ||
      length != kept.length) {
    return ReplaceResult::Unchanged;
  }
  return ReplaceInPlace(journal, length, file, journalOfUndo, nullptr, offset);
}

}  // namespace files
