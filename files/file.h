// Binary files, and the one seam every file service passes through. A test installs a FileFaults
// to make a chosen open, read, write, seek or close fail, so each failure path of the program can
// be reached without a broken disk.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace files {

enum class FileOp {
  Open,
  Read,
  Write,
  Seek,
  Close,
  Copy,
  Delete,
  CreateDirectory,
  Sync,
  Truncate,
  Allocate,
  Rename,
  Lock,
  SyncFolder,
  Link
};

const char* FileOpName(FileOp op);

class FileFaults {
 public:
  virtual ~FileFaults() = default;
  // Called before each file service acts; true makes that call fail as the system would.
  virtual bool ShouldFail(FileOp op, const std::string& path) = 0;
};

// Installs the fault source for every file service; nullptr removes it.
void SetFileFaults(FileFaults* faults);
// Asks the installed fault source, if any. File services of other areas call this too.
bool InjectedFailure(FileOp op, const std::string& path);

// Watches every change the file services make to what a disk holds, in the order they are made:
// the power-cut tests rebuild from it what the disk could hold after a cut at any point. Paths are
// as the program named the file when it opened it.
class FileJournal {
 public:
  virtual ~FileJournal() = default;
  virtual void Created(const std::string& path) = 0;
  virtual void Wrote(const std::string& path, std::int64_t offset, const void* data, std::size_t size) = 0;
  virtual void Truncated(const std::string& path, std::int64_t size) = 0;
  virtual void Synced(const std::string& path) = 0;
  virtual void Renamed(const std::string& from, const std::string& to) = 0;
  // A second name for the file at existing.
  virtual void Linked(const std::string& existing, const std::string& link) = 0;
  virtual void Removed(const std::string& path) = 0;
  virtual void SyncedFolder(const std::string& path) = 0;
};
// Installs the journal for every file service; nullptr removes it.
void SetFileJournal(FileJournal* journal);
FileJournal* CurrentFileJournal();

// Counts every file call, and fails the one numbered failAt (1-based; 0 fails none). The fault
// loops run an operation once to learn how many calls it makes, then once for each of them.
class CountingFaults : public FileFaults {
 public:
  explicit CountingFaults(long failAt = 0) : failAt_(failAt) {}
  bool ShouldFail(FileOp op, const std::string& path) override;
  long calls() const { return calls_; }
  // What the failed call was, for the test's message.
  const std::string& failed() const { return failed_; }

 private:
  long failAt_;
  long calls_ = 0;
  std::string failed_;
};

// Counts the files that are open right now, so tests can see that every path closed its files.
int OpenFileCount();

// One binary file on a descriptor of its own. The failure state is sticky, as a C stream's is:
// once a read, write or seek has failed, failed() stays true, and every later write is refused.
class File {
 public:
  enum class Mode {
    Read,            // existing file, reading
    Write,           // create or truncate, writing
    WriteNoFollow,   // the same, but a symbolic link in the file's place is refused, not followed
    Update,          // existing file, reading and writing, nothing truncated
    CreateExclusive  // a new file that must not exist yet, reading and writing, the user's only
  };

  File() = default;
  File(const std::string& path, Mode mode);
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  ~File();
  // Takes over a descriptor opened elsewhere.
  static File Adopt(int fd, const std::string& path);

  bool IsOpen() const { return fd_ >= 0; }
  bool failed() const { return failed_; }
  bool atEnd() const { return atEnd_; }
  const std::string& path() const { return path_; }
  int descriptor() const { return fd_; }

  // Reads up to size bytes; returns how many arrived. Fewer than asked marks end of file, and
  // marks the file failed as well, as a stream's read of a fixed size does.
  std::size_t Read(void* buffer, std::size_t size);
  // Reads up to size bytes from offset, without moving the file's position where the system
  // allows; as Read, fewer than asked marks end of file and failure.
  std::size_t ReadAt(std::int64_t offset, void* buffer, std::size_t size);
  // Writes all size bytes or marks the file failed.
  bool Write(const void* data, std::size_t size);
  // Positions from the start of the file.
  bool Seek(std::int64_t offset);
  // The file's size in bytes, or -1.
  std::int64_t Size();
  // The size the open found, where the system tells it as the file opens (so asking costs
  // nothing); otherwise as Size.
  std::int64_t OpenedSize();
  // Flushes the file to the disk; a failure marks the file failed.
  bool Sync();
  // Cuts or extends the file to size bytes; a failure marks the file failed.
  bool Truncate(std::int64_t size);
  // Reserves the disk space for size bytes, so later writes up to there cannot find the disk
  // full. False (and the file marked failed) only when the space is not there; a file system that
  // cannot reserve space ahead counts as a success.
  bool Reserve(std::int64_t size);
  // Starts writing out to the disk what the file has been given so far, without waiting for it,
  // so that the writing overlaps the work still to come and a later Sync has little left to do.
  // Only a hint: it promises nothing about the disk and cannot fail; a system without it does
  // nothing.
  void StartWriteOut();
  // Closes the file; true only when the file had not failed and the close itself succeeded.
  bool Close();

 private:
  int fd_ = -1;
  bool failed_ = false;
  bool atEnd_ = false;
  std::int64_t openedSize_ = -1;
  std::string path_;
};

// A file the program writes for the user under a name that may already be taken, as an export is:
// nothing that had the name is lost if the writing fails. Where an ordinary file has the name, the
// new bytes go into a new file beside it (a hidden name that says whose it is and for what, made
// exclusively), which is flushed and renamed over it by Commit; until then the old file keeps its
// name and every byte, and its other hard links never see the new bytes. Where nothing has the
// name, the file is made under the name itself: there is nothing to keep, and a rename and two
// flushes to the disk for each file would cost an export of many small files far more than the
// copying itself. Either way,
// a failure or an OutputFile that goes without Commit removes the file it made. A symbolic link, a
// pipe, a device or a folder in the name's place is refused: never followed, never replaced.
class OutputFile {
 public:
  OutputFile() = default;
  // The file at path; the folder part of path is taken as it is, links and all, since the user
  // chose that folder.
  explicit OutputFile(const std::string& path);
#ifndef _WIN32
  // The file name in the folder open at folder, which the caller keeps open until Commit or
  // Abandon: no path is looked up that a link could redirect, and an extraction of many files
  // pays no descriptor of its own for each. path names the file for the fault seam and the journal.
  OutputFile(int folder, const std::string& name, const std::string& path);
#endif
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&& other) noexcept;
  ~OutputFile() { Abandon(); }

  // False when the name was refused or no file could be made.
  bool IsOpen() const { return file_.IsOpen(); }
  // What the bytes are written to.
  File& file() { return file_; }
  // Gives the name the new file, on the disk where an old file gives it up. False when any write
  // had failed or this step fails: the new file is then gone and the old one as it was.
  bool Commit();
  // As Commit, but where the new file goes in beside an old one, neither it nor its folder is
  // flushed to the disk here: a run of many files flushes them all at once at its end (a file
  // system's flush costs about what one file's does), which the caller then owes. A failure
  // still loses nothing: the old file keeps its name until the new one is whole. replaced says
  // whether an old file gave its name up. Where the system has no such flush, as Commit.
  bool CommitUnflushed(bool& replaced);
  // Removes the new file; whatever had the name keeps it, untouched.
  void Abandon();

 private:
  // Makes the file for path_ (POSIX: for name_ in folder_), beside it when the name is taken.
  void Begin();
  // Removes the file this object made, when the name still names that file.
  void RemoveMade();
  void Reset();
#ifndef _WIN32
  // Commit's work; flush says whether a new file beside an old one and their folder are flushed.
  bool Finish(bool flush);
  // Gives the new file the name, over the old one; flushed says the new one is on the disk already.
  bool PutInPlace(bool flushed);
#endif

  File file_;
  std::string path_;                      // the name the new file is for
  std::string madePath_;                  // the file this object made: path_, or the new file beside it
  bool beside_ = false;                   // madePath_ is beside path_, to be renamed over it
  int folder_ = -1;                       // a descriptor of the folder of both names (POSIX)
  bool ownsFolder_ = true;                // folder_ is this object's own to close, not the caller's (POSIX)
  std::string name_;                      // path_'s name in folder_ (POSIX)
  std::string madeName_;                  // madePath_'s name in folder_ (POSIX)
  std::uint64_t device_ = 0, inode_ = 0;  // which file was made, so only that one is removed (POSIX)
};

}  // namespace files
