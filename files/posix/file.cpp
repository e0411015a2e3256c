#include "files/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "files/file_internal.h"

namespace files {

File::File(const std::string& path, Mode mode) : path_(path) {
  if (InjectedFailure(FileOp::Open, path)) {
    errno = EIO;
    return;
  }
  int flags = O_CLOEXEC;
  mode_t permissions = 0666;
  switch (mode) {
    case Mode::Read:
      flags |= O_RDONLY;
      break;
    case Mode::Write:
      flags |= O_WRONLY | O_CREAT | O_TRUNC;
      break;
    case Mode::WriteNoFollow:
      flags |= O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW;
      break;
    case Mode::Update:
      flags |= O_RDWR;
      break;
    case Mode::CreateExclusive:
      flags |= O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW;
      permissions = 0600;
      break;
  }
  // A file made by this open is a new, ordinary file; any other open may meet a folder, a pipe or a
  // device, and opens non-blocking, so a named pipe in an archive's place fails at once instead of
  // waiting for a writer that never comes.
  const bool made = (flags & O_EXCL) != 0;
  if (!made) flags |= O_NONBLOCK;
  // Whether the open may make a file, for the journal: one that existed is only cut to nothing.
  struct stat before {};
  const bool existed = CurrentFileJournal() != nullptr && (flags & O_CREAT) != 0 &&
                       ::stat(path.c_str(), &before) == 0;
  do {
    fd_ = ::open(path.c_str(), flags, permissions);
  } while (fd_ < 0 && errno == EINTR);
  if (fd_ >= 0 && CurrentFileJournal() != nullptr && (flags & O_CREAT) != 0) {
    if (!existed) CurrentFileJournal()->Created(path);
    if ((flags & O_TRUNC) != 0) CurrentFileJournal()->Truncated(path, 0);
  }
  if (fd_ >= 0 && made) {
    ++internal::openFiles;
    return;
  }
  if (fd_ >= 0) {
    // Opening a folder, a pipe or a device succeeds on this system; for the program only a regular
    // file is a file.
    // A file only read keeps its non-blocking flag, which a regular file's reads do not heed: an
    // import of many small files would pay two more system calls for each.
    struct stat info {};
    if (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode) ||
        (mode != Mode::Read && ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK) != 0)) {
      ::close(fd_);
      errno = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
      fd_ = -1;
      return;
    }
    openedSize_ = static_cast<std::int64_t>(info.st_size);
    ++internal::openFiles;
  }
}

namespace {

// Reads until size bytes have come, the file ends or it fails; at -1 reads from the file's
// position, otherwise from that offset without moving it.
std::size_t ReadFully(int fd, char* out, std::size_t size, std::int64_t at, bool& failed, bool& atEnd) {
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = at < 0 ? ::read(fd, out + done, size - done)
                       : ::pread(fd, out + done, size - done, static_cast<off_t>(at) + static_cast<off_t>(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      failed = true;
      return done;
    }
    if (n == 0) {
      atEnd = true;
      failed = true;
      return done;
    }
    done += static_cast<std::size_t>(n);
  }
  return done;
}

}  // namespace

std::size_t File::Read(void* buffer, std::size_t size) {
  if (fd_ < 0) return 0;
  if (InjectedFailure(FileOp::Read, path_)) {
    failed_ = true;
    return 0;
  }
  return ReadFully(fd_, static_cast<char*>(buffer), size, -1, failed_, atEnd_);
}

std::size_t File::ReadAt(std::int64_t offset, void* buffer, std::size_t size) {
  if (fd_ < 0) return 0;
  if (offset < 0 || InjectedFailure(FileOp::Read, path_)) {
    failed_ = true;
    return 0;
  }
  return ReadFully(fd_, static_cast<char*>(buffer), size, offset, failed_, atEnd_);
}

bool File::Write(const void* data, std::size_t size) {
  if (fd_ < 0 || failed_) {
    failed_ = true;
    return false;
  }
  if (InjectedFailure(FileOp::Write, path_)) {
    failed_ = true;
    return false;
  }
  const auto* in = static_cast<const char*>(data);
  const off_t at = CurrentFileJournal() != nullptr ? ::lseek(fd_, 0, SEEK_CUR) : 0;
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::write(fd_, in + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      failed_ = true;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  if (CurrentFileJournal() != nullptr && size > 0) CurrentFileJournal()->Wrote(path_, at, data, size);
  return true;
}

bool File::Seek(std::int64_t offset) {
  if (fd_ < 0) return false;
  if (offset < 0 || InjectedFailure(FileOp::Seek, path_) || ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) {
    failed_ = true;
    return false;
  }
  atEnd_ = false;
  return true;
}

std::int64_t File::Size() {
  if (fd_ < 0) return -1;
  struct stat info {};
  if (::fstat(fd_, &info) != 0) return -1;
  return static_cast<std::int64_t>(info.st_size);
}

std::int64_t File::OpenedSize() {
  if (fd_ < 0) return -1;
  return openedSize_ >= 0 ? openedSize_ : Size();
}

bool File::Sync() {
  if (fd_ < 0) return false;
  if (InjectedFailure(FileOp::Sync, path_) || ::fsync(fd_) != 0) failed_ = true;
  if (!failed_ && CurrentFileJournal() != nullptr) CurrentFileJournal()->Synced(path_);
  return !failed_;
}

bool File::Truncate(std::int64_t size) {
  if (fd_ < 0 || size < 0) return false;
  if (InjectedFailure(FileOp::Truncate, path_) || ::ftruncate(fd_, static_cast<off_t>(size)) != 0) {
    failed_ = true;
    return false;
  }
  if (CurrentFileJournal() != nullptr) CurrentFileJournal()->Truncated(path_, size);
  return true;
}

bool File::Reserve(std::int64_t size) {
  if (fd_ < 0 || size < 0) return false;
  if (InjectedFailure(FileOp::Allocate, path_)) {
    errno = ENOSPC;
    failed_ = true;
    return false;
  }
  if (size == 0) return true;
  const std::int64_t before = Size();
  int error = ::posix_fallocate(fd_, 0, static_cast<off_t>(size));
  if (error == ENOSPC || error == EDQUOT || error == EFBIG || error == EIO) {
    errno = error;
    failed_ = true;
    return false;
  }
  // A reservation past the end grows the file with zeros, as extending it by truncation would.
  if (error == 0 && CurrentFileJournal() != nullptr && size > before) CurrentFileJournal()->Truncated(path_, size);
  return true;
}

void File::StartWriteOut() {
  // The whole file: pages already on their way are passed over, so each call starts only what was
  // written since the last one.
  if (fd_ >= 0) ::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
}

bool File::Close() {
  if (fd_ < 0) return false;
  bool ok = !failed_;
  if (InjectedFailure(FileOp::Close, path_)) ok = false;
  if (::close(fd_) != 0) ok = false;
  fd_ = -1;
  --internal::openFiles;
  return ok;
}

namespace {

int OpenAt(int folder, const std::string& name, int flags, mode_t permissions = 0) {
  int fd;
  do {
    fd = ::openat(folder, name.c_str(), flags, permissions);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// The folder part of path with its separator, empty for a bare name.
std::string FolderPart(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

OutputFile::OutputFile(const std::string& path) {
  path_ = path;
  const std::string folder = FolderPart(path);
  name_ = path.substr(folder.size());
  do {
    folder_ = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (folder_ < 0 && errno == EINTR);
  if (folder_ >= 0) Begin();
}

OutputFile::OutputFile(int folder, const std::string& name, const std::string& path) {
  path_ = path;
  name_ = name;
  folder_ = folder;
  ownsFolder_ = false;
  if (folder_ >= 0) Begin();
}

namespace {

// Gives to the access control list of the file named name in folder, where it has more than its
// mode says. Most files have none: the list is asked for by the name, through the folder's
// descriptor and without following a link there, and only a file that has one is opened for it.
bool CopyAccessOfName(int folder, const std::string& name, int to) {
  if (name.find('/') == std::string::npos) {
    const std::string named = "/proc/self/fd/" + std::to_string(folder) + "/" + name;
    if (::lgetxattr(named.c_str(), "system.posix_acl_access", nullptr, 0) < 0 &&
        (errno == ENODATA || errno == ENOTSUP || errno == ENOSYS)) {
      return true;
    }
  }
  const int old = OpenAt(folder, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (old < 0) return false;
  const bool copied = internal::CopyAccess(old, to, false);
  ::close(old);
  return copied;
}

}  // namespace

void OutputFile::Begin() {
  if (InjectedFailure(FileOp::Open, path_)) {
    errno = EIO;
    return;
  }
  // The file's own name is never followed: a link planted there could send the bytes anywhere.
  constexpr int kNew = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  int fd = OpenAt(folder_, name_, kNew, 0666);
  if (fd < 0) {
    if (errno != EEXIST) return;
    struct stat existing {};
    if (::fstatat(folder_, name_.c_str(), &existing, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(existing.st_mode)) return;
    // Cut to a length that keeps the whole name within what a folder allows.
    static unsigned long next = 0;
    const std::string base = name_.substr(0, 100);
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
      madeName_ = "." + base + ".parcelscope-" + std::to_string(::getpid()) + "-" + std::to_string(++next) + ".new";
      fd = OpenAt(folder_, madeName_, kNew, 0666);
      if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
      madeName_.clear();
      return;
    }
    beside_ = true;
    madePath_ = FolderPart(path_) + madeName_;
  } else {
    madeName_ = name_;
    madePath_ = path_;
  }
  struct stat made {};
  if (::fstat(fd, &made) == 0) {
    device_ = static_cast<std::uint64_t>(made.st_dev);
    inode_ = static_cast<std::uint64_t>(made.st_ino);
  }
  if (CurrentFileJournal() != nullptr) CurrentFileJournal()->Created(madePath_);
  file_ = File::Adopt(fd, madePath_);
}

void OutputFile::RemoveMade() {
  if (madeName_.empty() || folder_ < 0) return;
  // Someone may have put another file under the name since; only the one made here goes.
  struct stat now {};
  if (::fstatat(folder_, madeName_.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
      static_cast<std::uint64_t>(now.st_dev) == device_ && static_cast<std::uint64_t>(now.st_ino) == inode_ &&
      ::unlinkat(folder_, madeName_.c_str(), 0) == 0 && CurrentFileJournal() != nullptr) {
    CurrentFileJournal()->Removed(madePath_);
  }
  madeName_.clear();
}

bool OutputFile::Commit() { return Finish(true); }

bool OutputFile::CommitUnflushed(bool& replaced) {
  replaced = beside_;
  return Finish(false);
}

bool OutputFile::PutInPlace(bool flushed) {
#ifdef RENAME_EXCHANGE
  // Unflushed, the new file changes places with the old one, whose name then goes: a rename over
  // an existing file makes ext4 start writing the new one out at once (so that a rename without a
  // flush still finds whole bytes after a crash), and an extraction over many files then waited on
  // the disk at every file. The flush at the end of the run is what makes these durable instead;
  // at every moment the name has the old file or the new one, whole.
  if (!flushed) {
    if (::renameat2(folder_, madeName_.c_str(), folder_, name_.c_str(), RENAME_EXCHANGE) == 0) {
      if (::unlinkat(folder_, madeName_.c_str(), 0) == 0) return true;
      // What had the name cannot go (a folder put there since it was looked at): it gets its name
      // back, and the new file goes.
      ::renameat2(folder_, madeName_.c_str(), folder_, name_.c_str(), RENAME_EXCHANGE);
      return false;
    }
    // A file system that cannot exchange two names, or a name that went meanwhile.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOENT) return false;
  }
#else
  (void)flushed;
#endif
  return ::renameat(folder_, madeName_.c_str(), folder_, name_.c_str()) == 0;
}

bool OutputFile::Finish(bool flush) {
  if (!file_.IsOpen()) return false;
  // The old file's bytes may go only once the new ones are on the disk: a power cut after the
  // rename must not find the name on a file that is not yet whole. Unflushed, the caller's flush
  // of the whole run comes later.
  bool ok = !beside_ || !flush || file_.Sync();
  bool clear = false;
  if (ok && beside_) {
    // Something other than an ordinary file may have come into the name's place meanwhile; the
    // rename would put the new file over a link or a pipe, so it is refused as at the start.
    struct stat existing {};
    clear = ::fstatat(folder_, name_.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0 ? S_ISREG(existing.st_mode)
                                                                                   : errno == ENOENT;
    // The file that takes the old one's place is no more open than it was: its mode, and its
    // access control list; where the list cannot be given, the owner's access alone. Given on
    // the descriptor still open, so an extraction over many files opens nothing more for it.
    if (clear && S_ISREG(existing.st_mode)) {
      const int made = file_.descriptor();
      if (::fchmod(made, existing.st_mode & 07777) != 0 || !CopyAccessOfName(folder_, name_, made)) {
        ::fchmod(made, existing.st_mode & 0700);
      }
    }
  }
  ok = file_.Close() && ok;
  if (ok && beside_) {
    ok = clear && !InjectedFailure(FileOp::Rename, path_) && PutInPlace(flush);
    if (ok) {
      if (CurrentFileJournal() != nullptr) CurrentFileJournal()->Renamed(madePath_, path_);
      // The rename is what the folder holds; where it cannot be flushed, a power cut may bring
      // back the old file, whole, which loses nothing that the user did not still have.
      const std::string folder = FolderPart(path_).empty() ? "." : FolderPart(path_);
      if (flush && !InjectedFailure(FileOp::SyncFolder, folder) && ::fsync(folder_) == 0 &&
          CurrentFileJournal() != nullptr) {
        CurrentFileJournal()->SyncedFolder(folder);
      }
    }
  }
  if (ok) madeName_.clear();
  Abandon();
  return ok;
}

void OutputFile::Abandon() {
  file_.Close();
  RemoveMade();
  Reset();
}

void OutputFile::Reset() {
  if (folder_ >= 0 && ownsFolder_) ::close(folder_);
  folder_ = -1;
  ownsFolder_ = true;
  beside_ = false;
  madePath_.clear();
  madeName_.clear();
}

OutputFile::OutputFile(OutputFile&& other) noexcept { *this = std::move(other); }

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
  if (this != &other) {
    Abandon();
    file_ = std::move(other.file_);
    path_ = std::move(other.path_);
    madePath_ = std::exchange(other.madePath_, {});
    beside_ = std::exchange(other.beside_, false);
    folder_ = std::exchange(other.folder_, -1);
    ownsFolder_ = std::exchange(other.ownsFolder_, true);
    name_ = std::move(other.name_);
    madeName_ = std::exchange(other.madeName_, {});
    device_ = other.device_;
    inode_ = other.inode_;
  }
  return *this;
}

}  // namespace files
