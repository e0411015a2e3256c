#include "files/file_services.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <memory>
#include <new>
#include <vector>

#include "files/file_internal.h"

namespace {

bool Exists(const std::string& path) {
  struct stat info {};
  return !path.empty() && ::stat(path.c_str(), &info) == 0;
}

}  // namespace

namespace files {

void KeepFileSizeLimitFromKilling() { std::signal(SIGXFSZ, SIG_IGN); }

bool RemoveFile(const std::string& path) {
  if (InjectedFailure(FileOp::Delete, path)) return false;
  if (::unlink(path.c_str()) != 0) return false;
  if (CurrentFileJournal() != nullptr) CurrentFileJournal()->Removed(path);
  return true;
}

std::string JoinPath(std::string_view folder, std::string_view name) {
  std::string path(folder);
  if (path.empty() || path.back() != '/') path += '/';
  path += name;
  return path;
}

std::string AbsolutePath(const std::string& path) {
  if (path.empty() || path[0] == '/') return path;
  char cwd[4096];
  if (::getcwd(cwd, sizeof cwd) == nullptr) return path;
  return JoinPath(cwd, path);
}

std::string TemporaryDirectory() {
  if (std::string named = internal::FolderNamedByTmp(Exists); !named.empty()) return named;
  std::error_code ec;
  std::string system = std::filesystem::temp_directory_path(ec).string();
  return ec || system.empty() ? "/tmp" : system;
}

File CreateTemporaryFile(std::string& name, std::string_view forFile) {
  static unsigned long next = 0;
  std::string folder = TemporaryDirectory();
  if (folder.back() != '/' && folder.back() != '\\') folder += '/';
  // The name says whose file it is and what for, so one that a killed run left is recognised.
  std::string label(forFile.substr(0, 100));
  std::replace(label.begin(), label.end(), '/', '_');
  const std::string stem = folder + "parcelscope-" + (label.empty() ? "" : label + "-") + std::to_string(::getpid()) +
                           "-";
  // A name that exists already is passed over; the file is created with O_EXCL, so it can never be
  // one that another program made in the meantime.
  for (int attempt = 0; attempt < 1000; ++attempt) {
    std::string candidate = stem + std::to_string(++next) + ".tmp";
    errno = 0;
    File file(candidate, File::Mode::CreateExclusive);
    if (file.IsOpen()) {
      name = candidate;
      return file;
    }
    if (errno != EEXIST) break;
  }
  name.clear();
  return File();
}

namespace {

bool IsWriteSideError(int error) { return error == ENOSPC || error == EDQUOT || error == EFBIG || error == EPIPE; }

}  // namespace

std::size_t FilesThatMayStayOpen() {
  // What a program with a window holds besides (its display, its icon and font files, the
  // archive, a temporary file, a journal, folders) stays well inside this.
  constexpr rlim_t kReserve = 256;
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 0;
  return limit.rlim_cur > kReserve ? static_cast<std::size_t>(limit.rlim_cur - kReserve) : 0;
}

RangeCopy CopyFileRange(File& in, std::int64_t offset, std::int64_t length, File& out, std::int64_t& copied) {
  copied = 0;
  if (!in.IsOpen() || offset < 0 || length < 0) return RangeCopy::ReadFailed;
  if (!out.IsOpen() || out.failed()) return RangeCopy::WriteFailed;
  if (InjectedFailure(FileOp::Read, in.path())) return RangeCopy::ReadFailed;
  if (InjectedFailure(FileOp::Write, out.path())) return RangeCopy::WriteFailed;
  const int from = in.descriptor();
  const int to = out.descriptor();
  auto position = static_cast<off_t>(offset);
  // The journal is told each range as it lands, with the bytes read back from the source.
  FileJournal* journal = CurrentFileJournal();
  const off_t outStart = journal != nullptr ? ::lseek(to, 0, SEEK_CUR) : 0;
  struct Report {
    FileJournal* journal;
    int from;
    off_t sourceStart, outStart;
    const std::string& path;
    const std::int64_t& copied;
    ~Report() {
      if (journal == nullptr || copied <= 0) return;
      std::vector<char> bytes(static_cast<std::size_t>(copied));
      ssize_t n = ::pread(from, bytes.data(), bytes.size(), sourceStart);
      if (n == static_cast<ssize_t>(bytes.size())) journal->Wrote(path, outStart, bytes.data(), bytes.size());
    }
  } report{journal, from, position, outStart, out.path(), copied};
  auto failure = [](int error) { return IsWriteSideError(error) ? RangeCopy::WriteFailed : RangeCopy::ReadFailed; };
  constexpr std::int64_t kChunk = std::int64_t{1} << 30;

  // The kernel's copy first; it refuses some pairs of file systems, and then sendfile, and last
  // plain reads and writes, carry on from where it stopped. Where the two offsets lie at different
  // places within a page (a rewrite moves data by a multiple of a 136-byte record), the kernel's
  // copy puts each source page into two pages of the new file and costs half as much again as
  // reading into memory and writing from there, so a long such range goes that way at once.
  constexpr std::int64_t kPage = 4096;
  constexpr std::int64_t kShiftedAtOnce = std::int64_t{64} << 10;
  const off_t outAt = length >= kShiftedAtOnce ? ::lseek(to, 0, SEEK_CUR) : -1;
  const bool shifted = outAt >= 0 && (offset - static_cast<std::int64_t>(outAt)) % kPage != 0;
  bool kernelCopy = !shifted;
  while (copied < length && kernelCopy) {
    ssize_t n = ::copy_file_range(from, &position, to, nullptr,
                                  static_cast<std::size_t>(std::min(length - copied, kChunk)), 0);
    if (n > 0) {
      copied += n;
      continue;
    }
    if (n == 0) return RangeCopy::SourceEnded;
    if (errno == EINTR) continue;
    if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP) {
      kernelCopy = false;
      break;
    }
    return failure(errno);
  }
  bool sendFile = !shifted;
  while (copied < length && sendFile) {
    ssize_t n = ::sendfile(to, from, &position, static_cast<std::size_t>(std::min(length - copied, kChunk)));
    if (n > 0) {
      copied += n;
      continue;
    }
    if (n == 0) return RangeCopy::SourceEnded;
    if (errno == EINTR) continue;
    if (errno == EINVAL || errno == ENOSYS) {
      sendFile = false;
      break;
    }
    return failure(errno);
  }
  // A buffer of 1 MiB, made once a thread: large enough that the calls cost little, small enough to
  // stay in the processor's cache between the read and the write. Without the memory for it, the
  // copy goes on through a small one.
  constexpr std::size_t kBuffer = std::size_t{1} << 20;
  thread_local std::unique_ptr<char[]> held;
  if (copied < length && !held) held.reset(new (std::nothrow) char[kBuffer]);
  char small[1 << 16];
  char* buffer = held ? held.get() : small;
  const std::size_t room = held ? kBuffer : sizeof small;
  while (copied < length) {
    ssize_t n =
        ::pread(from, buffer, static_cast<std::size_t>(std::min<std::int64_t>(length - copied, room)), position);
    if (n == 0) return RangeCopy::SourceEnded;
    if (n < 0) {
      if (errno == EINTR) continue;
      return RangeCopy::ReadFailed;
    }
    for (ssize_t done = 0; done < n;) {
      ssize_t w = ::write(to, buffer + done, static_cast<std::size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        return RangeCopy::WriteFailed;
      }
      done += w;
    }
    position += n;
    copied += n;
  }
  return RangeCopy::Copied;
}

}  // namespace files
