// Binary files on Windows: a handle of the system's own, kept as a C runtime descriptor so that the
// File record is the same on every system.
#include "files/file.h"

#include <windows.h>

#include "files/windows/long_paths.h"
#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <string_view>
#include <utility>

#include "files/file_internal.h"

// windows.h makes the word a macro for CreateDirectoryA; here it is the name of a FileOp.
#undef CreateDirectory

namespace files {

namespace {

// Others may read and write a file while it is open here, as with the C runtime's streams, and
// may rename or delete it: that is how a new archive takes the old one's place.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE HandleOf(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

bool Information(HANDLE h, BY_HANDLE_FILE_INFORMATION& info) { return GetFileInformationByHandle(h, &info) != 0; }

bool IsLink(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }

// The program's own working files (a new archive beside the old one, a journal, the copy kept
// for an undo, a temporary file) carry "parcelscope-" in their names. Windows shows a name that
// starts with a dot as any other, so such a file, which may be a whole copy of the archive, is
// made hidden instead; it is the user's own file that the program writes under any other name.
bool IsWorkingFile(const std::string& path) {
  const std::size_t slash = path.find_last_of("\\/");
  const std::string_view name = std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1);
  return name.find("parcelscope-") != std::string_view::npos;
}

std::int64_t Position(HANDLE h) {
  LARGE_INTEGER zero{}, at{};
  return SetFilePointerEx(h, zero, &at, FILE_CURRENT) ? at.QuadPart : -1;
}

bool MoveTo(HANDLE h, std::int64_t offset) {
  LARGE_INTEGER to{};
  to.QuadPart = offset;
  return SetFilePointerEx(h, to, nullptr, FILE_BEGIN) != 0;
}

}  // namespace


File::File(const std::string& path, Mode mode) : path_(path) {
  if (InjectedFailure(FileOp::Open, path)) {
    SetLastError(ERROR_GEN_FAILURE);
    return;
  }
  HANDLE h = INVALID_HANDLE_VALUE;
  bool created = false, truncated = false;
  auto open = [&](DWORD access, DWORD disposition, DWORD flags = 0) {
    const bool existed = ::files::long_paths::GetFileAttributesLong(path.c_str()) != INVALID_FILE_ATTRIBUTES;
    h = ::files::long_paths::CreateFileLong(
        path.c_str(), access, kShareAll, nullptr, disposition,
        (flags & FILE_ATTRIBUTE_HIDDEN) != 0 ? flags : FILE_ATTRIBUTE_NORMAL | flags, nullptr);
    created = h != INVALID_HANDLE_VALUE && !existed && disposition != OPEN_EXISTING;
    truncated = h != INVALID_HANDLE_VALUE && existed && disposition == CREATE_ALWAYS;
  };
  switch (mode) {
    case Mode::Read:
      open(GENERIC_READ, OPEN_EXISTING);
      break;
    case Mode::Write:
      open(GENERIC_WRITE, CREATE_ALWAYS);
      break;
    case Mode::WriteNoFollow:
      // The link itself is opened, so that a link in the file's place is seen and refused instead of
      // having its target written; the cut waits until that is known.
      open(GENERIC_WRITE, OPEN_ALWAYS, FILE_FLAG_OPEN_REPARSE_POINT);
      if (h != INVALID_HANDLE_VALUE) {
        BY_HANDLE_FILE_INFORMATION info{};
        if (!Information(h, info) || IsLink(info.dwFileAttributes) || !SetEndOfFile(h)) {
          CloseHandle(h);
          h = INVALID_HANDLE_VALUE;
          SetLastError(ERROR_ACCESS_DENIED);
        } else {
          truncated = !created;
        }
      }
      break;
    case Mode::Update:
      open(GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING);
      break;
    case Mode::CreateExclusive:
      open(GENERIC_READ | GENERIC_WRITE, CREATE_NEW, IsWorkingFile(path) ? FILE_ATTRIBUTE_HIDDEN : 0);
      break;
  }
  if (h == INVALID_HANDLE_VALUE) return;
  // A device or a pipe opens as well; for the program only a file on a disk is a file.
  if (GetFileType(h) != FILE_TYPE_DISK) {
    CloseHandle(h);
    SetLastError(ERROR_ACCESS_DENIED);
    return;
  }
  fd_ = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_BINARY);
  if (fd_ < 0) {
    CloseHandle(h);
    return;
  }
  ++internal::openFiles;
  if (CurrentFileJournal() != nullptr) {
    if (created) CurrentFileJournal()->Created(path);
    if (truncated) CurrentFileJournal()->Truncated(path, 0);
  }
}

std::size_t File::ReadAt(std::int64_t offset, void* buffer, std::size_t size) {
  if (!Seek(offset)) return 0;
  return Read(buffer, size);
}

std::size_t File::Read(void* buffer, std::size_t size) {
  if (fd_ < 0) return 0;
  if (InjectedFailure(FileOp::Read, path_)) {
    failed_ = true;
    return 0;
  }
  auto* out = static_cast<char*>(buffer);
  std::size_t done = 0;
  while (done < size) {
    DWORD want = static_cast<DWORD>(std::min<std::size_t>(size - done, 1u << 30));
    DWORD got = 0;
    if (!ReadFile(HandleOf(fd_), out + done, want, &got, nullptr)) {
      failed_ = true;
      return done;
    }
    if (got == 0) {
      atEnd_ = true;
      failed_ = true;
      return done;
    }
    done += got;
  }
  return done;
}

bool File::Write(const void* data, std::size_t size) {
  if (fd_ < 0 || failed_ || InjectedFailure(FileOp::Write, path_)) {
    failed_ = true;
    return false;
  }
  const HANDLE h = HandleOf(fd_);
  const std::int64_t at = CurrentFileJournal() != nullptr ? Position(h) : 0;
  const auto* in = static_cast<const char*>(data);
  std::size_t done = 0;
  while (done < size) {
    DWORD want = static_cast<DWORD>(std::min<std::size_t>(size - done, 1u << 30));
    DWORD put = 0;
    if (!WriteFile(h, in + done, want, &put, nullptr) || put == 0) {
      failed_ = true;
      return false;
    }
    done += put;
  }
  if (CurrentFileJournal() != nullptr && size > 0) CurrentFileJournal()->Wrote(path_, at, data, size);
  return true;
}

bool File::Seek(std::int64_t offset) {
  if (fd_ < 0) return false;
  if (offset < 0 || InjectedFailure(FileOp::Seek, path_) || !MoveTo(HandleOf(fd_), offset)) {
    failed_ = true;
    return false;
  }
  atEnd_ = false;
  return true;
}

std::int64_t File::Size() {
  if (fd_ < 0) return -1;
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(HandleOf(fd_), &size)) return -1;
  return size.QuadPart;
}

// Opening tells nothing of the size here.
std::int64_t File::OpenedSize() { return Size(); }

bool File::Sync() {
  if (fd_ < 0) return false;
  if (InjectedFailure(FileOp::Sync, path_) || !FlushFileBuffers(HandleOf(fd_))) failed_ = true;
  if (!failed_ && CurrentFileJournal() != nullptr) CurrentFileJournal()->Synced(path_);
  return !failed_;
}

bool File::Truncate(std::int64_t size) {
  if (fd_ < 0 || size < 0) return false;
  // The end of a file is set where its position is; the position itself stays where it was.
  const HANDLE h = HandleOf(fd_);
  const std::int64_t at = Position(h);
  bool ok = !InjectedFailure(FileOp::Truncate, path_) && at >= 0 && MoveTo(h, size) && SetEndOfFile(h) != 0;
  if (at >= 0) MoveTo(h, at);
  if (!ok) {
    failed_ = true;
    return false;
  }
  if (CurrentFileJournal() != nullptr) CurrentFileJournal()->Truncated(path_, size);
  return true;
}

// The system writes a file's cache out on its own schedule; nothing here asks for it sooner.
void File::StartWriteOut() {}

bool File::Reserve(std::int64_t size) {
  if (fd_ < 0 || size < 0) return false;
  if (InjectedFailure(FileOp::Allocate, path_)) {
    SetLastError(ERROR_DISK_FULL);
    failed_ = true;
    return false;
  }
  // Space is set aside without moving the end of the file. Asking for less than the file holds
  // would cut it, so only growth is asked for.
  if (size <= Size()) return true;
  FILE_ALLOCATION_INFO allocation{};
  allocation.AllocationSize.QuadPart = size;
  if (!SetFileInformationByHandle(HandleOf(fd_), FileAllocationInfo, &allocation, sizeof allocation)) {
    const DWORD error = GetLastError();
    if (error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL || error == ERROR_FILE_TOO_LARGE) {
      failed_ = true;
      return false;
    }
  }
  return true;
}

bool File::Close() {
  if (fd_ < 0) return false;
  bool ok = !failed_;
  if (InjectedFailure(FileOp::Close, path_)) ok = false;
  if (_close(fd_) != 0) ok = false;
  fd_ = -1;
  --internal::openFiles;
  return ok;
}

namespace {

// The folder part of path with its separator (or a drive's colon), empty for a bare name.
std::string FolderPart(const std::string& path) {
  const std::size_t end = path.find_last_of("\\/:");
  return end == std::string::npos ? std::string() : path.substr(0, end + 1);
}

// What may not be written over: a link (a reparse point, never followed), a folder, a device, and
// a file its owner made read-only, which Windows would not let anyone write either.
bool KeptFromWriting(DWORD attributes) {
  return (attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE |
                        FILE_ATTRIBUTE_READONLY)) != 0;
}

// A new file at path, never over anything, and never through a link; DELETE access lets the file
// be removed through this very handle, so that a failure removes the file made and nothing else.
HANDLE CreateNew(const std::string& path) {
  HANDLE h = ::files::long_paths::CreateFileLong(path.c_str(), GENERIC_WRITE | DELETE, kShareAll, nullptr, CREATE_NEW,
                                                 FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h != INVALID_HANDLE_VALUE && GetFileType(h) != FILE_TYPE_DISK) {
    CloseHandle(h);
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  return h;
}

bool Exists(DWORD error) { return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS; }

}  // namespace

OutputFile::OutputFile(const std::string& path) {
  path_ = path;
  Begin();
}

void OutputFile::Begin() {
  if (InjectedFailure(FileOp::Open, path_)) {
    SetLastError(ERROR_GEN_FAILURE);
    return;
  }
  HANDLE h = CreateNew(path_);
  if (h == INVALID_HANDLE_VALUE) {
    if (!Exists(GetLastError())) return;
    const DWORD attributes = ::files::long_paths::GetFileAttributesLong(path_.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || KeptFromWriting(attributes)) {
      SetLastError(ERROR_ACCESS_DENIED);
      return;
    }
    static unsigned long next = 0;
    const std::string folder = FolderPart(path_);
    // Cut to a length that keeps the whole name within what a folder allows.
    const std::string base = path_.substr(folder.size(), 100);
    for (int attempt = 0; attempt < 100 && h == INVALID_HANDLE_VALUE; ++attempt) {
      madePath_ = folder + "." + base + ".parcelscope-" + std::to_string(GetCurrentProcessId()) + "-" +
                  std::to_string(++next) + ".new";
      h = CreateNew(madePath_);
      if (h == INVALID_HANDLE_VALUE && !Exists(GetLastError())) break;
    }
    if (h == INVALID_HANDLE_VALUE) {
      madePath_.clear();
      return;
    }
    beside_ = true;
  } else {
    madePath_ = path_;
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_BINARY);
  if (fd < 0) {
    FILE_DISPOSITION_INFO remove{};
    remove.DeleteFile = TRUE;
    SetFileInformationByHandle(h, FileDispositionInfo, &remove, sizeof remove);
    CloseHandle(h);
    madePath_.clear();
    beside_ = false;
    return;
  }
  if (CurrentFileJournal() != nullptr) CurrentFileJournal()->Created(madePath_);
  file_ = File::Adopt(fd, madePath_);
}

void OutputFile::RemoveMade() {
  if (madePath_.empty()) return;
  bool removed = false;
  if (file_.IsOpen()) {
    // Marked through the handle it was made with, the file that goes is this one, whatever
    // another program has since done to its name; it goes when the handle closes.
    FILE_DISPOSITION_INFO remove{};
    remove.DeleteFile = TRUE;
    removed = SetFileInformationByHandle(HandleOf(file_.descriptor()), FileDispositionInfo, &remove, sizeof remove) !=
              0;
    file_.Close();
  }
  if (!removed) removed = ::files::long_paths::DeleteFileLong(madePath_.c_str()) != 0;
  if (removed && CurrentFileJournal() != nullptr) CurrentFileJournal()->Removed(madePath_);
  madePath_.clear();
}

bool OutputFile::Commit() {
  if (!file_.IsOpen()) return false;
  // A write that failed is known before the close, and the file is removed through its handle.
  bool ok = !file_.failed();
  // The old file's bytes may go only once the new ones are on the disk: a power cut after the
  // move must not find the name on a file that is not yet whole.
  if (ok && beside_) ok = file_.Sync();
  if (!ok) {
    Abandon();
    return false;
  }
  ok = file_.Close();
  if (ok && beside_) {
    // Something other than an ordinary file may have come into the name's place meanwhile; it is
    // refused as at the start. The move asked to write through is on the disk when it returns.
    const DWORD attributes = ::files::long_paths::GetFileAttributesLong(path_.c_str());
    ok = (attributes == INVALID_FILE_ATTRIBUTES || !KeptFromWriting(attributes)) &&
         !InjectedFailure(FileOp::Rename, path_) &&
         ::files::long_paths::MoveFileExLong(madePath_.c_str(), path_.c_str(),
                                             MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    if (ok && CurrentFileJournal() != nullptr) CurrentFileJournal()->Renamed(madePath_, path_);
  }
  if (ok) madePath_.clear();
  Abandon();
  return ok;
}

// Windows has no flush of a whole volume that a user may ask for: each file is made durable as
// Commit makes it.
bool OutputFile::CommitUnflushed(bool& replaced) {
  replaced = beside_;
  return Commit();
}

void OutputFile::Abandon() {
  RemoveMade();
  file_.Close();
  Reset();
}

void OutputFile::Reset() {
  beside_ = false;
  madePath_.clear();
}

OutputFile::OutputFile(OutputFile&& other) noexcept { *this = std::move(other); }

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
  if (this != &other) {
    Abandon();
    file_ = std::move(other.file_);
    path_ = std::move(other.path_);
    madePath_ = std::exchange(other.madePath_, {});
    beside_ = std::exchange(other.beside_, false);
  }
  return *this;
}

}  // namespace files
