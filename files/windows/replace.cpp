// The safe replace, the change check and the lock on Windows: a new file beside the archive,
// flushed (FlushFileBuffers) and moved over it with ::files::long_paths::MoveFileExLong(MOVEFILE_REPLACE_EXISTING |
// MOVEFILE_WRITE_THROUGH); a byte-range lock (LockFileEx) between the programs that edit it.
#include "files/replace.h"

#include <windows.h>

#include "files/windows/long_paths.h"
#include <io.h>

#include <cstdlib>
#include <thread>
#include <vector>

#include "files/file_internal.h"
#include "files/file_services.h"
#include "files/journal.h"

namespace files {

namespace {

HANDLE HandleOf(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

// Windows counts file times in 100 ns steps from 1601; the state keeps them from 1970.
constexpr std::int64_t kTicksPerSecond = 10000000;
constexpr std::int64_t kTicksTo1970 = 116444736000000000;

FileState FromHandle(HANDLE h) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (h == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(h, &info)) return FileState{};
  FileState state;
  state.known = true;
  state.device = info.dwVolumeSerialNumber;
  state.inode = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  state.size = static_cast<std::int64_t>((static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
  const std::int64_t ticks =
      static_cast<std::int64_t>((static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
                                info.ftLastWriteTime.dwLowDateTime) -
      kTicksTo1970;
  state.modifiedSeconds = ticks / kTicksPerSecond;
  state.modifiedNanoseconds = (ticks % kTicksPerSecond) * 100;
  // The change time, which no program sets back, is only in the file's basic information.
  FILE_BASIC_INFO basic{};
  if (GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic)) {
    const std::int64_t changed = basic.ChangeTime.QuadPart - kTicksTo1970;
    state.changedSeconds = changed / kTicksPerSecond;
    state.changedNanoseconds = (changed % kTicksPerSecond) * 100;
  }
  return state;
}

// Looks at a file without reading it, following links as opening the path does.
HANDLE OpenToLook(const std::string& path) {
  return ::files::long_paths::CreateFileLong(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                             nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// Windows locks are binding on every reader and writer of the bytes they cover, so the lock takes
// one byte far past the end of any archive: the programs that ask for it exclude each other, and
// everyone else reads and writes the file as before.
bool LockFar(HANDLE h) {
  OVERLAPPED at{};
  at.Offset = 0xFFFFFFFEu;
  at.OffsetHigh = 0x7FFFFFFFu;
  return LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at) != 0;
}

// The readers' lock is another far byte: readers share it, a writer in place holds it alone.
LockWait FarReadersLock(File& file, bool exclusive, std::chrono::milliseconds timeout) {
  if (!file.IsOpen() || InjectedFailure(FileOp::Lock, file.path())) return LockWait::Failed;
  const HANDLE h = HandleOf(file.descriptor());
  internal::LockWaiter waiter(file.path(), !exclusive, timeout);
  for (;;) {
    OVERLAPPED at{};
    at.Offset = 0xFFFFFFFDu;
    at.OffsetHigh = 0x7FFFFFFFu;
    const DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
    if (LockFileEx(h, flags, 0, 1, 0, &at)) return LockWait::Held;
    const DWORD error = GetLastError();
    if (error != ERROR_LOCK_VIOLATION && error != ERROR_IO_PENDING) return LockWait::Failed;
    if (!waiter.KeepWaiting()) return LockWait::Busy;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

bool SameFile(HANDLE h, const std::string& path) {
  HANDLE named = OpenToLook(path);
  FileState a = FromHandle(h), b = FromHandle(named);
  if (named != INVALID_HANDLE_VALUE) CloseHandle(named);
  return a.known && b.known && a.device == b.device && a.inode == b.inode;
}

// The new file beside target, made for this replace only: a name that says whose and what it is,
// so one left by a killed run is recognised, and that no other replace can be using.
File CreateBeside(const std::string& target, std::string& name) {
  static unsigned long next = 0;
  const std::string folder = ParentFolder(target);
  std::size_t slash = target.find_last_of("\\/");
  std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  if (base.size() > 100) base.resize(100);
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = JoinPath(folder, "." + base + ".parcelscope-" + std::to_string(GetCurrentProcessId()) + "-" +
                                std::to_string(++next) + ".new");
    SetLastError(ERROR_SUCCESS);
    File file(name, File::Mode::CreateExclusive);
    const DWORD error = GetLastError();
    if (file.IsOpen() || (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS)) {
      if (!file.IsOpen()) name.clear();
      return file;
    }
  }
  name.clear();
  return File();
}

// A second name, keptName, for the file at path, which must still be the file described by info:
// the move about to put another file at path leaves this one alive under it. NTFS gives one; a
// drive without hard links (FAT) does not, and the caller copies instead.
bool LinkKept(const std::string& path, const BY_HANDLE_FILE_INFORMATION& info, const std::string& keptName) {
  if (InjectedFailure(FileOp::Link, keptName) ||
      !::files::long_paths::CreateHardLinkLong(keptName.c_str(), path.c_str(), nullptr)) {
    return false;
  }
  HANDLE h = OpenToLook(keptName);
  BY_HANDLE_FILE_INFORMATION linked{};
  const bool same = h != INVALID_HANDLE_VALUE && GetFileInformationByHandle(h, &linked) &&
                    linked.dwVolumeSerialNumber == info.dwVolumeSerialNumber &&
                    linked.nFileIndexHigh == info.nFileIndexHigh && linked.nFileIndexLow == info.nFileIndexLow;
  if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  if (!same) {
    ::files::long_paths::DeleteFileLong(keptName.c_str());
    return false;
  }
  if (CurrentFileJournal() != nullptr) CurrentFileJournal()->Linked(path, keptName);
  return true;
}

// Removes a file of the program's that may carry the archive's read-only attribute.
void RemoveOwn(const std::string& path) {
  const DWORD attributes = ::files::long_paths::GetFileAttributesLong(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    ::files::long_paths::SetFileAttributesLong(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
  }
  RemoveFile(path);
}

}  // namespace

std::string ParentFolder(const std::string& path) {
  std::size_t slash = path.find_last_of("\\/");
  if (slash == std::string::npos) return ".";
  return path.substr(0, slash + (slash == 0 || path[slash - 1] == ':' ? 1 : 0));
}

// The file a path names once every link on the way is followed; the path itself when it cannot
// be resolved, so the failure shows where the file is opened.
std::string ResolvedPath(const std::string& path) {
  HANDLE h = OpenToLook(path);
  if (h == INVALID_HANDLE_VALUE) return path;
  char buffer[MAX_PATH * 4];
  DWORD n = ::files::long_paths::GetFinalPathNameByHandleLong(h, buffer, sizeof buffer,
                                                              FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  CloseHandle(h);
  if (n == 0 || n >= sizeof buffer) return path;
  std::string resolved(buffer, n);
  // "\\?\C:\..." names a path on a drive; the drive's own form is the one the program shows.
  if (resolved.rfind("\\\\?\\", 0) == 0 && resolved.size() > 6 && resolved[5] == ':') {
    resolved.erase(0, 4);
  }
  return resolved;
}

std::string StateFolder() {
  const char* local = std::getenv("LOCALAPPDATA");
  if (local == nullptr || local[0] == '\0') return {};
  return JoinPath(local, "Parcelscope");
}

// The state folder is the user's own under LOCALAPPDATA, which no other user can write.
std::string UsableStateFolder(bool makeIt) {
  const std::string folder = StateFolder();
  if (folder.empty()) return {};
  if (makeIt) CreateDirectoryA(folder.c_str(), nullptr);
  const DWORD attributes = GetFileAttributesA(folder.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
      (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return {};
  }
  return folder;
}

std::string StateFolderProblem() { return {}; }

OwnFile OpenOwnFile(const std::string& path, File& file) {
  file = File();
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    // A name the system cannot even look at (a quote in it, a device) has no file either.
    const DWORD error = GetLastError();
    return error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION ? OwnFile::Unreadable : OwnFile::Missing;
  }
  if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) return OwnFile::NotOurs;
  file = File(path, File::Mode::Read);
  return file.IsOpen() ? OwnFile::Opened : OwnFile::NotOurs;
}

std::string ReadOwnNote(const std::string& path, std::size_t limit, bool& present) {
  present = false;
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return {};
  present = true;
  std::string bytes(limit, '\0');
  DWORD got = 0;
  if (!ReadFile(h, bytes.data(), static_cast<DWORD>(limit), &got, nullptr)) got = 0;
  CloseHandle(h);
  bytes.resize(got);
  return bytes;
}

bool WriteOwnNote(const std::string& path, const std::string& bytes) {
  HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD wrote = 0;
  bool ok = WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &wrote, nullptr) && wrote == bytes.size();
  ok = CloseHandle(h) && ok;
  if (!ok) DeleteFileA(path.c_str());
  return ok;
}

void RemoveOwnNote(const std::string& path) { DeleteFileA(path.c_str()); }

// Windows has no file system in memory that a program may be handed as a folder of its own.
bool KeepsAcrossPowerCut(const std::string&) { return true; }

LockWait ShareWithReaders(File& file, std::chrono::milliseconds timeout) {
  return FarReadersLock(file, false, timeout);
}
LockWait ExcludeReaders(File& file, std::chrono::milliseconds timeout) { return FarReadersLock(file, true, timeout); }

bool FileLock::HeldHere(const std::string& path) {
  const FileState wanted = StateOfPath(path);
  if (!wanted.known) return false;
  for (int fd : internal::HeldLocks()) {
    const FileState held = FromHandle(HandleOf(fd));
    if (held.known && held.device == wanted.device && held.inode == wanted.inode) return true;
  }
  return false;
}

FileState StateOf(File& file) {
  if (!file.IsOpen()) return FileState{};
  return FromHandle(HandleOf(file.descriptor()));
}

FileState StateOfPath(const std::string& path) {
  HANDLE h = OpenToLook(path);
  FileState state = FromHandle(h);
  if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  return state;
}

FileLock::Result FileLock::Acquire(const std::string& path, std::chrono::milliseconds timeout) {
  Release();
  if (InjectedFailure(FileOp::Lock, path)) return Result::Failed;
  internal::LockWaiter waiter(path, true, timeout);
  for (;;) {
    HANDLE h = ::files::long_paths::CreateFileLong(path.c_str(), GENERIC_READ,
                                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return Result::Failed;
    if (LockFar(h)) {
      // A writer that replaced the file while this one waited locked the file it put there; the
      // lock just granted is on the file that was moved away, so it is tried again on the new one.
      if (SameFile(h, path)) {
        fd_ = _open_osfhandle(reinterpret_cast<intptr_t>(h), 0);
        if (fd_ < 0) {
          CloseHandle(h);
          return Result::Failed;
        }
        internal::HeldLocks().push_back(fd_);
        return Result::Locked;
      }
      CloseHandle(h);
      continue;
    }
    const DWORD error = GetLastError();
    CloseHandle(h);
    if (error != ERROR_LOCK_VIOLATION && error != ERROR_IO_PENDING) return Result::Failed;
    if (!waiter.KeepWaiting()) return Result::Busy;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// The old file's lock goes before the rename here, when letting go of it frees nothing yet.
void FileLock::ReleaseWithoutWaiting() { Release(); }

void FileLock::Release() {
  // Closing the last handle of the file releases its locks.
  if (fd_ >= 0) {
    internal::ForgetHeldLock(fd_);
    _close(fd_);
  }
  fd_ = -1;
}

bool FileLock::Take(int fd) {
  Release();
  HANDLE own = INVALID_HANDLE_VALUE;
  if (!DuplicateHandle(GetCurrentProcess(), HandleOf(fd), GetCurrentProcess(), &own, 0, FALSE,
                       DUPLICATE_SAME_ACCESS)) {
    return false;
  }
  if (!LockFar(own)) {
    CloseHandle(own);
    return false;
  }
  int ownFd = _open_osfhandle(reinterpret_cast<intptr_t>(own), 0);
  if (ownFd < 0) {
    CloseHandle(own);
    return false;
  }
  fd_ = ownFd;
  internal::HeldLocks().push_back(fd_);
  return true;
}

bool SyncFolder(const std::string& folder) {
  if (InjectedFailure(FileOp::SyncFolder, folder)) return false;
  // Windows has no flush for a folder's entries: a file's flush writes its own entry, and a
  // rename asked for with MOVEFILE_WRITE_THROUGH is on the disk when it returns.
  if (::files::long_paths::GetFileAttributesLong(folder.c_str()) == INVALID_FILE_ATTRIBUTES) return false;
  if (CurrentFileJournal() != nullptr) CurrentFileJournal()->SyncedFolder(folder);
  return true;
}

bool RenameFileExclusive(const std::string& from, const std::string& to) {
  if (InjectedFailure(FileOp::Rename, to) || !MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) {
    return false;
  }
  if (CurrentFileJournal() != nullptr) CurrentFileJournal()->Renamed(from, to);
  return true;
}

bool RenameFile(const std::string& from, const std::string& to) {
  if (InjectedFailure(FileOp::Rename, to) ||
      !::files::long_paths::MoveFileExLong(from.c_str(), to.c_str(),
                                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return false;
  }
  if (CurrentFileJournal() != nullptr) CurrentFileJournal()->Renamed(from, to);
  return true;
}

ReplaceResult ReplaceContents(File& source, std::int64_t length, const std::string& target, FileLock* lock,
                              ReplaceWay* way, std::string* journal, KeptContents* kept) {
  const std::string file = ResolvedPath(target);
  if (way != nullptr) *way = ReplaceWay::InPlace;
  if (kept != nullptr) *kept = KeptContents{};
  HANDLE h = OpenToLook(file);
  BY_HANDLE_FILE_INFORMATION info{};
  const bool looked = h != INVALID_HANDLE_VALUE && GetFileInformationByHandle(h, &info);
  if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  if (!looked || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return ReplaceResult::Unchanged;
  // The read-only attribute is the user's word that the file is not to be changed, as a file
  // without write permission is on Linux; a rename over it would go through on some systems.
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return ReplaceResult::Unchanged;
  }
  // A file with other hard links keeps them only when it is written in place.
  if (info.nNumberOfLinks > 1) return ReplaceInPlace(source, length, file, journal, kept);

  std::string freshName;
  File fresh = CreateBeside(file, freshName);
  if (!fresh.IsOpen()) return ReplaceInPlace(source, length, file, journal, kept);
  if (way != nullptr) *way = ReplaceWay::Rename;
  bool ok = CopyWholeFile(source, length, fresh) && fresh.Sync();
  // The new file is locked before it takes the archive's place. The old file's lock has to go
  // first, since a file held open by another handle cannot be moved over here: a writer waiting on
  // the old file may take it in the moment before the rename. Such a writer still checks the file
  // it copies from against what it loaded, which the rename makes another file.
  FileLock freshLock;
  if (ok && lock != nullptr && lock->Held()) ok = freshLock.Take(fresh.descriptor());
  if (freshLock.Held()) lock->Swap(freshLock);
  freshLock.Release();
  ok = fresh.Close() && ok;
  // The archive's own attributes (read-only, hidden, archive) go with it to the new file.
  if (ok) ::files::long_paths::SetFileAttributesLong(freshName.c_str(), info.dwFileAttributes);
  // The file being replaced lives on under a second name; a drive that gives it none gets a copy.
  KeptContents keeping;
  if (ok && kept != nullptr) {
    const std::string keptName = KeptNameBeside(file);
    const std::int64_t size =
        static_cast<std::int64_t>((static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
    if (LinkKept(file, info, keptName)) {
      keeping = KeptContents{keptName, 0, size, false, StateOfPath(keptName)};
    } else {
      CopyToKept(file, keptName, keeping);
    }
  }
  const bool renamed = ok && RenameFile(freshName, file);
  const DWORD why = renamed ? ERROR_SUCCESS : GetLastError();
  if (!renamed) {
    ::files::long_paths::SetFileAttributesLong(freshName.c_str(), FILE_ATTRIBUTE_NORMAL);
    RemoveFile(freshName);
    if (!keeping.path.empty()) RemoveOwn(keeping.path);
    // A file that another program holds open without letting others delete it (a reader) cannot
    // be moved over: the archive is in use, which is what the user is told.
    if (ok && (why == ERROR_SHARING_VIOLATION || why == ERROR_LOCK_VIOLATION || why == ERROR_ACCESS_DENIED)) {
      SetLastError(why);
      return ReplaceResult::Busy;
    }
    SetLastError(why);
    return ReplaceResult::Unchanged;
  }
  // The old archive kept under its second name for an undo is a working file: out of sight.
  if (!keeping.path.empty() && !keeping.journal) {
    ::files::long_paths::SetFileAttributesLong(
        keeping.path.c_str(), (info.dwFileAttributes & ~FILE_ATTRIBUTE_NORMAL) | FILE_ATTRIBUTE_HIDDEN);
  }
  if (kept != nullptr) *kept = keeping;
  return SyncFolder(ParentFolder(file)) ? ReplaceResult::Replaced : ReplaceResult::NotDurable;
}

ReplaceResult PutBackKept(const KeptContents& kept, const std::string& target, FileLock* lock, std::string* journal) {
  if (kept.journal) {
    File source(kept.path, File::Mode::Read);
    if (!source.IsOpen()) return ReplaceResult::Unchanged;
    const ReplaceResult result = PutBackJournaled(source, kept, target, journal);
    source.Close();
    if (result == ReplaceResult::Replaced || result == ReplaceResult::NotDurable) RemoveOwn(kept.path);
    return result;
  }
  // The kept file is the old archive itself, with its own attributes: moved over the archive, no
  // copy made. It is locked before it takes the archive's place, and the old lock goes first, as
  // the replace does it.
  const std::string file = ResolvedPath(target);
  if (!StateOfPath(file).known) return ReplaceResult::Unchanged;
  // The archive's attributes as they are now are the user's; the kept file, hidden, takes them.
  const DWORD attributes = ::files::long_paths::GetFileAttributesLong(file.c_str());
  File source(kept.path, File::Mode::Read);
  if (!source.IsOpen() || kept.offset != 0 || source.Size() != kept.length) return ReplaceResult::Unchanged;
  FileLock keptLock;
  if (lock != nullptr && lock->Held() && !keptLock.Take(source.descriptor())) return ReplaceResult::Unchanged;
  source.Close();
  if (keptLock.Held()) lock->Swap(keptLock);
  keptLock.Release();
  if (!RenameFile(kept.path, file)) return ReplaceResult::Unchanged;
  if (attributes != INVALID_FILE_ATTRIBUTES) ::files::long_paths::SetFileAttributesLong(file.c_str(), attributes);
  return SyncFolder(ParentFolder(file)) ? ReplaceResult::Replaced : ReplaceResult::NotDurable;
}

void DiscardKept(const KeptContents& kept) {
  if (!kept.path.empty()) RemoveOwn(kept.path);
}

}  // namespace files
