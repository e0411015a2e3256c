// What a load does with the journal of an interrupted write in place: puts its old bytes back,
// finds the write finished, or leaves alone, sets aside or removes what is no journal to act on.
#include "files/journal.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "files/file_services.h"
#include "files/journal_internal.h"

namespace files::internal {

bool PutBack(File& journal, const ReadJournal& j, File& target, const std::vector<char>& needsPutBack) {
  std::vector<Chunk> chunks = j.chunks;
  bool ok = true;
  for (std::size_t k = 0; k < chunks.size() && ok;) {
    if (!needsPutBack[k]) {
      ++k;
      continue;
    }
    std::size_t end = k + 1;
    while (end < chunks.size() && needsPutBack[end]) ++end;
    ok = EachChunk(
        chunks, k, end,
        [&](const Chunk& c, unsigned char* buffer, std::size_t n) {
          if (journal.ReadAt(c.dataAt, buffer, n) != n) return false;
          // The run's pieces follow each other in the file and in the journal alike.
          for (std::size_t at = 0, c2 = static_cast<std::size_t>(&c - chunks.data()); at < n; ++c2) {
            if (Crc(0, buffer + at, static_cast<std::size_t>(chunks[c2].length)) != chunks[c2].oldCrc) return false;
            at += static_cast<std::size_t>(chunks[c2].length);
          }
          return target.Seek(c.offset) && target.Write(buffer, n);
        },
        [](const Chunk&, const unsigned char*) {});
    k = end;
  }
  return ok && target.Truncate(j.oldSize) && target.Sync();
}

bool RemoveJournal(const std::string& journal) { return RemoveFile(journal) && SyncFolder(ParentFolder(journal)); }

}  // namespace files::internal

namespace files {

using namespace internal;

namespace {

// Puts back the journal at journalPath of the file at resolved, under the writers' lock. One found
// only by the note (byNote) is passed over without a word unless it is this file's: None then.
Recovery RecoverFrom(const std::string& resolved, const std::string& journalPath, bool byNote) {
  Recovery done{Recovery::Kind::None, journalPath, {}};
  File target(resolved, File::Mode::Update);
  const FileState state = StateOf(target);
  Examined e = Examine(journalPath, state);
  switch (e.found) {
    case OwnFile::Missing:
      return done;  // gone meanwhile: its writer finished it, or another load put it back
    case OwnFile::NotOurs:
      done.kind = Recovery::Kind::NotOurs;
      return done;
    case OwnFile::Unreadable:
      done.kind = Recovery::Kind::Failed;
      return done;
    case OwnFile::Opened:
      break;
  }
  if (byNote &&
      (e.verdict == Verdict::NotAJournal || e.verdict == Verdict::OtherFile || e.verdict == Verdict::Unknown)) {
    return done;
  }
  switch (e.verdict) {
    case Verdict::NotAJournal:
      done.kind = Recovery::Kind::NotOurs;
      return done;
    case Verdict::OtherFile:
      done.kind = target.IsOpen() || !Exists(resolved) ? Recovery::Kind::Mismatch : Recovery::Kind::Failed;
      return done;
    case Verdict::Torn:
      // Its writer died before the journal was whole, so before the file was touched.
      e.journal.Close();
      RemoveJournal(journalPath);
      return done;
    case Verdict::Unknown: {
      // Too little of it to say whose it was, or whether its writer lived to touch the file: set
      // aside rather than removed, so that it is not met again and whoever wants it still has it.
      e.journal.Close();
      done.kind = Recovery::Kind::SetAside;
      done.setAsideAs = TornJournalName(journalPath);
      if (!RenameFile(journalPath, done.setAsideAs)) done.setAsideAs.clear();
      SyncFolder(ParentFolder(journalPath));
      return done;
    }
    case Verdict::Whole:
      break;
  }
  if (!target.IsOpen()) {
    done.kind = Recovery::Kind::Failed;
    return done;
  }
  switch (ExcludeReaders(target, kWriterWait)) {
    case LockWait::Held:
      break;
    case LockWait::Busy:
      done.kind = Recovery::Kind::Busy;
      return done;
    case LockWait::Failed:
      done.kind = Recovery::Kind::Failed;
      return done;
  }
  std::vector<char> needs;
  switch (WhatFileHolds(e.j, target, needs)) {
    case Holds::Neither:
      if (!byNote) done.kind = Recovery::Kind::Mismatch;
      UnfittingJournals()[journalPath] = {StateOf(e.journal), StateOf(target)};
      return done;
    case Holds::New:
      if ((e.j.flags & kCompletable) != 0) {
        // The write was finished; only its journal's removal was lost. The file is flushed first,
        // so the write stays done once the journal is gone.
        e.journal.Close();
        done.kind = target.Sync() && RemoveJournal(journalPath) ? Recovery::Kind::Completed : Recovery::Kind::Failed;
        return done;
      }
      break;
    case Holds::Old:
    case Holds::Part:
      break;
  }
  bool ok = PutBack(e.journal, e.j, target, needs);
  ok = target.Close() && ok;
  e.journal.Close();
  done.kind = ok && RemoveJournal(journalPath) ? Recovery::Kind::Undone : Recovery::Kind::Failed;
  return done;
}

// Of two places' outcomes, the one a load must act on: a file that may be half-written first,
// then one put back, then a journal left alone.
int Weight(Recovery::Kind kind) {
  switch (kind) {
    case Recovery::Kind::None:
      return 0;
    case Recovery::Kind::NotOurs:
      return 1;
    case Recovery::Kind::SetAside:
      return 1;
    case Recovery::Kind::Mismatch:
      return 1;
    case Recovery::Kind::Completed:
      return 2;
    case Recovery::Kind::Undone:
      return 2;
    case Recovery::Kind::Busy:
      return 3;
    case Recovery::Kind::Failed:
      return 4;
  }
  return 0;
}

}  // namespace

Recovery RecoverInterruptedWrite(const std::string& path) {
  Recovery recovery;
  const std::string resolved = ResolvedPath(path);
  const FileState state = StateOfPath(resolved);
  bool noted = false;
  std::string byNote;
  std::vector<std::string> ours;
  // A note that names a journal which is not this file's is left over: it goes, without a word.
  bool staleNote = false;
  for (const std::string& candidate : JournalCandidates(resolved, state, noted, &byNote)) {
    // What is not this user's own file, or is no journal of this program's, is looked at no further
    // and needs no lock: it says nothing about the file, and no live writer of ours is making it.
    File look;
    const OwnFile found = OpenOwnFile(candidate, look);
    if (found == OwnFile::Missing) continue;
    if (candidate == byNote && found == OwnFile::NotOurs) {
      staleNote = true;
      continue;
    }
    if (found == OwnFile::Opened) {
      unsigned char magic[sizeof kMagic];
      const std::size_t got =
          look.ReadAt(0, magic, std::min<std::int64_t>(std::max<std::int64_t>(look.Size(), 0), sizeof magic));
      const bool journal = got == sizeof magic ? std::memcmp(magic, kMagic, sizeof magic) == 0 || IsZeros(magic, got)
                                               : std::memcmp(magic, kMagic, got) == 0;
      if (!journal && candidate == byNote) {
        staleNote = true;
        continue;
      }
      if (!journal) {
        if (Weight(Recovery::Kind::NotOurs) > Weight(recovery.kind))
          recovery = {Recovery::Kind::NotOurs, candidate, {}};
        continue;
      }
    } else if (found == OwnFile::NotOurs) {
      if (Weight(Recovery::Kind::NotOurs) > Weight(recovery.kind))
        recovery = {Recovery::Kind::NotOurs, candidate, {}};
      continue;
    }
    ours.push_back(candidate);
  }
  // A note whose journal is gone is only left over from a write that ended, or that was put back.
  auto forgetStaleNote = [&] {
    if (!noted) return;
    bool present = false;
    const std::string journal = ReadNote(state, present);
    File look;
    if (present && (staleNote || journal.empty() || OpenOwnFile(journal, look) == OwnFile::Missing)) {
      RemoveOwnNote(JournalNoteFor(state.device, state.inode));
    }
  };
  if (ours.empty()) {
    forgetStaleNote();
    return recovery;
  }

  // The writers' lock first: a live writer in place holds it, and its journal is not ours to touch.
  // Within a command of this process that holds it already, the journal is its own failed write's.
  FileLock lock;
  switch (FileLock::HeldHere(resolved) ? FileLock::Result::Locked : lock.Acquire(resolved, kWriterLockWait)) {
    case FileLock::Result::Locked:
      break;
    case FileLock::Result::Busy:
      return ours.empty() ? recovery : Recovery{Recovery::Kind::Busy, ours.front(), {}};
    case FileLock::Result::Failed:
      return ours.empty() ? recovery : Recovery{Recovery::Kind::Mismatch, ours.front(), {}};
  }
  // A journal left alone beside the archive makes the next write put its own in the state folder,
  // so every place is looked at.
  for (const std::string& journal : ours) {
    const Recovery found = RecoverFrom(resolved, journal, journal == byNote);
    if (journal == byNote && found.kind == Recovery::Kind::None) staleNote = true;
    if (Weight(found.kind) > Weight(recovery.kind)) recovery = found;
  }
  forgetStaleNote();
  return recovery;
}

}  // namespace files
