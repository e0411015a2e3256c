// The file services on Windows: paths with drives and backslashes, and the temporary file where
// the Windows program has always made it.
#include "files/file_services.h"

#include <windows.h>

#include "files/windows/long_paths.h"
#include <io.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "files/file_internal.h"

namespace {

bool Exists(const std::string& path) {
  return !path.empty() && ::files::long_paths::GetFileAttributesLong(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool EndsInSeparator(std::string_view path) { return !path.empty() && (path.back() == '\\' || path.back() == '/'); }

}  // namespace

namespace files {

// Windows sets no limit on a file's size that ends a process.
void KeepFileSizeLimitFromKilling() {}


bool RemoveFile(const std::string& path) {
  if (InjectedFailure(FileOp::Delete, path) || !::files::long_paths::DeleteFileLong(path.c_str())) return false;
  if (CurrentFileJournal() != nullptr) CurrentFileJournal()->Removed(path);
  return true;
}

std::string JoinPath(std::string_view folder, std::string_view name) {
  std::string path(folder);
  if (!EndsInSeparator(path)) path += '\\';
  path += name;
  return path;
}

std::string AbsolutePath(const std::string& path) {
  if (path.empty()) return path;
  // "C:name" and "\name" are relative too, to the drive's own folder and to the current drive.
  DWORD size = ::files::long_paths::GetFullPathNameLong(path.c_str(), 0, nullptr, nullptr);
  std::string full(size, '\0');
  DWORD n = size == 0 ? 0 : ::files::long_paths::GetFullPathNameLong(path.c_str(), size, full.data(), nullptr);
  if (n != 0 && n < size) {
    full.resize(n);
    return full;
  }
  // The ANSI call gives up on a result longer than MAX_PATH. A plain relative path is still joined
  // to the current directory, so that its length is the whole path's and a caller's limit holds.
  const bool plain = path[0] != '\\' && path[0] != '/' && !(path.size() > 1 && path[1] == ':');
  char current[MAX_PATH + 1];
  DWORD length = ::files::long_paths::GetCurrentDirectoryLong(sizeof current, current);
  if (!plain || length == 0 || length >= sizeof current) return path;
  return JoinPath(current, path);
}

std::string TemporaryDirectory() {
  if (std::string named = internal::FolderNamedByTmp(Exists); !named.empty()) return named;
  // The root of the current drive, as the Windows program has always used.
  return Exists("\\") ? "\\" : ".";
}

File CreateTemporaryFile(std::string& name, std::string_view forFile) {
  static unsigned long next = 0;
  std::string folder = TemporaryDirectory();
  if (!EndsInSeparator(folder)) folder += '\\';
  // The name says whose file it is and what for, so one that a killed run left is recognised;
  // what Windows does not allow in a name becomes '_'.
  std::string label(forFile.substr(0, 100));
  for (char& c : label) {
    if (std::strchr("\\/:*?\"<>|", c) != nullptr || static_cast<unsigned char>(c) < 32) c = '_';
  }
  const std::string stem = folder + "parcelscope-" + (label.empty() ? "" : label + "-") +
                           std::to_string(GetCurrentProcessId()) + "-";
  // The file is created only where none exists (CREATE_NEW), so it can never be one that another
  // program made in the meantime; a name that is taken is passed over.
  for (int attempt = 0; attempt < 1000; ++attempt) {
    std::string candidate = stem + std::to_string(++next) + ".tmp";
    SetLastError(ERROR_SUCCESS);
    File file(candidate, File::Mode::CreateExclusive);
    if (file.IsOpen()) {
      name = candidate;
      return file;
    }
    DWORD error = GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) break;
  }
  name.clear();
  return File();
}

// The C runtime that numbers the program's files has a small table of them: a file more than it
// holds would fail to open where it need not.
std::size_t FilesThatMayStayOpen() { return 0; }

RangeCopy CopyFileRange(File& in, std::int64_t offset, std::int64_t length, File& out, std::int64_t& copied) {
  copied = 0;
  if (!in.IsOpen() || offset < 0 || length < 0) return RangeCopy::ReadFailed;
  if (!out.IsOpen() || out.failed()) return RangeCopy::WriteFailed;
  if (InjectedFailure(FileOp::Read, in.path())) return RangeCopy::ReadFailed;
  if (InjectedFailure(FileOp::Write, out.path())) return RangeCopy::WriteFailed;
  HANDLE from = reinterpret_cast<HANDLE>(_get_osfhandle(in.descriptor()));
  HANDLE to = reinterpret_cast<HANDLE>(_get_osfhandle(out.descriptor()));

  // Each read names its position, so in's own position is of no account; Windows moves it all
  // the same, and it is put back at the end.
  LARGE_INTEGER zero{}, saved{};
  if (!SetFilePointerEx(from, zero, &saved, FILE_CURRENT)) return RangeCopy::ReadFailed;
  struct Restore {
    HANDLE h;
    LARGE_INTEGER at;
    ~Restore() { SetFilePointerEx(h, at, nullptr, FILE_BEGIN); }
  } restore{from, saved};

  FileJournal* journal = CurrentFileJournal();
  auto outPosition = [to] {
    LARGE_INTEGER none{}, at{};
    return SetFilePointerEx(to, none, &at, FILE_CURRENT) ? at.QuadPart : 0;
  };
  std::vector<char> buffer(1 << 20);
  while (copied < length) {
    OVERLAPPED at{};
    std::uint64_t position = static_cast<std::uint64_t>(offset + copied);
    at.Offset = static_cast<DWORD>(position & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(position >> 32);
    DWORD want = static_cast<DWORD>(std::min<std::int64_t>(length - copied, buffer.size()));
    DWORD got = 0;
    if (!ReadFile(from, buffer.data(), want, &got, &at)) {
      return GetLastError() == ERROR_HANDLE_EOF ? RangeCopy::SourceEnded : RangeCopy::ReadFailed;
    }
    if (got == 0) return RangeCopy::SourceEnded;
    const std::int64_t written = journal != nullptr ? outPosition() : 0;
    for (DWORD done = 0; done < got;) {
      DWORD put = 0;
      if (!WriteFile(to, buffer.data() + done, got - done, &put, nullptr) || put == 0) {
        return RangeCopy::WriteFailed;
      }
      done += put;
    }
    if (journal != nullptr) journal->Wrote(out.path(), written, buffer.data(), got);
    copied += got;
  }
  return RangeCopy::Copied;
}

}  // namespace files
