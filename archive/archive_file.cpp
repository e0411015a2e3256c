#include "archive/archive_file.h"

#include <chrono>
#include <memory>
#include <new>

#include "platform/leftovers.h"

namespace {

// Long enough for another Parcelscope to finish a rename or a small rewrite, short enough that a
// person is not left wondering.
constexpr std::chrono::milliseconds kLockWait{2000};

}  // namespace

LoadResult LoadCatalogue(const std::string& path, Catalogue& catalogue, platform::FileState& state,
                         const std::function<void(const CatalogueEntry&)>& onNewDirectory, bool& refreshed) {
  refreshed = false;
  platform::File file(path, platform::File::Mode::Read);
  // Taken from the file that is read, so a change made after this moment is noticed later.
  state = platform::StateOf(file);
  if (!file.IsOpen()) return LoadResult::CannotOpen;
  FileByteSource source(file);
  std::int32_t count = 0;
  switch (ReadArchiveHeader(source, count)) {
    case ReadResult::InvalidMagic: return LoadResult::InvalidMagic;
    case ReadResult::ShortHeader: return LoadResult::ShortHeader;
    default: break;
  }
  ReadResult result = ReloadArchiveRecords(source, count, catalogue, onNewDirectory, refreshed);
  return result == ReadResult::BadIndex ? LoadResult::BadIndex : LoadResult::Loaded;
}

bool ArchiveUnchangedSince(const std::string& path, const platform::FileState& loaded) {
  return platform::StateOfPath(path) == loaded;
}

OpenResult OpenLoadedArchive(const std::string& path, const platform::FileState& loaded, platform::File& file) {
  file = platform::File(path, platform::File::Mode::Read);
  if (!file.IsOpen()) return OpenResult::CannotOpen;
  if (platform::StateOf(file) == loaded) return OpenResult::Opened;
  file.Close();
  return OpenResult::Changed;
}

WriteAccess BeginArchiveWrite(const std::string& path, const platform::FileState& loaded, platform::FileLock& lock) {
  if (lock.Acquire(path, kLockWait) == platform::FileLock::Result::Busy) return WriteAccess::Busy;
  if (!ArchiveUnchangedSince(path, loaded)) return WriteAccess::Changed;
  // What a killed writer left would otherwise stay for good, each at the archive's full size.
  platform::RemoveLeftovers(path);
  return WriteAccess::Ready;
}

ExtractResult ExtractEntryData(const std::string& path, const platform::FileState& loaded, const CatalogueEntry& entry,
                               platform::File& output) {
  platform::File archive;
  switch (OpenLoadedArchive(path, loaded, archive)) {
    case OpenResult::Opened: break;
    case OpenResult::CannotOpen: return ExtractResult::CannotOpenArchive;
    case OpenResult::Changed: return ExtractResult::Changed;
  }
  return ExtractEntryData(archive, loaded, entry, output);
}

ExtractResult ExtractEntryData(platform::File& archive, const platform::FileState& loaded, const CatalogueEntry& entry,
                               platform::File& output) {
  if (!(platform::StateOf(archive) == loaded)) return ExtractResult::Changed;
  if (entry.dataLength < 0 || entry.dataOffset < 0) return ExtractResult::EndOfFile;

  const auto length = static_cast<std::size_t>(entry.dataLength);
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[length == 0 ? 1 : length]);
  if (buffer) {
    if (length > 0 && archive.ReadAt(entry.dataOffset, buffer.get(), length) != length) return ExtractResult::EndOfFile;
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
                            platform::FileState* written) {
  platform::File archive(path, platform::File::Mode::Update);
  if (!archive.IsOpen()) return PatchResult::CannotOpen;
  if (index == -1) return PatchResult::NotFound;
  // Writing past the end would grow the file instead of renaming anything.
  const std::int64_t at = NameFieldOffset(index);
  if (archive.Size() < at + static_cast<std::int64_t>(kNameSize) || !archive.Seek(at)) return PatchResult::Corrupt;
  // Only a close that succeeds after a sync says the new name is on the disk.
  bool done = archive.Write(field, sizeof field);
  done = archive.Sync() && done;
  if (written != nullptr) *written = platform::StateOf(archive);
  done = archive.Close() && done;
  return done ? PatchResult::Patched : PatchResult::WriteFailed;
}
