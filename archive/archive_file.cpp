#include "archive/archive_file.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <new>
#include <set>

#include "files/journal.h"
#include "files/leftovers.h"

namespace archive {

namespace {

// Opens the archive for reading with the readers' lock held, so no writer in place is half-way
// through it while it is read. Interrupted when a writer in place died part-way: its journal is
// still there, and until a load puts it back the file is neither old nor new. CannotOpen also when
// a writer kept the readers out for kReaderWait.
enum class Readable { Opened, CannotOpen, Interrupted };
Readable OpenToRead(const std::string& path, files::File& file) {
  files::ForgetBusyLock();
  file = files::File(path, files::File::Mode::Read);
  if (!file.IsOpen()) return Readable::CannotOpen;
  if (files::ShareWithReaders(file, files::kReaderWait) != files::LockWait::Held) {
    file.Close();
    return Readable::CannotOpen;
  }
  // Under the readers' lock a journal of this file can only be a dead writer's.
  if (files::JournalNames(path, files::StateOf(file))) {
    file.Close();
    return Readable::Interrupted;
  }
  return Readable::Opened;
}

}  // namespace

LoadResult LoadCatalogue(const std::string& path, Catalogue& catalogue, files::FileState& state,
                         const std::function<void(const CatalogueEntry&)>& onNewDirectory, bool& refreshed,
                         const WorkProgress& progress) {
  refreshed = false;
  files::File file;
  const Readable readable = OpenToRead(path, file);
  // Taken from the file that is read, so a change made after this moment is noticed later.
  state = files::StateOf(file);
  if (readable == Readable::Interrupted) return LoadResult::Interrupted;
  if (!file.IsOpen()) return LoadResult::CannotOpen;
  FileByteSource source(file);
  std::int32_t count = 0;
  switch (ReadArchiveHeader(source, count)) {
    case ReadResult::InvalidMagic:
      return LoadResult::InvalidMagic;
    case ReadResult::ShortHeader:
      return LoadResult::ShortHeader;
    default:
      break;
  }
  // The index as the count gives it, or as much of it as the file holds.
  const std::int64_t indexBytes =
      std::min<std::int64_t>(std::int64_t{std::max(count, 0)} * static_cast<std::int64_t>(kRecordSize),
                             std::max<std::int64_t>(source.Remaining(), 0));
  ProgressByteSource watched(source, indexBytes, progress);
  if (progress && !progress(0, indexBytes, {})) {
    catalogue.Clear();
    return LoadResult::BadIndex;
  }
  ReadResult result = ReloadArchiveRecords(watched, count, catalogue, onNewDirectory, refreshed);
  return result == ReadResult::BadIndex || watched.cancelled() ? LoadResult::BadIndex : LoadResult::Loaded;
}

std::size_t ProgressByteSource::Read(void* buffer, std::size_t size) {
  if (cancelled_) return 0;
  const std::size_t n = in_.Read(buffer, size);
  read_ += static_cast<std::int64_t>(n);
  if (progress_ && (read_ - told_ >= kProgressPiece || (read_ >= total_ && told_ < total_))) {
    told_ = read_;
    cancelled_ = !progress_(std::min(read_, total_), total_, {});
  }
  return n;
}

bool ArchiveUnchangedSince(const std::string& path, const files::FileState& loaded) {
  return files::StateOfPath(path) == loaded;
}

OpenResult OpenArchiveToRead(const std::string& path, files::File& file) {
  switch (OpenToRead(path, file)) {
    case Readable::Opened:
      return OpenResult::Opened;
    case Readable::CannotOpen:
      return OpenResult::CannotOpen;
    case Readable::Interrupted:
      break;
  }
  return OpenResult::Changed;
}

OpenResult OpenLoadedArchive(const std::string& path, const files::FileState& loaded, files::File& file) {
  // A file a writer left half-written is not the one loaded, whatever it looks like.
  const OpenResult opened = OpenArchiveToRead(path, file);
  if (opened != OpenResult::Opened) return opened;
  if (files::StateOf(file) == loaded) return OpenResult::Opened;
  file.Close();
  return OpenResult::Changed;
}

WriteAccess BeginArchiveWrite(const std::string& path, const files::FileState& loaded, files::FileLock& lock) {
  if (lock.Acquire(path, files::kWriterLockWait) == files::FileLock::Result::Busy) return WriteAccess::Busy;
  if (!ArchiveUnchangedSince(path, loaded)) return WriteAccess::Changed;
  // What a killed writer left would otherwise stay for good, each at the archive's full size. Once
  // a process is enough: a run of many renames would otherwise read two folders for each.
  static std::set<std::string> cleared;
  if (cleared.insert(path).second) files::RemoveLeftovers(path);
  return WriteAccess::Ready;
}

ExtractResult ExtractEntryData(const std::string& path, const files::FileState& loaded, const CatalogueEntry& entry,
                               files::File& output) {
  files::File archive;
  switch (OpenLoadedArchive(path, loaded, archive)) {
    case OpenResult::Opened:
      break;
    case OpenResult::CannotOpen:
      return ExtractResult::CannotOpenArchive;
    case OpenResult::Changed:
      return ExtractResult::Changed;
  }
  return ExtractEntryData(archive, loaded, entry, output);
}

ReadAheadRun ReadAheadOver(const std::vector<CatalogueEntry>& entries, const std::vector<std::int32_t>& order,
                           std::size_t first, std::int64_t start, std::int64_t end, std::int64_t window,
                           std::int64_t maxGap, std::int64_t fileSize) {
  std::size_t k = first;
  for (; k < order.size(); ++k) {
    const CatalogueEntry& e = entries[static_cast<std::size_t>(order[k])];
    if (e.dataLength == 0) continue;
    const std::int64_t eEnd = std::int64_t{e.dataOffset} + e.dataLength;
    if (e.dataLength < 0 || e.dataOffset < end || e.dataOffset - end > maxGap || eEnd > fileSize ||
        eEnd - start > window) {
      break;
    }
    end = eEnd;
  }
  return {end, k};
}

ExtractResult ExtractEntryData(files::File& archive, const files::FileState& loaded, const CatalogueEntry& entry,
                               files::File& output) {
  if (!(files::StateOf(archive) == loaded)) return ExtractResult::Changed;
  if (entry.dataLength < 0 || entry.dataOffset < 0) return ExtractResult::EndOfFile;

  const auto length = static_cast<std::size_t>(entry.dataLength);
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[length == 0 ? 1 : length]);
  if (buffer) {
    if (length > 0 && archive.ReadAt(entry.dataOffset, buffer.get(), length) != length)
      return ExtractResult::EndOfFile;
    return output.Write(buffer.get(), length) ? ExtractResult::Done : ExtractResult::WriteFailed;
  }
  if (!archive.Seek(entry.dataOffset)) return ExtractResult::EndOfFile;
  for (std::size_t i = 0; i < length; ++i) {
    char byte;
    if (archive.Read(&byte, 1) != 1) return ExtractResult::EndOfFile;
    if (!output.Write(&byte, 1)) return ExtractResult::WriteFailed;
  }
  return ExtractResult::Done;
}

PatchResult PatchStoredName(const std::string& path, std::int32_t index, const char (&field)[kNameSize],
                            files::FileState* written) {
  files::ForgetBusyLock();
  files::File archive(path, files::File::Mode::Update);
  if (!archive.IsOpen()) return PatchResult::CannotOpen;
  if (index == -1) return PatchResult::NotFound;
  // Writing past the end would grow the file instead of renaming anything.
  const std::int64_t at = NameFieldOffset(index);
  if (archive.Size() < at + static_cast<std::int64_t>(kNameSize) || !archive.Seek(at)) return PatchResult::Corrupt;
  // The 128 bytes may cross a sector of the disk, and a power cut may keep one half of them: the
  // old name goes into a journal first, so a cut write is undone at the next load.
  files::InPlaceWrite write;
  if (write.Begin(archive, files::ResolvedPath(path), {{at, static_cast<std::int64_t>(kNameSize)}},
                  {std::string(field, sizeof field)}) != files::InPlaceWrite::Begun::Ready) {
    return PatchResult::WriteFailed;
  }
  // Only a close that succeeds after the commit's flush says the new name is on the disk.
  bool done = archive.Seek(at) && archive.Write(field, sizeof field) && write.Commit();
  if (!done) write.Undo();
  if (written != nullptr) *written = files::StateOf(archive);
  done = archive.Close() && done;
  return done ? PatchResult::Patched : PatchResult::WriteFailed;
}

PatchResult PatchStoredNames(const std::string& path, const std::vector<std::pair<std::int32_t, std::string>>& fields,
                             bool* busy) {
  if (busy != nullptr) *busy = false;
  files::File archive(path, files::File::Mode::Update);
  if (!archive.IsOpen()) return PatchResult::CannotOpen;
  const std::int64_t size = archive.Size();
  std::vector<files::InPlaceWrite::Range> ranges;
  std::vector<std::string> bytes;
  for (const auto& [index, field] : fields) {
    if (index < 0) return PatchResult::NotFound;
    const std::int64_t at = NameFieldOffset(index);
    if (field.size() != kNameSize || size < at + static_cast<std::int64_t>(kNameSize)) return PatchResult::Corrupt;
    ranges.push_back({at, static_cast<std::int64_t>(kNameSize)});
    bytes.push_back(field);
  }
  files::InPlaceWrite write;
  switch (write.Begin(archive, files::ResolvedPath(path), ranges, bytes)) {
    case files::InPlaceWrite::Begun::Ready:
      break;
    case files::InPlaceWrite::Begun::Busy:
      if (busy != nullptr) *busy = true;
      return PatchResult::WriteFailed;
    case files::InPlaceWrite::Begun::NoJournal:
      return PatchResult::WriteFailed;
  }
  bool done = true;
  for (std::size_t i = 0; i < ranges.size() && done; ++i) {
    done = archive.Seek(ranges[i].offset) && archive.Write(bytes[i].data(), bytes[i].size());
  }
  // Only a close that succeeds after the commit's flush says the new names are on the disk.
  done = done && write.Commit();
  if (!done) write.Undo();
  done = archive.Close() && done;
  return done ? PatchResult::Patched : PatchResult::WriteFailed;
}

const char kInUseMessage[] = "The GOB file is in use by another program.";

std::string InUseWhat() {
  const files::BusyLock busy = files::LastBusyLock();
  if (busy.path.empty()) return {};
  return std::string(", which is ") + (busy.changing ? "changing" : "reading") + " it";
}

std::string InUseMessage() {
  const files::BusyLock busy = files::LastBusyLock();
  if (busy.path.empty()) return kInUseMessage;
  return "The GOB file " + busy.path + " is in use by another program" + InUseWhat() + ".";
}

bool ReadAfterRecovery(const std::string& path, const std::function<bool(const RecoveryMessage&)>& tell,
                       const std::function<bool()>& read) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (!tell(Recover(path))) return false;
    if (!read()) break;
  }
  return true;
}

RecoveryMessage Recover(const std::string& path) {
  const files::Recovery found = files::RecoverInterruptedWrite(path);
  switch (found.kind) {
    case files::Recovery::Kind::None: {
      const std::string problem = files::StateFolderProblem();
      if (problem.empty()) return {RecoveryMessage::Kind::None, {}};
      return {RecoveryMessage::Kind::Warning, problem};
    }
    case files::Recovery::Kind::NotOurs:
      return {RecoveryMessage::Kind::Warning,
              "The file " + found.journal + " where a journal of " + path +
                  " would be is not one of this user's journals. It has been passed over."};
    case files::Recovery::Kind::SetAside:
      return {RecoveryMessage::Kind::Warning,
              "The journal " + found.journal + " of " + path + " was never finished, so the change it began never " +
                  "started. " +
                  (found.setAsideAs.empty() ? "It has been passed over."
                                            : "It has been set aside as " + found.setAsideAs + ".")};
    case files::Recovery::Kind::Undone:
      return {RecoveryMessage::Kind::Notice, "The last change to " + path + " was interrupted. It has been undone."};
    case files::Recovery::Kind::Completed:
      return {RecoveryMessage::Kind::Notice,
              "The last change to " + path + " was interrupted. It has been completed."};
    case files::Recovery::Kind::Mismatch:
      return {RecoveryMessage::Kind::Warning, "The journal " + found.journal + " of an interrupted change does not " +
                                                  "belong to " + path + " as it is now. It has been left alone."};
    case files::Recovery::Kind::Busy:
      return {RecoveryMessage::Kind::Refusal, InUseMessage()};
    case files::Recovery::Kind::Failed:
      break;
  }
  return {RecoveryMessage::Kind::Refusal, "The last change to " + path + " was interrupted, and it could not be " +
                                              "undone. The journal " + found.journal + " is kept for the next try."};
}

std::string InterruptedMessage(const std::string& journal) {
  return "Unable to replace the GOB file. It is put back as it was from " + journal + " when it is next opened.";
}

}  // namespace archive
