#include "files/replace.h"

#include <fcntl.h>
#include <acl/libacl.h>
#include <sys/acl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <chrono>
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <thread>
#include <vector>

#include "files/file_internal.h"
#include "files/file_services.h"
#include "files/journal.h"

namespace files {

namespace {

FileState FromStat(const struct stat& info) {
  FileState state;
  state.known = true;
  state.device = static_cast<std::uint64_t>(info.st_dev);
  state.inode = static_cast<std::uint64_t>(info.st_ino);
  state.size = static_cast<std::int64_t>(info.st_size);
  state.modifiedSeconds = static_cast<std::int64_t>(info.st_mtim.tv_sec);
  state.modifiedNanoseconds = static_cast<std::int64_t>(info.st_mtim.tv_nsec);
  state.changedSeconds = static_cast<std::int64_t>(info.st_ctim.tv_sec);
  state.changedNanoseconds = static_cast<std::int64_t>(info.st_ctim.tv_nsec);
  return state;
}

bool SameFile(int fd, const std::string& path) {
  struct stat open {
  }, named{};
  return ::fstat(fd, &open) == 0 && ::stat(path.c_str(), &named) == 0 && open.st_dev == named.st_dev &&
         open.st_ino == named.st_ino;
}

// The readers' lock is a record lock of the open file itself (not a flock, which the writers'
// lock is): the two never meet, so readers wait only for a writer in place, never for a rewrite
// that puts a new file in the archive's place.
LockWait RecordLock(File& file, short type, std::chrono::milliseconds timeout) {
  if (!file.IsOpen()) return LockWait::Failed;
  if (InjectedFailure(FileOp::Lock, file.path())) return LockWait::Failed;
  // A reader waits for a writer in place, which is changing the file; a writer in place for readers.
  internal::LockWaiter waiter(file.path(), type == F_RDLCK, timeout);
  for (;;) {
    struct flock range {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    if (::fcntl(file.descriptor(), F_OFD_SETLK, &range) == 0) return LockWait::Held;
    if (errno != EAGAIN && errno != EACCES && errno != EINTR) return LockWait::Failed;
    if (!waiter.KeepWaiting()) return LockWait::Busy;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void RemoveQuietly(const std::string& path) { RemoveFile(path); }

// The name of the new file beside target, the first of several tries.
std::string BesideName(const std::string& target, unsigned long number) {
  std::string base = target.substr(target.rfind('/') + 1);
  if (base.size() > 100) base.resize(100);
  return JoinPath(ParentFolder(target),
                  "." + base + ".parcelscope-" + std::to_string(::getpid()) + "-" + std::to_string(number) + ".new");
}

// source itself under a new name beside target, when it holds exactly length bytes and lives on
// target's file system: linked through /proc/self/fd, so the file linked is the one source has
// open, whatever its name in the folder for temporary files now names. Not open when it cannot be
// done; the caller then copies.
File LinkBeside(File& source, std::int64_t length, const std::string& target, std::string& name) {
  static unsigned long next = 0;
  struct stat held {
  }, folder{};
  if (!source.IsOpen() || ::fstat(source.descriptor(), &held) != 0 || held.st_size != length ||
      ::stat(ParentFolder(target).c_str(), &folder) != 0 || folder.st_dev != held.st_dev) {
    return File();
  }
  const std::string self = "/proc/self/fd/" + std::to_string(source.descriptor());
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = BesideName(target, ++next);
    if (InjectedFailure(FileOp::Link, name)) break;
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      struct stat linked {};
      const int fd = ::open(name.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
      if (fd >= 0 && ::fstat(fd, &linked) == 0 && linked.st_dev == held.st_dev && linked.st_ino == held.st_ino) {
        if (CurrentFileJournal() != nullptr) CurrentFileJournal()->Linked(source.path(), name);
        return File::Adopt(fd, name);
      }
      if (fd >= 0) ::close(fd);
      ::unlink(name.c_str());
      break;
    }
    if (errno != EEXIST) break;
  }
  name.clear();
  return File();
}

// The new file beside target, made for this replace only: a hidden name that says whose and what it
// is, so one left by a killed run is recognised, and that no other replace can be using.
File CreateBeside(const std::string& target, std::string& name) {
  static unsigned long next = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = BesideName(target, ++next);
    errno = 0;
    File file(name, File::Mode::CreateExclusive);
    if (file.IsOpen() || errno != EEXIST) {
      if (!file.IsOpen()) name.clear();
      return file;
    }
  }
  name.clear();
  return File();
}

// A second name, keptName, for the file at path, which must still be the file described by info:
// the replace about to put another file at path leaves this one alive under it.
bool LinkKept(const std::string& path, const struct stat& info, const std::string& keptName) {
  if (InjectedFailure(FileOp::Link, keptName) || ::link(path.c_str(), keptName.c_str()) != 0) return false;
  struct stat linked {};
  if (::lstat(keptName.c_str(), &linked) != 0 || linked.st_dev != info.st_dev || linked.st_ino != info.st_ino) {
    ::unlink(keptName.c_str());
    return false;
  }
  if (CurrentFileJournal() != nullptr) CurrentFileJournal()->Linked(path, keptName);
  return true;
}

}  // namespace

bool internal::CopyAccess(int from, int to, bool attributes) {
  const std::string self = "/proc/self/fd/" + std::to_string(from);
  // The list first: a list of only the owner, group and other entries is the mode, which the
  // caller has given already, and a file system without lists takes no other.
  if (acl_t acl = ::acl_get_file(self.c_str(), ACL_TYPE_ACCESS)) {
    const bool plain = ::acl_equiv_mode(acl, nullptr) == 0;
    const bool ok = plain || ::acl_set_fd(to, acl) == 0;
    ::acl_free(acl);
    if (!ok) return false;
  } else if (errno != ENOTSUP && errno != ENOSYS) {
    return false;
  }
  if (!attributes) return true;
  std::vector<char> names(4096);
  ssize_t listed;
  while ((listed = ::listxattr(self.c_str(), names.data(), names.size())) < 0 && errno == ERANGE) {
    names.resize(names.size() * 2);
  }
  if (listed < 0) return errno == ENOTSUP;
  std::vector<char> value, there;
  for (ssize_t at = 0; at < listed;) {
    const std::string name(names.data() + at);
    at += static_cast<ssize_t>(name.size()) + 1;
    // The lists are libacl's, above.
    if (name == "system.posix_acl_access" || name == "system.posix_acl_default") continue;
    ssize_t size = ::getxattr(self.c_str(), name.c_str(), nullptr, 0);
    if (size < 0) return false;
    value.resize(static_cast<std::size_t>(size) + 1);
    size = ::getxattr(self.c_str(), name.c_str(), value.data(), value.size());
    if (size < 0) return false;
    // A label the new file has already (a security label given to every file in the folder) is
    // not set again: setting it may need a privilege that giving the same value does not.
    there.resize(static_cast<std::size_t>(size) + 1);
    const ssize_t has = ::fgetxattr(to, name.c_str(), there.data(), there.size());
    if (has == size && std::equal(value.begin(), value.begin() + size, there.begin())) continue;
    if (::fsetxattr(to, name.c_str(), value.data(), static_cast<std::size_t>(size), 0) != 0) return false;
  }
  return true;
}

std::string ResolvedPath(const std::string& path) {
  char buffer[PATH_MAX];
  return ::realpath(path.c_str(), buffer) != nullptr ? std::string(buffer) : path;
}

std::string ParentFolder(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string StateFolder() {
  // XDG asks for an absolute path and for a relative one to be ignored.
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state != nullptr && state[0] == '/') return JoinPath(state, "parcelscope");
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] != '/') return {};
  return JoinPath(JoinPath(JoinPath(home, ".local"), "state"), "parcelscope");
}

namespace {
std::string stateFolderProblem;
bool stateFolderProblemTold = false;
}  // namespace

std::string UsableStateFolder(bool makeIt) {
  const std::string folder = StateFolder();
  if (folder.empty()) return {};
  if (makeIt) {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(ParentFolder(folder)), ec);
    ::mkdir(folder.c_str(), 0700);
  }
  // Looked at on the folder opened, never through a link: a link there would send the journals,
  // and the narrowing of the folder's mode, wherever it leads.
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  std::string problem;
  struct stat info {};
  if (fd < 0) {
    struct stat link {};
    if (errno != ELOOP && errno != ENOTDIR) return {};
    problem = ::lstat(folder.c_str(), &link) == 0 && S_ISLNK(link.st_mode) ? "it is a symbolic link"
                                                                           : "it is not a folder";
  } else if (::fstat(fd, &info) != 0) {
    problem = "it cannot be looked at";
  } else if (info.st_uid != ::geteuid()) {
    problem = "it belongs to another user";
  } else if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    problem = "others may write in it";
  } else if ((info.st_mode & 077) != 0 && ::fchmod(fd, 0700) != 0) {
    problem = "its permissions cannot be narrowed to its owner";
  }
  if (fd >= 0) ::close(fd);
  if (problem.empty()) return folder;
  if (stateFolderProblem.empty()) {
    stateFolderProblem = "The state folder " + folder + " is not used: " + problem +
                         ". Interrupted changes are kept beside each archive instead.";
  }
  return {};
}

std::string StateFolderProblem() {
  if (stateFolderProblemTold || stateFolderProblem.empty()) return {};
  stateFolderProblemTold = true;
  return stateFolderProblem;
}

OwnFile OpenOwnFile(const std::string& path, File& file) {
  file = File();
  const std::size_t slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty()) return OwnFile::NotOurs;
  int folder;
  do {
    folder = ::open(ParentFolder(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (folder < 0 && errno == EINTR);
  if (folder < 0) return errno == ENOENT || errno == ENOTDIR ? OwnFile::Missing : OwnFile::Unreadable;
  // Nothing at the name is the common case, and costs no call of the file seam: the fault loops
  // count the calls of a load, which looks at several names a journal may have.
  struct stat there {};
  if (::fstatat(folder, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT) {
    ::close(folder);
    return OwnFile::Missing;
  }
  if (InjectedFailure(FileOp::Open, path)) {
    ::close(folder);
    return OwnFile::Unreadable;
  }
  int fd;
  do {
    fd = ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  const int error = errno;
  ::close(folder);
  if (fd < 0) {
    if (error == ENOENT) return OwnFile::Missing;
    // A link, something this user may not read, a device that will not open: not the program's.
    if (error == ELOOP || error == EACCES || error == EPERM || error == ENXIO || error == ENODEV || error == EISDIR ||
        error == ENOTDIR || error == EOVERFLOW) {
      return OwnFile::NotOurs;
    }
    return OwnFile::Unreadable;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    ::close(fd);
    return OwnFile::Unreadable;
  }
  if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    ::close(fd);
    return OwnFile::NotOurs;
  }
  file = File::Adopt(fd, path);
  return OwnFile::Opened;
}

namespace {

// The folder of path opened, and the name in it, for the calls relative to it.
int OpenFolderOf(const std::string& path, std::string& name) {
  const std::size_t slash = path.rfind('/');
  name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty()) return -1;
  int folder;
  do {
    folder = ::open(ParentFolder(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (folder < 0 && errno == EINTR);
  return folder;
}

}  // namespace

std::string ReadOwnNote(const std::string& path, std::size_t limit, bool& present) {
  present = false;
  std::string name;
  const int folder = OpenFolderOf(path, name);
  if (folder < 0) return {};
  const int fd = ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  ::close(folder);
  if (fd < 0) return {};
  struct stat info {};
  std::string bytes;
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid() &&
      (info.st_mode & (S_IWGRP | S_IWOTH)) == 0) {
    present = true;
    if (static_cast<std::uint64_t>(info.st_size) <= limit) {
      bytes.resize(static_cast<std::size_t>(info.st_size));
      const ssize_t n = ::pread(fd, bytes.data(), bytes.size(), 0);
      bytes.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    }
  }
  ::close(fd);
  return bytes;
}

bool WriteOwnNote(const std::string& path, const std::string& bytes) {
  std::string name;
  const int folder = OpenFolderOf(path, name);
  if (folder < 0) return false;
  const int fd = ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  bool ok = fd >= 0 && ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  if (fd >= 0) ok = ::close(fd) == 0 && ok;
  if (fd >= 0 && !ok) ::unlinkat(folder, name.c_str(), 0);
  ::close(folder);
  return ok;
}

void RemoveOwnNote(const std::string& path) {
  std::string name;
  const int folder = OpenFolderOf(path, name);
  if (folder < 0) return;
  struct stat info {};
  // Only a note of this user's goes; whatever else has the name is not the program's to remove.
  if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode) &&
      info.st_uid == ::geteuid()) {
    ::unlinkat(folder, name.c_str(), 0);
  }
  ::close(folder);
}

bool KeepsAcrossPowerCut(const std::string& folder) {
  constexpr long kTmpfs = 0x01021994;
  constexpr long kRamfs = 0x858458f6;
  struct statfs info {};
  if (::statfs(folder.c_str(), &info) != 0) return true;
  const auto type = static_cast<long>(info.f_type);
  return type != kTmpfs && type != kRamfs;
}

LockWait ShareWithReaders(File& file, std::chrono::milliseconds timeout) {
  return RecordLock(file, F_RDLCK, timeout);
}
LockWait ExcludeReaders(File& file, std::chrono::milliseconds timeout) { return RecordLock(file, F_WRLCK, timeout); }

FileState StateOf(File& file) {
  struct stat info {};
  if (!file.IsOpen() || ::fstat(file.descriptor(), &info) != 0) return FileState{};
  return FromStat(info);
}

FileState StateOfPath(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return FileState{};
  return FromStat(info);
}

FileLock::Result FileLock::Acquire(const std::string& path, std::chrono::milliseconds timeout) {
  Release();
  if (InjectedFailure(FileOp::Lock, path)) return Result::Failed;
  internal::LockWaiter waiter(path, true, timeout);
  for (;;) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return Result::Failed;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      // A writer that replaced the file while this one waited locked the file it put there; the
      // lock just granted is on the file that was moved away, so it is tried again on the new one.
      if (SameFile(fd, path)) {
        fd_ = fd;
        internal::HeldLocks().push_back(fd_);
        return Result::Locked;
      }
      ::close(fd);
      continue;
    }
    const int error = errno;
    ::close(fd);
    if (error != EWOULDBLOCK && error != EINTR) return Result::Failed;
    if (!waiter.KeepWaiting()) return Result::Busy;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

bool FileLock::HeldHere(const std::string& path) {
  struct stat wanted {};
  if (::stat(path.c_str(), &wanted) != 0) return false;
  for (int held : internal::HeldLocks()) {
    struct stat info {};
    if (::fstat(held, &info) == 0 && info.st_dev == wanted.st_dev && info.st_ino == wanted.st_ino) return true;
  }
  return false;
}

void FileLock::Release() {
  if (fd_ >= 0) {
    internal::ForgetHeldLock(fd_);
    ::close(fd_);
  }
  fd_ = -1;
}

void FileLock::ReleaseWithoutWaiting() {
  if (fd_ < 0) return;
  internal::ForgetHeldLock(fd_);
  // The thread touches nothing but the descriptor; a program that ends meanwhile ends once the
  // close is done.
  try {
    std::thread([fd = fd_] { ::close(fd); }).detach();
    fd_ = -1;
  } catch (const std::system_error&) {
    Release();
  }
}

bool FileLock::Take(int fd) {
  Release();
  int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (own < 0) return false;
  // A file that was this archive before (an undo's kept file, put back) may still carry the lock
  // ReleaseWithoutWaiting is letting go of on its own thread; that close is a moment away, and
  // another writer waiting on the old file lets go as soon as it sees the path name another. So
  // the lock is waited for as a writer waits for the writers' lock, then refused.
  const auto deadline = std::chrono::steady_clock::now() + kWriterLockWait;
  while (::flock(own, LOCK_EX | LOCK_NB) != 0) {
    if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() >= deadline) {
      ::close(own);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  fd_ = own;
  internal::HeldLocks().push_back(fd_);
  return true;
}

bool SyncFolder(const std::string& folder) {
  if (InjectedFailure(FileOp::SyncFolder, folder)) return false;
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::fsync(fd) == 0;
  ::close(fd);
  if (ok && CurrentFileJournal() != nullptr) CurrentFileJournal()->SyncedFolder(folder);
  return ok;
}

bool RenameFile(const std::string& from, const std::string& to) {
  if (InjectedFailure(FileOp::Rename, to) || ::rename(from.c_str(), to.c_str()) != 0) return false;
  if (CurrentFileJournal() != nullptr) CurrentFileJournal()->Renamed(from, to);
  return true;
}

bool RenameFileExclusive(const std::string& from, const std::string& to) {
  if (InjectedFailure(FileOp::Rename, to) ||
      ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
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
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return ReplaceResult::Unchanged;
  // A rename would replace an archive its owner made read-only as readily as any other; one this
  // user may not write is left alone, as a copy over it would be refused.
  if (::access(file.c_str(), W_OK) != 0) return ReplaceResult::Unchanged;
  if (info.st_nlink > 1) return ReplaceInPlace(source, length, file, journal, kept);

  std::string freshName;
  File fresh = LinkBeside(source, length, file, freshName);
  const bool linked = fresh.IsOpen();
  if (!linked) fresh = CreateBeside(file, freshName);
  if (!fresh.IsOpen()) return ReplaceInPlace(source, length, file, journal, kept);
  struct stat made {};
  // The archive keeps its owner and permissions; an owner that this user cannot give a file is
  // kept by writing in place instead.
  // Its access control list and extended attributes too (security labels among them): a new
  // file that would be more open than the old one, or lose what else it carried, is not put in its
  // place; the archive is written in place instead.
  const int old = ::open(file.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  struct stat opened {};
  bool owned = old >= 0 && ::fstat(old, &opened) == 0 && opened.st_dev == info.st_dev &&
               opened.st_ino == info.st_ino && ::fstat(fresh.descriptor(), &made) == 0 &&
               ((made.st_uid == info.st_uid && made.st_gid == info.st_gid) ||
                ::fchown(fresh.descriptor(), info.st_uid, info.st_gid) == 0) &&
               ::fchmod(fresh.descriptor(), info.st_mode & 07777) == 0 &&
               internal::CopyAccess(old, fresh.descriptor(), true);
  if (old >= 0) ::close(old);
  if (!owned) {
    fresh.Close();
    RemoveQuietly(freshName);
    return ReplaceInPlace(source, length, file, journal, kept);
  }
  if (way != nullptr) *way = linked ? ReplaceWay::Link : ReplaceWay::Rename;
  bool ok = (linked || CopyWholeFile(source, length, fresh)) && fresh.Sync();
  // The new file is locked before it takes the archive's place, and the old one stays locked until
  // then: a writer waiting on the old file finds, once it gets that lock, that the path now names
  // another file, and waits on that one.
  FileLock freshLock;
  if (ok && lock != nullptr && lock->Held()) ok = freshLock.Take(fresh.descriptor());
  ok = fresh.Close() && ok;
  // The file being replaced lives on under a second name, which the rename's flush of the folder
  // makes durable with it; a system that gives it none gets a copy of it.
  KeptContents keeping;
  if (ok && kept != nullptr) {
    // A name that is taken (no one can know it beforehand, but a file may be there all the same)
    // is never replaced: another is tried.
    for (int attempt = 0; attempt < 3 && keeping.path.empty(); ++attempt) {
      const std::string keptName = KeptNameBeside(file);
      if (LinkKept(file, info, keptName)) {
        keeping = KeptContents{keptName, 0, static_cast<std::int64_t>(info.st_size), false, StateOfPath(keptName)};
      } else if (!CopyToKept(file, keptName, keeping) && errno != EEXIST) {
        break;
      }
    }
  }
  if (!ok || !RenameFile(freshName, file)) {
    RemoveQuietly(freshName);
    if (!keeping.path.empty()) RemoveQuietly(keeping.path);
    return ReplaceResult::Unchanged;
  }
  if (kept != nullptr) *kept = keeping;
  if (freshLock.Held()) lock->Swap(freshLock);
  freshLock.ReleaseWithoutWaiting();
  return SyncFolder(ParentFolder(file)) ? ReplaceResult::Replaced : ReplaceResult::NotDurable;
}

ReplaceResult PutBackKept(const KeptContents& kept, const std::string& target, FileLock* lock, std::string* journal) {
  // Only the file that was kept: not a link, not another user's, not another file put at its name.
  File source;
  if (OpenOwnFile(kept.path, source) != OwnFile::Opened || !IsKeptFile(kept, StateOf(source))) {
    return ReplaceResult::Unchanged;
  }
  ReplaceResult result = ReplaceResult::Unchanged;
  if (kept.journal) {
    result = PutBackJournaled(source, kept, target, journal);
  } else if (kept.offset == 0 && source.Size() == kept.length) {
    // The kept file is the old archive itself: linked beside the archive and renamed over it.
    result = ReplaceContents(source, kept.length, target, lock, nullptr, journal);
  }
  source.Close();
  if (result == ReplaceResult::Replaced || result == ReplaceResult::NotDurable) RemoveQuietly(kept.path);
  return result;
}

void DiscardKept(const KeptContents& kept) {
  struct stat info {};
  if (kept.path.empty() || ::lstat(kept.path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return;
  if (IsKeptFile(kept, FromStat(info))) RemoveQuietly(kept.path);
}

}  // namespace files
