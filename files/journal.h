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
#include <string>
#include <vector>

#include "files/file.h"
#include "files/file_services.h"
#include "files/replace.h"

namespace platform {

// Where the journal of the file at path would be: beside it ("." NAME ".parcelscope-journal"), and
// in the user's state folder, named for the file's resolved path. path is taken as it is given;
// callers pass the resolved path.
std::string JournalBeside(const std::string& path);
std::string JournalInStateFolder(const std::string& path);
// The user's folder for files that must outlive a power cut: $XDG_STATE_HOME/parcelscope, by
// default ~/.local/state/parcelscope; %LOCALAPPDATA%\Parcelscope on Windows. Empty when there is
// none to name.
std::string StateFolder();
// False for a folder on a file system that keeps nothing across a power cut (tmpfs, ramfs).
bool KeepsAcrossPowerCut(const std::string& folder);

// The readers' lock on an open file, between processes: any number of readers share it, and a
// writer in place holds it alone, so a reader never sees a half-written file. Released when the
// file is closed.
enum class LockWait { Held, Busy, Failed };
LockWait ShareWithReaders(File& file, std::chrono::milliseconds timeout);
// The file must be open for writing.
LockWait ExcludeReaders(File& file, std::chrono::milliseconds timeout);

// How long a reader waits for a writer in place: long enough for the rewrite of a large archive.
constexpr std::chrono::milliseconds kReaderWait{60000};
// How long a writer waits for the readers to finish before it gives up and says the file is busy.
constexpr std::chrono::milliseconds kWriterWait{10000};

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

  // target is open for update at path (the resolved path); ranges are the parts of it the write
  // will change, in the file as it is now; a write that grows the file needs no range past its end.
  Begun Begin(File& target, const std::string& path, const std::vector<Range>& ranges);
  // The same with the new bytes of each range, which lies wholly inside the file.
  Begun Begin(File& target, const std::string& path, const std::vector<Range>& ranges,
              const std::vector<std::string>& newBytes);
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

  File* target_ = nullptr;
  std::string journalPath_;
  std::int64_t oldBytesAt_ = 0;
  bool open_ = false;
  bool withNewBytes_ = false;
};

// What a load found of an interrupted write in place of the file at path.
struct Recovery {
  enum class Kind {
    None,      // no journal, or a torn one (removed: the write it began never touched the file)
    Undone,    // the journal's old bytes are back, the journal removed
    Completed, // the file already held every new byte of the journal, which is removed
    Mismatch,  // the journal names another file, or a file that changed since: left alone
    Busy,      // another program holds the file
    Failed     // the journal could not be read or put back: the file may be damaged
  };
  Kind kind = Kind::None;
  std::string journal;  // the journal's path, for every kind but None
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

}  // namespace platform
