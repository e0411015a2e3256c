// Writing over a file in place so that a kill or a power cut at any moment is undone at the next
// look: before the first byte of the file changes, a journal holding the old bytes of every range
// about to be written (and the old size) is on the disk. After the write the file is flushed and
// the journal removed; a journal still there says the write never finished, and putting its bytes
// back gives the file exactly as it was before.
//
// Why the old bytes and not the new ones: the old bytes are read from the file itself, under the
// writers' lock, once the file is known to be the one the program loaded, so undoing always lands
// on a state the user saw and the program checked. The new contents of a rewrite are in the
// folder for temporary files, which is often a file system that keeps nothing across a power cut;
// a journal of old bytes needs nothing from there once it is written. And a write that fails
// part-way (a disk error, a full disk) is undone by the writer at once, so its message can say the
// archive has not been changed.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "files/file.h"
#include "files/file_services.h"
#include "files/replace.h"

namespace files {

// Where the journal of the file at path would be: beside it ("." NAME ".parcelscope-journal"), and
// in the user's state folder, named for the file's resolved path. path is taken as it is given;
// callers pass the resolved path.
std::string JournalBeside(const std::string& path);
std::string JournalInStateFolder(const std::string& path);
// Where a write in place notes, in the state folder, which journal it wrote for the file of this
// device and inode, so that a load through any name of the file finds it: the file's other hard
// link, the name it was moved to. Empty without a state folder to use.
std::string JournalNoteFor(std::uint64_t device, std::uint64_t inode);
// The name a torn journal is set aside under, in its own folder.
std::string TornJournalName(const std::string& journal);
// The user's folder for files that must outlive a power cut: $XDG_STATE_HOME/parcelscope, by
// default ~/.local/state/parcelscope; %LOCALAPPDATA%\Parcelscope on Windows. Empty when there is
// none to name.
std::string StateFolder();
// The state folder when it is safe to keep journals in: a real folder, not a link, this user's and
// written by no one else; made (0700) when missing and makeIt, and its mode narrowed to 0700 on the
// folder opened, never through a link. Empty when there is none or it is not safe; the reason is
// kept for StateFolderProblem.
std::string UsableStateFolder(bool makeIt);
// Why the state folder is not used, the first time this process asks after it was refused; empty
// every other time.
std::string StateFolderProblem();
// False for a folder on a file system that keeps nothing across a power cut (tmpfs, ramfs).
bool KeepsAcrossPowerCut(const std::string& folder);

// What is at the name of a file the program keeps for itself (a journal, a note, a kept copy),
// opened for reading: its folder is opened first and the name opened relative to it, no link is
// followed and no pipe waited on, and it must be an ordinary file of this user that no one else may
// write. Missing when nothing has the name; NotOurs for anything else there; Unreadable when the
// system would not tell (an error of the disk, no descriptor left).
enum class OwnFile { Missing, Opened, NotOurs, Unreadable };
OwnFile OpenOwnFile(const std::string& path, File& file);
// The small notes the program keeps beside its journals, read, written and removed with the same
// care but past the file seam: a note is only a shortcut to a journal, which is found under its
// own name without it, so neither the fault loops nor the power-cut record count it. ReadOwnNote
// gives at most limit bytes, and present says whether a note of this user's was there at all.
std::string ReadOwnNote(const std::string& path, std::size_t limit, bool& present);
bool WriteOwnNote(const std::string& path, const std::string& bytes);
void RemoveOwnNote(const std::string& path);

// The readers' lock on an open file, between processes: any number of readers share it, and a
// writer in place holds it alone, so a reader never sees a half-written file. Released when the
// file is closed.
enum class LockWait { Held, Busy, Failed };
LockWait ShareWithReaders(File& file, std::chrono::milliseconds timeout);
// The file must be open for writing.
LockWait ExcludeReaders(File& file, std::chrono::milliseconds timeout);

// How every wait for another program's lock on a file goes, in this process: set once by a front
// end. limit, when not negative, is how long any such wait lasts instead of its own (0: none at
// all); waiting is told once a wait has lasted a second, with the file and whether the program
// that holds it is changing it (true) or reading it; cancelled is asked, with the same, each time
// the lock is refused, and true ends the wait as if its time were up; ended is told when a wait
// that cancelled was asked in is over, however it ended.
struct LockWaitSettings {
  std::chrono::milliseconds limit{-1};
  std::function<void(const std::string& path, bool changing)> waiting;
  std::function<bool(const std::string& path, bool changing)> cancelled;
  std::function<void()> ended;
};
void SetLockWaitSettings(LockWaitSettings settings);
const LockWaitSettings& CurrentLockWaitSettings();
// What the last wait for a lock that gave up waited for: the file and whether its holder was
// changing it. Empty path when no wait has given up since the last ForgetBusyLock.
struct BusyLock {
  std::string path;
  bool changing = true;
};
BusyLock LastBusyLock();
void ForgetBusyLock();

// How long a reader waits for a writer in place: long enough for the rewrite of a large archive.
constexpr std::chrono::milliseconds kReaderWait{60000};
// How long a writer waits for the readers to finish before it gives up and says the file is busy.
constexpr std::chrono::milliseconds kWriterWait{10000};

// One piece of a journaled range: where it is in the file and in the journal, and the checksums of
// its old and its new bytes.
struct JournalChunk {
  std::int64_t offset = 0;
  std::int64_t length = 0;
  std::int64_t dataAt = 0;
  std::uint32_t oldCrc = 0;
  std::uint32_t newCrc = 0;
};

// One write in place over target, open for reading and writing. Begin writes the journal; the
// caller then writes, and ends with Commit, or with Undo (which the destructor does for a write
// neither committed nor undone).
//
// A small write (a rename's 128 bytes) can give its new bytes too: the journal then holds both, and
// a load that finds the file already holding every new byte knows the write was finished, so the
// journal's removal need not be flushed before the write counts as done. A large write gives only
// its old bytes, and its journal's removal is flushed.
class InPlaceWrite {
 public:
  enum class Begun {
    Ready,
    Busy,       // readers kept the file all through kWriterWait
    NoJournal,  // no journal could be written anywhere: nothing was touched
  };
  struct Range {
    std::int64_t offset;
    std::int64_t length;
  };

  InPlaceWrite() = default;
  InPlaceWrite(const InPlaceWrite&) = delete;
  InPlaceWrite& operator=(const InPlaceWrite&) = delete;
  ~InPlaceWrite();

  // What the file will hold once the write is done: its size, and its bytes on demand. The journal
  // keeps a checksum of the old and of the new bytes of every piece it covers, so that a load puts
  // it back only over a file that holds, piece by piece, one or the other.
  struct NewContents {
    std::int64_t size = 0;
    // Reads n bytes of the new contents at offset into buffer; false when they cannot be had.
    std::function<bool(std::int64_t offset, void* buffer, std::size_t n)> read;
    // A load that finds every new byte there takes the write as finished rather than undoing it.
    bool completable = false;
    // The writer makes the file's first four bytes invalid before anything else (MarkHeader) and
    // writes them last, so that a reader who cannot put the journal back sees no archive at all.
    bool marksHeader = false;
  };

  // target is open for update at path (the resolved path); ranges are the parts of it the write
  // will change, in the file as it is now; a write that grows the file needs no range past its end.
  Begun Begin(File& target, const std::string& path, const std::vector<Range>& ranges, const NewContents& next);
  // A write that keeps the file's size and gives the new bytes of each range, which lies wholly
  // inside the file; a load that finds them all there takes the write as finished.
  Begun Begin(File& target, const std::string& path, const std::vector<Range>& ranges,
              const std::vector<std::string>& newBytes);
  // Overwrites the file's first four bytes with zeros and flushes them (for marksHeader): until
  // the write puts its own first four bytes there, the file is no archive to anyone.
  bool MarkHeader();
  // Flushes target, then removes the journal and flushes its folder. False when the journal could
  // not be removed; the write is then undone, since the journal would undo it at the next load.
  bool Commit();
  // Puts the old bytes and the old size back, flushes, and removes the journal. False when that
  // failed too: the journal stays, and the next load puts them back.
  bool Undo();
  // Commit, but the journal is renamed to keptAs (in its own folder) instead of being removed, so
  // that its old bytes can be put back later; it is removed as by Commit when the rename fails.
  // keptAs is emptied then.
  bool CommitKeeping(std::string& keptAs);
  const std::string& journal() const { return journalPath_; }
  // Where the old bytes of the first range begin in the journal.
  std::int64_t oldBytesAt() const { return oldBytesAt_; }

 private:
  bool Finish(std::string* keptAs);
  void ForgetNote();

  File* target_ = nullptr;
  std::string journalPath_;
  std::string notePath_;
  std::string path_;
  FileState state_;
  std::int64_t oldSize_ = 0;
  std::vector<JournalChunk> chunks_;
  std::int64_t oldBytesAt_ = 0;
  bool open_ = false;
  bool withNewBytes_ = false;
};

// The first four bytes a writer that marks the header puts there until it is done.
constexpr char kMarkedHeader[4] = {'\0', '\0', '\0', '\0'};

// What a load found of an interrupted write in place of the file at path.
struct Recovery {
  enum class Kind {
    None,       // no journal, or a torn one (removed: the write it began never touched the file)
    Undone,     // the journal's old bytes are back, the journal removed
    Completed,  // the file already held every new byte of the journal, which is removed
    Mismatch,   // the journal names another file, or a file that changed since: left alone
    NotOurs,    // something else has a journal's name (not this user's, not a file, not a journal)
    SetAside,   // a journal of this user's that is torn: renamed to setAsideAs, the file untouched
    Busy,       // another program holds the file
    Failed      // the journal could not be put back: the file may be damaged
  };
  Kind kind = Kind::None;
  std::string journal;     // the journal's path, for every kind but None
  std::string setAsideAs;  // SetAside: its new name; empty when even the rename failed
};
// Looks for the journal of path and, under the writers' lock and with the readers excluded, puts a
// complete one back and removes it. Cheap when there is none: two looks at the disk.
Recovery RecoverInterruptedWrite(const std::string& path);
// True when a journal for path exists in either place.
bool HasJournal(const std::string& path);

// The name a journal is kept under once its write is done (InPlaceWrite::CommitKeeping): in the
// journal's folder, its name with "PID-N.undo" for its "journal", a new N each call.
std::string KeptJournalName(const std::string& journal);
// The beginning of the names kept journals and kept files of the file at path have, beside it and
// in the state folder: the journal names without their "journal" (path resolved by the caller).
std::string KeptPrefixBeside(const std::string& path);
std::string KeptPrefixInStateFolder(const std::string& path);
// The old contents a journal kept whole holds, for the file as it is in state (the file the journal
// was written for, whose every byte it journaled): where they begin in the journal open at journal,
// and their length. False when the journal is not whole, is another file's, or holds less than the
// whole of the old file.
bool JournaledContents(File& journal, const FileState& state, std::int64_t& offset, std::int64_t& length);
// True when a journal in either place names the file in this state (its identity): the file is
// then half-written until a load puts the journal back. A journal of another file does not count.
bool JournalNames(const std::string& path, const FileState& state);

}  // namespace files
