#include "cli/system.h"

#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace cli {

#ifdef _WIN32

std::int64_t ReadAt(platform::File& file, void* buffer, std::size_t size, std::int64_t offset) {
  HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(file.descriptor()));
  // The offset goes with the call, as pread's does.
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFF);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD got = 0;
  const DWORD wanted = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
  if (ReadFile(h, buffer, wanted, &got, &at)) return got;
  return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
}

platform::File CreateNewFile(const std::string& path, bool& exists, std::string& error) {
  exists = false;
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    exists = code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS;
    error = "error " + std::to_string(code);
    return {};
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), 0);
  if (fd < 0) {
    CloseHandle(h);
    error = "no descriptor for the file";
    return {};
  }
  return platform::File::Adopt(fd, path);
}

#else

std::int64_t ReadAt(platform::File& file, void* buffer, std::size_t size, std::int64_t offset) {
  ssize_t n;
  do {
    n = ::pread(file.descriptor(), buffer, size, static_cast<off_t>(offset));
  } while (n < 0 && errno == EINTR);
  return n;
}

platform::File CreateNewFile(const std::string& path, bool& exists, std::string& error) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd >= 0) return platform::File::Adopt(fd, path);
  exists = errno == EEXIST;
  error = std::strerror(errno);
  return {};
}

#endif

}  // namespace cli
