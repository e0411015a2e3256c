/*
 * Gives the commands one set of calls for positioned reads, making files and folders, judging
 * paths, system error words and the console, written once over Win32 and once over POSIX, with one
 * half compiled. The halves share their signatures, so a change to one usually needs its
 * counterpart in the other. Failure words come from errno and, on Windows, the thread's last
 * error: ClearSystemError goes before the operation and LastSystemError directly after it, before
 * another call can overwrite the code. The path checks describe only the moment they ran, while
 * CreateNewFile tests and creates in one step.
 */
#include "cli/system.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <cstdio>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include "files/windows/long_paths.h"
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace cli {

#ifdef _WIN32

std::int64_t ReadAt(files::File& file, void* buffer, std::size_t size, std::int64_t offset) {
  HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(file.descriptor()));
  // The offset goes with the call, as pread's does.
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFF);
  // The 64-bit offset is split in two halves: 0x100000005 gives Offset 5 and OffsetHigh 1.
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD got = 0;
  // ReadFile counts in a DWORD, so one call asks for at most 1 GiB; a larger request comes back
  // short and the caller must go on from there.
  const DWORD wanted = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
  if (ReadFile(h, buffer, wanted, &got, &at)) return got;
  // With an offset given, a read starting at or past the end fails with this code; it becomes 0,
  // as pread returns there, and other failures become -1.
  return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
}

files::File CreateNewFile(const std::string& path, bool& exists, std::string& error) {
  exists = false;
  HANDLE h = ::files::long_paths::CreateFileLong(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                                 CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                                                 nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    // Tells a name already taken from other failures, such as a missing folder or refused access.
    exists = code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS;
    error = "error " + std::to_string(code);
    return {};
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), 0);
  if (fd < 0) {
    // The descriptor takes over the handle only on success, so here the handle must still be
    // closed.
    CloseHandle(h);
    error = "no descriptor for the file";
    return {};
  }
  return files::File::Adopt(fd, path);
}

bool MakeFolders(const std::string& path, std::string& reason) {
  for (std::size_t end = 1; end <= path.size(); ++end) {
    if (end < path.size() && path[end] != '\\' && path[end] != '/') continue;
    const std::string folder = path.substr(0, end);
    // A drive or the start of a network path is no folder to make.
    if (folder.back() == ':' || folder.find_first_not_of("\\/") == std::string::npos) continue;
    // A failure on a parent is passed over, since a drive or share may refuse creation in a folder
    // that exists; only the last folder's failure ends the loop, and the attributes below settle
    // the rest.
    if (!::files::long_paths::CreateDirectoryLong(folder.c_str(), nullptr) &&
        GetLastError() != ERROR_ALREADY_EXISTS && end == path.size()) {
      reason = LastSystemError();
      return false;
    }
  }
  const DWORD attributes = ::files::long_paths::GetFileAttributesLong(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return true;
  reason = attributes == INVALID_FILE_ATTRIBUTES ? LastSystemError() : std::strerror(ENOTDIR);
  return false;
}

// Finds the reason by trying: a wrong kind first, then for a file a real open, since a stat can
// succeed where reading is refused. Empty when nothing stood in the way.
std::string WhyNotOpened(const std::string& path, bool folder) {
  struct _stat64 info {};
  if (_stat64(path.c_str(), &info) != 0) return std::strerror(errno);
  const bool isFolder = (info.st_mode & _S_IFDIR) != 0;
  if (isFolder != folder) return std::strerror(folder ? ENOTDIR : EISDIR);
  if (folder) return {};
  const int fd = _open(path.c_str(), _O_RDONLY | _O_BINARY);
  if (fd < 0) return std::strerror(errno);
  _close(fd);
  return {};
}

std::string InTheWay(const std::string& path) {
  const DWORD attributes = ::files::long_paths::GetFileAttributesLong(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return std::strerror(EISDIR);
  return {};
}

bool SomethingAt(const std::string& path) {
  return ::files::long_paths::GetFileAttributesLong(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// True for a folder, a reparse point (such as a symbolic link) or a device; false for a plain file
// and when nothing is found.
bool SomethingElseAt(const std::string& path) {
  const DWORD attributes = ::files::long_paths::GetFileAttributesLong(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) != 0;
}

void ClearSystemError() {
  errno = 0;
  SetLastError(0);
}

std::string LastSystemError() {
  const DWORD code = GetLastError();
  // The Win32 code comes first; errno counts only when that is 0, as after a C library failure
  // that set no Win32 error.
  if (code == 0) return errno != 0 ? std::strerror(errno) : std::string();
  // Refused access is told in the words Linux uses, so both programs say the same.
  if (code == ERROR_ACCESS_DENIED) return std::strerror(EACCES);
  char text[256] = "";
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                           sizeof text, nullptr);
  // System messages end in a full stop and line break, which would split or double the punctuation
  // of the message this reason is put into.
  while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n' || text[n - 1] == '.' || text[n - 1] == ' ')) {
    text[--n] = '\0';
  }
  return n > 0 ? std::string(text) : "error " + std::to_string(code);
}

// In text mode each 0x0A byte of an archive would go out as 0x0D 0x0A, shifting everything after
// it.
void BinaryStandardOutput() { _setmode(_fileno(stdout), _O_BINARY); }

bool StandardOutputIs(const files::FileState& file) {
  BY_HANDLE_FILE_INFORMATION info{};
  HANDLE h = GetStdHandle(STD_OUTPUT_HANDLE);
  if (!file.known || h == INVALID_HANDLE_VALUE || h == nullptr || !GetFileInformationByHandle(h, &info)) return false;
  // Volume serial number and file index together identify a file whatever path led to it; index
  // halves 2 and 5 join to 0x200000005.
  return info.dwVolumeSerialNumber == file.device &&
         ((static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow) == file.inode;
}

namespace {
// 0 means the code page was not changed, so there is nothing to put back.
UINT ConsoleCodePageBefore = 0;
void PutConsoleCodePageBack() {
  if (ConsoleCodePageBefore != 0) SetConsoleOutputCP(ConsoleCodePageBefore);
}
}  // namespace

void ConsoleSpeaksUtf8() {
  DWORD mode = 0;
  const bool console = GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) ||
                       GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode);
  if (!console) return;
  const UINT before = GetConsoleOutputCP();
  if (before == CP_UTF8 || !SetConsoleOutputCP(CP_UTF8)) return;
  ConsoleCodePageBefore = before;
  // The code page belongs to the console and outlives this process, so the shell would keep UTF-8
  // without this.
  std::atexit(PutConsoleCodePageBack);
}

#else

std::int64_t ReadAt(files::File& file, void* buffer, std::size_t size, std::int64_t offset) {
  ssize_t n;
  do {
    // A signal can interrupt the read before any byte arrives; only that failure is tried again.
    // The result may be shorter than size, and is 0 at the end of the file.
    n = ::pread(file.descriptor(), buffer, size, static_cast<off_t>(offset));
  } while (n < 0 && errno == EINTR);
  return n;
}

files::File CreateNewFile(const std::string& path, bool& exists, std::string& error) {
  // O_EXCL makes the test and the creation one step, and a symbolic link at path, even a dangling
  // one, counts as existing.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd >= 0) return files::File::Adopt(fd, path);
  exists = errno == EEXIST;
  error = std::strerror(errno);
  return {};
}

// Makes each parent in turn: "/a/b" gives "/a", then "/a/b". Starting at 1 keeps a leading slash
// from yielding an empty name.
bool MakeFolders(const std::string& path, std::string& reason) {
  for (std::size_t end = 1; end <= path.size(); ++end) {
    if (end < path.size() && path[end] != '/') continue;
    const std::string folder = path.substr(0, end);
    if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) {
      reason = std::strerror(errno);
      return false;
    }
  }
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return true;
  // When stat succeeds on something other than a folder, errno still holds mkdir's EEXIST, which
  // is told as "not a directory".
  reason = std::strerror(errno == 0 || errno == EEXIST ? ENOTDIR : errno);
  return false;
}

std::string WhyNotOpened(const std::string& path, bool folder) {
  // Never waits for a writer, as the open of a named pipe would.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | (folder ? O_DIRECTORY : 0));
  if (fd < 0) return std::strerror(errno);
  struct stat info {};
  // A read-only open of a folder succeeds, so the kind must be asked for separately.
  const bool isFolder = ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode);
  ::close(fd);
  if (!folder && isFolder) return std::strerror(EISDIR);
  return {};
}

std::string InTheWay(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return {};
  if (S_ISLNK(info.st_mode)) {
    struct stat target {};
    if (::stat(path.c_str(), &target) != 0)
      return errno == ENOENT ? "a symbolic link to nothing" : std::strerror(errno);
    // From here the link counts as its target, so a link to a folder is refused like a folder.
    info = target;
  }
  return S_ISDIR(info.st_mode) ? std::strerror(EISDIR) : std::string();
}

bool SomethingAt(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

bool SomethingElseAt(const std::string& path) {
  struct stat info {};
  // lstat looks at the link itself, so a symbolic link to a regular file also counts.
  return ::lstat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode);
}

void ClearSystemError() { errno = 0; }

std::string LastSystemError() { return errno != 0 ? std::strerror(errno) : std::string(); }

void BinaryStandardOutput() {}

bool StandardOutputIs(const files::FileState& file) {
  struct stat out {};
  return file.known && ::fstat(STDOUT_FILENO, &out) == 0 && static_cast<std::uint64_t>(out.st_dev) == file.device &&
         static_cast<std::uint64_t>(out.st_ino) == file.inode;
}

void ConsoleSpeaksUtf8() {}

#endif

}  // namespace cli
