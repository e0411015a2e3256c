// Putting new contents in a file's place so that a kill, a power cut or a full disk at any moment
// leaves the old contents or the new ones, never a mixture; and the means to notice that another
// program changed a file, and to keep two of ours from writing it at once. No window here.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>

#include "files/file.h"

namespace files {

// What tells one state of a file from another: which file it is, its size, and its modification
// and change times to the nanosecond. The change time is the system's own record of the last
// write or change of the file's details, which no program can set back, so a write of the same
// size whose writer put the modification time back is still told apart. known is false when the
// file could not be looked at.
struct FileState {
  bool known = false;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modifiedSeconds = 0;
  std::int64_t modifiedNanoseconds = 0;
  std::int64_t changedSeconds = 0;
  std::int64_t changedNanoseconds = 0;

  bool operator==(const FileState&) const = default;
};
FileState StateOf(File& file);
// Follows symbolic links, as opening the path does.
FileState StateOfPath(const std::string& path);

// How long a writer waits for another to let go of the writers' lock: long enough for another
// Parcelscope to finish a rename or a small rewrite, short enough that a person is not left
// wondering.
constexpr std::chrono::milliseconds kWriterLockWait{2000};

// An exclusive advisory lock on a file, between processes; released when the object goes or the
// process ends, however it ends.
class FileLock {
 public:
  enum class Result { Locked, Busy, Failed };

  FileLock() = default;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock() { Release(); }

  // Waits up to timeout for the lock on the file that is at path when the lock is granted. Busy
  // when another holder kept it all that time; Failed when the file cannot be opened.
  Result Acquire(const std::string& path, std::chrono::milliseconds timeout);
  bool Held() const { return fd_ >= 0; }
  // True when a FileLock of this process holds the lock on the file at path.
  static bool HeldHere(const std::string& path);
  void Release();
  // Releases the lock without waiting for the system to let go of the file, for a file that was
  // just replaced: where its name was the file's last, letting go of it frees all its blocks, which
  // on some disks takes as long as writing a good part of them, and the caller has better to do
  // meanwhile (loading what replaced it).
  void ReleaseWithoutWaiting();
  // Takes the lock on the file open at fd (a descriptor of its own is kept), so a file about to be
  // renamed into another's place is locked before anyone can open it there.
  bool Take(int fd);
  void Swap(FileLock& other) { std::swap(fd_, other.fd_); }

 private:
  int fd_ = -1;
};

// Flushes a folder's entries (files made, removed or renamed in it) to the disk.
bool SyncFolder(const std::string& folder);
// rename(2), through the file seam.
bool RenameFile(const std::string& from, const std::string& to);
// The same, but never over a file that has the new name already: false then.
bool RenameFileExclusive(const std::string& from, const std::string& to);

enum class ReplaceResult {
  Replaced,     // target holds the new contents, on the disk
  Unchanged,    // target as it was; nothing of the new contents was written there
  Busy,         // target as it was: readers kept it all the time a copy in place waited for them
  Interrupted,  // the copy in place failed part-way and could not be undone: target is damaged
                // until the next load puts its journal back (journal names it)
  NotDurable    // target holds the new contents, but the folder could not be flushed after it
};
// Rename: a copy of the new contents renamed over the target. Link: the source file itself, given
// a name beside the target and renamed over it, where the two share a file system, so the bytes are
// written once. InPlace: copied over the target.
enum class ReplaceWay { Rename, Link, InPlace };

// The contents a replace put aside for its caller to put back later (an undo): length bytes of the
// file at path from offset. Where the new contents were renamed over the target, the replaced file
// itself keeps them under a second name beside it, made before the rename, so keeping costs no
// copy; where they were copied in place, the journal of that copy, which holds every old byte, is
// kept under a new name beside the journal instead of being removed. A file of the system that can
// give it no second name gets a copy. The names say whose they are ("." NAME ".parcelscope-PID-N"
// ".undo", or the state folder's journal name with "PID-N.undo" for "journal"), so the leftovers of
// a killed run are cleared as any others (files/leftovers.h); N is a random number, so no one can
// put a file at the name beforehand, and each is made without replacing anything. identity is the
// file kept as it was made: one found in its place that is not that file is never put back or
// removed. path is empty when nothing was kept.
struct KeptContents {
  std::string path;
  std::int64_t offset = 0;
  std::int64_t length = 0;
  bool journal = false;  // path is a journal, whose old bytes are the contents
  FileState identity;
};
// True when the file the state describes is the one kept (same file, size and modification time).
bool IsKeptFile(const KeptContents& kept, const FileState& state);

// Replaces the contents of the file at target (a symbolic link's target; the link stays) with the
// first length bytes of source, read through source's own descriptor. Where source holds exactly
// those bytes and shares the target's file system, source itself takes the target's place, linked
// by its descriptor (never by its name); the caller then removes source's own name. The new bytes go into a new
// file beside the target with the target's owner and permissions, flushed, then renamed over it;
// where that would lose something (other hard links, an owner the new file cannot be given, a
// folder where no file can be made) they are copied in place instead, journaled (files/journal.h)
// and with the target's final size reserved first. A held lock moves to the new file before it
// takes the target's place. journal receives the journal's path after Interrupted. With kept,
// the target's old contents are put aside as KeptContents says, when they can be, after Replaced
// and NotDurable; kept->path stays empty otherwise.
ReplaceResult ReplaceContents(File& source, std::int64_t length, const std::string& target, FileLock* lock,
                              ReplaceWay* way = nullptr, std::string* journal = nullptr,
                              KeptContents* kept = nullptr);

// Puts contents that a replace kept back in target's place, by the same safe replace: a kept file
// of its own takes the target's place by a rename (no copy), a kept journal's old bytes are copied
// in place, journaled in turn. The kept file's name goes once the contents are back (Replaced or
// NotDurable); otherwise it stays, for another try. Unchanged, too, when the kept file is not whole.
ReplaceResult PutBackKept(const KeptContents& kept, const std::string& target, FileLock* lock,
                          std::string* journal = nullptr);
// Removes a kept file that will not be put back.
void DiscardKept(const KeptContents& kept);

// The pieces each system's ReplaceContents shares: length bytes of source from offset appended to
// out; the way in place (the journal written, target's size reserved, then the copy over target,
// cut and flushed, and the journal removed, or kept under a new name when kept is given); and a
// copy of the target's present contents under the name that keeps them, where no second name can
// be had.
bool CopyWholeFile(File& source, std::int64_t length, File& out, std::int64_t offset = 0);
ReplaceResult ReplaceInPlace(File& source, std::int64_t length, const std::string& target, std::string* journal,
                             KeptContents* kept = nullptr, std::int64_t offset = 0);
bool CopyToKept(const std::string& target, const std::string& keptName, KeptContents& kept);
// PutBackKept of a kept journal, open at journal: its old bytes copied over target in place.
ReplaceResult PutBackJournaled(File& journal, const KeptContents& kept, const std::string& target,
                               std::string* journalOfUndo);
// The name beside target under which a replace keeps its old contents: the journal's own name
// there, "PID-N.undo" for its "journal". A new random number each call.
std::string KeptNameBeside(const std::string& target);

}  // namespace files
