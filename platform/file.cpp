#include "platform/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace platform {

namespace {
FileFaults* Faults = nullptr;
int OpenFiles = 0;
}  // namespace

const char* FileOpName(FileOp op) {
  switch (op) {
    case FileOp::Open: return "open";
    case FileOp::Read: return "read";
    case FileOp::Write: return "write";
    case FileOp::Seek: return "seek";
    case FileOp::Close: return "close";
    case FileOp::Copy: return "copy";
    case FileOp::Delete: return "delete";
    case FileOp::CreateDirectory: return "mkdir";
    case FileOp::Sync: return "sync";
  }
  return "?";
}

void SetFileFaults(FileFaults* faults) { Faults = faults; }

bool InjectedFailure(FileOp op, const std::string& path) {
  return Faults != nullptr && Faults->ShouldFail(op, path);
}

bool CountingFaults::ShouldFail(FileOp op, const std::string& path) {
  ++calls_;
  if (calls_ != failAt_) return false;
  failed_ = std::string(FileOpName(op)) + " of " + path;
  return true;
}

int OpenFileCount() { return OpenFiles; }

File::File(const std::string& path, Mode mode) : path_(path) {
  if (InjectedFailure(FileOp::Open, path)) {
    errno = EIO;
    return;
  }
  // Non-blocking only while opening, so a named pipe in an archive's place fails at once instead of
  // waiting for a writer that never comes.
  int flags = O_CLOEXEC | O_NONBLOCK;
  mode_t permissions = 0666;
  switch (mode) {
    case Mode::Read: flags |= O_RDONLY; break;
    case Mode::Write: flags |= O_WRONLY | O_CREAT | O_TRUNC; break;
    case Mode::WriteNoFollow: flags |= O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW; break;
    case Mode::Update: flags |= O_RDWR; break;
    case Mode::CreateExclusive:
      flags |= O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW;
      permissions = 0600;
      break;
  }
  do {
    fd_ = ::open(path.c_str(), flags, permissions);
  } while (fd_ < 0 && errno == EINTR);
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
    ++OpenFiles;
  }
}

File::File(File&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      failed_(other.failed_),
      atEnd_(other.atEnd_),
      path_(std::move(other.path_)) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
    failed_ = other.failed_;
    atEnd_ = other.atEnd_;
    path_ = std::move(other.path_);
  }
  return *this;
}

File::~File() { Close(); }

std::size_t File::Read(void* buffer, std::size_t size) {
  if (fd_ < 0) return 0;
  if (InjectedFailure(FileOp::Read, path_)) {
    failed_ = true;
    return 0;
  }
  auto* out = static_cast<char*>(buffer);
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::read(fd_, out + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      failed_ = true;
      return done;
    }
    if (n == 0) {
      atEnd_ = true;
      failed_ = true;
      return done;
    }
    done += static_cast<std::size_t>(n);
  }
  return done;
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
  return !failed_;
}

bool File::Close() {
  if (fd_ < 0) return false;
  bool ok = !failed_;
  if (InjectedFailure(FileOp::Close, path_)) ok = false;
  if (::close(fd_) != 0) ok = false;
  fd_ = -1;
  --OpenFiles;
  return ok;
}

}  // namespace platform
