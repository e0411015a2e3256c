// The archive file itself, named by its path: loading its index into a Catalogue, remembering the
// state it was loaded in, and reading or writing it only while it is still in that state.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "archive/catalogue.h"
#include "archive/format.h"
#include "files/file.h"
#include "files/replace.h"

namespace archive {

// An open archive file as the bytes an index is read from, from its current position on.
class FileByteSource : public ByteSource {
 public:
  explicit FileByteSource(files::File& file) : file_(file), remaining_(file.Size()) {}
  std::size_t Read(void* buffer, std::size_t size) override {
    std::size_t n = file_.Read(buffer, size);
    if (remaining_ >= 0) remaining_ -= static_cast<std::int64_t>(n);
    return n;
  }
  std::int64_t Remaining() const override { return remaining_; }
  bool Failed() const override { return file_.failed() && !file_.atEnd(); }

 private:
  files::File& file_;
  std::int64_t remaining_;
};

// What long work tells whoever watches it as it goes: done of total bytes, and the name of the
// entry or file it is at (empty when there is none to name). Answering false asks it to stop at
// its next point where stopping loses nothing; work that has passed the point where it can still
// stop so is no longer asked. An empty callback is never called.
using WorkProgress = std::function<bool(std::int64_t done, std::int64_t total, std::string_view name)>;

// The checks of a load, in their order. Interrupted: a writer in place died part-way and its
// journal is still to be put back (Recover), so the file is not read.
enum class LoadResult { Loaded, CannotOpen, InvalidMagic, ShortHeader, BadIndex, Interrupted };

// Loads the index of the archive at path into catalogue and sets state to the file's state as it
// was read. A catalogue that already holds this archive's records is refreshed in place when only
// a few records differ (refreshed is then true and onNewDirectory is not called); otherwise it is
// built anew, onNewDirectory called for each directory as it first appears. After BadIndex the
// records read before the bad one are in the catalogue. progress is told the bytes of the index
// read so far, of all its bytes; a load it stops ends as BadIndex, with what was read so far.
LoadResult LoadCatalogue(const std::string& path, Catalogue& catalogue, files::FileState& state,
                         const std::function<void(const CatalogueEntry&)>& onNewDirectory, bool& refreshed,
                         const WorkProgress& progress = {});

// A source that tells progress how much of total has been read through it, every piece of at
// least kProgressPiece bytes and once at its end; once progress has asked to stop, it reads
// nothing more and cancelled() is true.
class ProgressByteSource : public ByteSource {
 public:
  static constexpr std::int64_t kProgressPiece = std::int64_t{1} << 20;
  ProgressByteSource(ByteSource& in, std::int64_t total, const WorkProgress& progress)
      : in_(in), total_(total), progress_(progress) {}
  std::size_t Read(void* buffer, std::size_t size) override;
  std::int64_t Remaining() const override { return in_.Remaining(); }
  bool Failed() const override { return in_.Failed(); }
  bool cancelled() const { return cancelled_; }

 private:
  ByteSource& in_;
  std::int64_t total_;
  const WorkProgress& progress_;
  std::int64_t read_ = 0;
  std::int64_t told_ = 0;
  bool cancelled_ = false;
};

// What a load says of the interrupted write it found and put back, in the same words for the window
// and the command line. Notice and Warning: the load goes on after the message; Refusal: the file
// may be half-written, and is not loaded.
struct RecoveryMessage {
  enum class Kind { None, Notice, Warning, Refusal };
  Kind kind;
  std::string text;
};
// Puts back the journal of an interrupted write in place of the archive at path, if there is one:
// every load does this first.
RecoveryMessage Recover(const std::string& path);

// Every load's order: the interrupted write put back first (tell shows what Recover says, and
// returns false when the archive must not be read), then read, which returns true when it met an
// archive interrupted again (a writer died between the two): then both come again, a few times at
// most, and read's own result says how the last one went. False when tell stopped it.
bool ReadAfterRecovery(const std::string& path, const std::function<bool(const RecoveryMessage&)>& tell,
                       const std::function<bool()>& read);

// "The GOB file is in use by another program.", as the window and the command line say it.
extern const char kInUseMessage[];
// What to say when another program kept the file: which file, and whether that program was reading
// or changing it, as the wait for its lock that just gave up found; kInUseMessage when none did.
std::string InUseMessage();
// What the other program does, as the same wait found it: ", which is changing it" or ", which is
// reading it"; empty when no wait gave up.
std::string InUseWhat();

// What a writer says when its write in place failed part-way and could not be undone.
std::string InterruptedMessage(const std::string& journal);

// True when the file at path is still in the state it was loaded in.
bool ArchiveUnchangedSince(const std::string& path, const files::FileState& loaded);

enum class OpenResult { Opened, CannotOpen, Changed };
// Opens the archive for reading as every reader does, with the readers' lock held so that no
// writer in place is half-way through it. Changed when a writer in place died part-way: until a
// load puts its journal back (Recover), the file is neither the old archive nor the new one.
OpenResult OpenArchiveToRead(const std::string& path, files::File& file);
// Opens the archive for reading, but only when the file opened is the one loaded.
OpenResult OpenLoadedArchive(const std::string& path, const files::FileState& loaded, files::File& file);

enum class WriteAccess { Ready, Busy, Changed };
// Takes the exclusive lock that a writer holds from its check to the end of its work, waiting a
// little for another holder, then checks that the file is still the one loaded. A file that cannot
// be opened for the lock is left to the writer's own open, which reports it.
WriteAccess BeginArchiveWrite(const std::string& path, const files::FileState& loaded, files::FileLock& lock);

enum class ExtractResult { Done, CannotOpenArchive, Changed, EndOfFile, WriteFailed };
// Appends an entry's data bytes to output. Without memory for the whole entry it still goes, a
// byte at a time.
// The same from an archive the caller holds open (OpenLoadedArchive), for many entries in a row: it
// is looked at again before each, so a change made meanwhile is still noticed.
ExtractResult ExtractEntryData(files::File& archive, const files::FileState& loaded, const CatalogueEntry& entry,
                               files::File& output);
ExtractResult ExtractEntryData(const std::string& path, const files::FileState& loaded, const CatalogueEntry& entry,
                               files::File& output);

// How far one read of entry data from start is worth taking, for entries planned in the order
// entries[order[k]], the k-th from first on, after data that end at end: on as long as each that
// has bytes lies after the one before, at most maxGap bytes after it, wholly inside a file of
// fileSize bytes and within window bytes of start. Entries in a packer's order then come out of a
// few large reads rather than one each.
struct ReadAheadRun {
  std::int64_t end;  // where the read may stop
  std::size_t next;  // the plan's first entry it does not take in
};
ReadAheadRun ReadAheadOver(const std::vector<CatalogueEntry>& entries, const std::vector<std::int32_t>& order,
                           std::size_t first, std::int64_t start, std::int64_t end, std::int64_t window,
                           std::int64_t maxGap, std::int64_t fileSize);

enum class PatchResult { Patched, CannotOpen, NotFound, Corrupt, WriteFailed };
// Writes a new 128-byte name field over record index of the archive, in place, and flushes it.
// NotFound for index -1, after the archive was opened; Corrupt when the field no longer lies inside
// the file, which means the archive changed since it was loaded. When written is given, it receives
// the file's state once the new name is on the disk, so that a later look can tell whether anyone
// changed the file since.
PatchResult PatchStoredName(const std::string& path, std::int32_t index, const char (&field)[kNameSize],
                            files::FileState* written = nullptr);
// The same for many records at once, each index with its 128-byte field: one journal holds every
// field's old and new bytes, so a kill or a power cut leaves all the old names or all the new ones.
// busy, when given, is set when another program's lock kept the write from beginning: nothing was
// written then.
PatchResult PatchStoredNames(const std::string& path, const std::vector<std::pair<std::int32_t, std::string>>& fields,
                             bool* busy = nullptr);

}  // namespace archive
