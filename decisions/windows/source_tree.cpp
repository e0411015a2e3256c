// What add takes from the disk, on Windows: the folder walk by the system's own enumeration. A
// reparse point inside a folder (a symbolic link, a junction, a mount point) is never followed, and
// each folder walked is held open without sharing its deletion, so what is listed stays where it
// was found.
#include "decisions/source_tree.h"

#include <windows.h>

#include "files/windows/long_paths.h"

#include <algorithm>
#include <cstring>

#include "archive/display_text.h"
#include "archive/format.h"
#include "archive/names.h"
#include "files/file_services.h"

namespace decisions {

namespace {

struct Found {
  std::string name;
  DWORD attributes;
  DWORD reparseTag;
  std::int64_t size;
};

// The entries of a folder, sorted by their bytes so an archive made from a tree is the same on
// every machine.
bool FolderEntries(const std::string& path, std::vector<Found>& entries) {
  WIN32_FIND_DATAA data{};
  HANDLE find = ::files::long_paths::FindFirstFileExLong(files::JoinPath(path, "*").c_str(), FindExInfoBasic, &data,
                                                         FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
  do {
    if (std::strcmp(data.cFileName, ".") == 0 || std::strcmp(data.cFileName, "..") == 0) continue;
    const std::int64_t size = (std::int64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
    entries.push_back(Found{data.cFileName, data.dwFileAttributes, data.dwReserved0, size});
  } while (::files::long_paths::FindNextFileLong(find, &data));
  const bool complete = GetLastError() == ERROR_NO_MORE_FILES;
  FindClose(find);
  std::sort(entries.begin(), entries.end(), [](const Found& a, const Found& b) { return a.name < b.name; });
  return complete;
}

// The folder at path held open; a reparse point is refused unless follow is set.
HANDLE HoldFolder(const std::string& path, bool follow) {
  // The handle's own attributes show a reparse point opened as itself; the path's are asked as
  // well, as Wine opens a Unix symbolic link to a folder as the folder.
  if (!follow) {
    const DWORD attributes = ::files::long_paths::GetFileAttributesLong(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
      return INVALID_HANDLE_VALUE;
    }
  }
  HANDLE h = ::files::long_paths::CreateFileLong(
      path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
      FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT), nullptr);
  if (h == INVALID_HANDLE_VALUE) return h;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(h, &info) || !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
      (!follow && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))) {
    CloseHandle(h);
    return INVALID_HANDLE_VALUE;
  }
  return h;
}

// False when a name below would leave its folder.
bool WalkFolder(SourceWalk& walk, const std::string& path, const std::string& stored) {
  std::vector<Found> entries;
  if (!FolderEntries(path, entries)) {
    walk.skip({Skipped::Why::UnreadableFolder, path, {}});
    return true;
  }
  for (const Found& f : entries) {
    const std::string childPath = files::JoinPath(path, f.name);
    const std::string childStored = (stored.empty() ? stored : stored + '\\') + archive::StoredFromSystemText(f.name);
    if (f.attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
      walk.skip({Skipped::Why::Link, childPath, f.reparseTag == IO_REPARSE_TAG_SYMLINK ? "" : "a reparse point"});
    } else if (!(f.attributes & FILE_ATTRIBUTE_DEVICE) && !walk.StaysInFolder(childStored, f.name)) {
      return false;
    } else if (f.attributes & FILE_ATTRIBUTE_DIRECTORY) {
      // Every name below would be longer still: none could be stored, and the walk stays shallow.
      if (childStored.size() >= archive::kMaxNewNameLength && !walk.walkFoldersOfLongNames) {
        walk.skip({Skipped::Why::NamesTooLong, childPath, {}});
        continue;
      }
      HANDLE held = HoldFolder(childPath, false);
      if (held == INVALID_HANDLE_VALUE) {
        walk.skip({Skipped::Why::UnreadableFolder, childPath, {}});
        continue;
      }
      const bool stayed = WalkFolder(walk, childPath, childStored);
      CloseHandle(held);
      if (!stayed) return false;
    } else if (f.attributes & FILE_ATTRIBUTE_DEVICE) {
      walk.skip({Skipped::Why::NotAFile, childPath, {}});
    } else {
      walk.sources.push_back(SourceFile{childPath, childStored, f.size});
    }
  }
  return true;
}

// The name a file or folder named on the command line is known by: its last component, or for
// "." and ".." (and a drive's own folder, "C:") that of the folder they stand for.
std::string OwnName(const std::string& path) {
  std::string trimmed = path;
  while (trimmed.size() > 1 && (trimmed.back() == '/' || trimmed.back() == '\\')) trimmed.pop_back();
  const std::size_t slash = trimmed.find_last_of("/\\");
  std::string name = slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
  if (name.size() == 2 && name[1] == ':') name.clear();
  if (name.empty() || name == "." || name == "..") {
    const std::string full = files::AbsolutePath(path);
    std::string rest = full;
    while (!rest.empty() && (rest.back() == '/' || rest.back() == '\\')) rest.pop_back();
    const std::size_t at = rest.find_last_of("/\\");
    name = at == std::string::npos ? std::string{} : rest.substr(at + 1);
  }
  // A drive's root has no name of its own.
  return name.size() == 2 && name[1] == ':' ? std::string{} : name;
}

}  // namespace

bool SourceWalk::Collect(const std::string& path, const std::string& directory) {
  // What the user named is followed if it is a link, as they chose it.
  HANDLE h = ::files::long_paths::CreateFileLong(path.c_str(), FILE_READ_ATTRIBUTES,
                                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                                 FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  BY_HANDLE_FILE_INFORMATION info{};
  if (h == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(h, &info)) {
    const DWORD code = GetLastError();
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    skip({Skipped::Why::Missing, path,
          code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ? std::string("No such file or directory")
                                                                       : "error " + std::to_string(code)});
    return true;
  }
  const std::string name = OwnName(path);
  if (name.empty()) {
    CloseHandle(h);
    skip({Skipped::Why::NoName, path, {}});
    return true;
  }
  const std::string stored = archive::ComposeStoredName(directory, archive::StoredFromSystemText(name));
  const bool folder = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  if (!folder && GetFileType(h) != FILE_TYPE_DISK) {
    CloseHandle(h);
    skip({Skipped::Why::NotAFile, path, {}});
    return true;
  }
  if (!StaysInFolder(stored, name)) {
    CloseHandle(h);
    return false;
  }
  if (!folder) {
    sources.push_back(SourceFile{path, stored, (std::int64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow});
    CloseHandle(h);
    return true;
  }
  // The handle just opened holds the folder for the walk.
  const bool stayed = WalkFolder(*this, path, stored);
  CloseHandle(h);
  return stayed;
}

bool SourceWalk::CollectContents(const std::string& folder, const std::string& directory) {
  // The folder the user named is followed if it is a link, as they chose it; held for the walk.
  HANDLE held = HoldFolder(folder, true);
  if (held == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    const bool missing = code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
    skip({missing ? Skipped::Why::Missing : Skipped::Why::UnreadableFolder, folder,
          missing ? std::string("No such file or directory") : std::string("not a folder")});
    return true;
  }
  const bool stayed = WalkFolder(*this, folder, directory);
  CloseHandle(held);
  return stayed;
}

}  // namespace decisions
