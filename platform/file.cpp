#include "platform/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_internal.h"

namespace platform {

File::File(const std::string& path, Mode mode) : path_(path) {
  if (InjectedFailure(FileOp::Open, path)) {
    errno = EIO;
    return;
  }
  if (mode == Mode::ReplaceNoFollow) {
    // Most often nothing is there yet: then the new file is simply made.
    do {
      fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    } while (fd_ < 0 && errno == EINTR);
    if (fd_ >= 0) {
      if (CurrentFileJournal() != nullptr) CurrentFileJournal()->Created(path);
      ++internal::openFiles;
      return;
    }
    if (errno != EEXIST) return;
  }
  int flags = O_CLOEXEC;
  mode_t permissions = 0666;
  switch (mode) {
    case Mode::Read: flags |= O_RDONLY; break;
    case Mode::Write: flags |= O_WRONLY | O_CREAT | O_TRUNC; break;
    case Mode::WriteNoFollow: flags |= O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW; break;
    case Mode::ReplaceNoFollow: {
      flags |= O_WRONLY | O_CREAT | O_NOFOLLOW;
      // Writing through an existing file would change every other name it has, so an ordinary
      // file is removed first and a new one made. Where it cannot be removed but has no other
      // name, it is cut and written as before.
      struct stat existing {};
      if (::lstat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
        if (::unlink(path.c_str()) == 0) {
          if (CurrentFileJournal() != nullptr) CurrentFileJournal()->Removed(path);
          flags |= O_EXCL;
        } else if (existing.st_nlink == 1) {
          flags |= O_TRUNC;
        } else {
          flags |= O_EXCL;
        }
      } else {
        flags |= O_EXCL;
      }
      break;
    }
    case Mode::Update: flags |= O_RDWR; break;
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
  const bool existed = CurrentFileJournal() != nullptr && (flags & O_CREAT) != 0 && ::stat(path.c_str(), &before) == 0;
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
    struct stat info {};
    if (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode) ||
        ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK) != 0) {
      ::close(fd_);
      errno = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
      fd_ = -1;
      return;
    }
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
  if (offset < 0 || InjectedFailure(FileOp::Seek, path_) ||
      ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) {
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

}  // namespace platform
