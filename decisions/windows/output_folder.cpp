// The output folder on Windows, where a folder's entries are reached by path: each folder on the
// way is opened without following a reparse point (a symbolic link or a junction) and held open
// without sharing its deletion, so nobody can rename it or put a link in its place while the
// extraction writes below it. A name Windows would not keep as given (a device name, a reserved
// character, a trailing dot or blank, which Windows drops) could name another file or folder than
// it says, so it is refused.
#include "decisions/output_folder.h"

#include "archive/names.h"

#include <io.h>
#include <windows.h>

#include "files/windows/long_paths.h"
// windows.h names its CreateFileA CreateFile; this file means OutputFolder::CreateFile.
#undef CreateFile

#include <algorithm>
#include <cctype>
#include <cstring>

namespace decisions {

namespace {

std::string ErrorText(DWORD code) {
  char text[256] = "";
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                           sizeof text, nullptr);
  while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n' || text[n - 1] == '.')) text[--n] = '\0';
  return n > 0 ? std::string(text) : "error " + std::to_string(code);
}

int Descriptor(HANDLE h) {
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), 0);
  if (fd < 0) CloseHandle(h);
  return fd;
}

// The folder at path, held; a reparse point there is not followed when follow is false, and is
// then refused as something else in the folder's place (error ERROR_DIRECTORY).
int OpenFolder(const std::string& path, bool follow, DWORD& error) {
  // The handle's own attributes show a reparse point opened as itself; the path's are asked as
  // well, as Wine opens a Unix symbolic link to a folder as the folder.
  if (!follow) {
    const DWORD attributes = ::files::long_paths::GetFileAttributesLong(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
      error = ERROR_DIRECTORY;
      return -1;
    }
  }
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  HANDLE h = ::files::long_paths::CreateFileLong(
      path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, flags, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    error = GetLastError();
    return -1;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(h, &info) || !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
      (!follow && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))) {
    CloseHandle(h);
    error = ERROR_DIRECTORY;
    return -1;
  }
  return Descriptor(h);
}

// The path a handle's folder has now, with links resolved, for the names below it.
std::string FinalPath(int fd, const std::string& given) {
  HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  char path[MAX_PATH * 4];
  DWORD n =
      ::files::long_paths::GetFinalPathNameByHandleLong(h, path, sizeof path, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (n == 0 || n >= sizeof path) return given;
  std::string out(path, n);
  // The \\?\ prefix turns off the path rules this program relies on elsewhere; a plain drive path
  // names the same folder.
  if (out.rfind("\\\\?\\", 0) == 0 && out.size() > 6 && out[5] == ':') out.erase(0, 4);
  return out;
}

}  // namespace

OutputFolder::~OutputFolder() {
  CloseAll();
  if (root_ >= 0) _close(root_);
}

void OutputFolder::CloseAll() {
  for (auto& [key, fd] : opened_) {
    paths_.erase(fd);
    _close(fd);
  }
  opened_.clear();
}

bool OutputFolder::Open(const std::string& path) {
  path_ = path;
  DWORD error = 0;
  // The folder the user named may be reached through a link: it is the one they chose.
  root_ = OpenFolder(path, true, error);
  if (root_ >= 0) paths_[root_] = FinalPath(root_, path);
  // Handles are not the scarce thing descriptors are on Linux.
  mostOpen_ = 4096;
  return root_ >= 0;
}

int OutputFolder::OpenOrMake(int parent, const std::string& component, const std::string& key, std::string& failure) {
  if (!archive::WindowsKeepsFileName(component)) {
    failure = "Can't create folder " + path_ + "\\" + key + ": not a name Windows keeps as it is";
    return -1;
  }
  const std::string path = paths_[parent] + "\\" + component;
  DWORD error = 0;
  int fd = OpenFolder(path, false, error);
  if (fd < 0 && (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)) {
    if (!::files::long_paths::CreateDirectoryLong(path.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
      failure = "Can't create folder " + path_ + "\\" + key + ": " + ErrorText(GetLastError());
      return -1;
    }
    fd = OpenFolder(path, false, error);
  }
  if (fd < 0) {
    failure = "Can't create folder " + path_ + "\\" + key + ": " +
              (error == ERROR_DIRECTORY ? "something else is in its place" : ErrorText(error));
    return -1;
  }
  paths_[fd] = path;
  return fd;
}

// The file is reached by its whole path here, which is then the name the fault seam sees as well.
files::OutputFile OutputFolder::CreateFile(int directory, const std::string& name, const std::string&) {
  if (!archive::WindowsKeepsFileName(name)) return {};
  return files::OutputFile(paths_[directory] + "\\" + name);
}

std::string OutputFolder::CreateFailure(int directory, const std::string& name, const std::string& path) const {
  const DWORD code = GetLastError();
  const int error = errno;
  const auto folder = paths_.find(directory);
  const std::string at = folder != paths_.end() ? folder->second + "\\" + name : path;
  const DWORD attributes = GetFileAttributesA(at.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) != 0) {
    return "something else is in its place";
  }
  if (code != 0) return ErrorText(code);
  return error != 0 ? std::strerror(error) : std::string();
}

void OutputFolder::ClearError() {
  errno = 0;
  SetLastError(0);
}

std::string OutputFolder::LastError() {
  const DWORD code = GetLastError();
  if (code != 0) return ErrorText(code);
  return errno != 0 ? std::strerror(errno) : std::string();
}

// Each file was made durable as it was committed.
bool OutputFolder::FlushAll() { return true; }

void OutputFolder::Protect(const files::FileState& archive, const std::string&) { archive_ = archive; }

bool OutputFolder::IsTheArchive(int directory, const std::string& name, const std::string& path) const {
  if (!archive_.known) return false;
  const auto folder = paths_.find(directory);
  const files::FileState there = files::StateOfPath(folder != paths_.end() ? folder->second + "\\" + name : path);
  return there.known && there.device == archive_.device && there.inode == archive_.inode;
}

// An export's name is checked by the export's own rules, and its path is the one the user chose;
// the folder held open keeps that path naming the folder meanwhile.
files::OutputFile OutputFolder::CreateInFolder(const std::string&, const std::string& path) {
  return files::OutputFile(path);
}

}  // namespace decisions
