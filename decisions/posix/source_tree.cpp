// What an import takes from the disk, on POSIX systems: the folder walk through descriptors, each
// entry looked at without following a link, so a link can neither lead the walk out of the tree
// nor round in a circle.
#include "decisions/source_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "archive/display_text.h"
#include "archive/format.h"
#include "archive/names.h"
#include "files/file_services.h"

namespace decisions {

namespace {

// The names in a folder, sorted by their bytes so an archive made from a tree is the same on every
// machine.
bool FolderNames(int fd, std::vector<std::string>& names) {
  const int own = ::dup(fd);
  if (own < 0) return false;
  DIR* dir = ::fdopendir(own);
  if (dir == nullptr) {
    ::close(own);
    return false;
  }
  while (const dirent* d = ::readdir(dir)) {
    if (std::strcmp(d->d_name, ".") != 0 && std::strcmp(d->d_name, "..") != 0) names.emplace_back(d->d_name);
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  return true;
}

// False when a name below would leave its folder.
bool WalkFolder(SourceWalk& walk, int fd, const std::string& path, const std::string& stored) {
  std::vector<std::string> names;
  if (!FolderNames(fd, names)) {
    walk.skip({Skipped::Why::UnreadableFolder, path, std::strerror(errno)});
    return true;
  }
  for (const std::string& name : names) {
    const std::string childPath = files::JoinPath(path, name);
    const std::string childStored = (stored.empty() ? stored : stored + '\\') + archive::StoredFromSystemText(name);
    struct stat info {};
    if (::fstatat(fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      walk.skip({Skipped::Why::Unreadable, childPath, std::strerror(errno)});
    } else if ((S_ISREG(info.st_mode) || S_ISDIR(info.st_mode)) && !walk.StaysInFolder(childStored, name)) {
      return false;
    } else if (S_ISREG(info.st_mode)) {
      walk.sources.push_back(SourceFile{childPath, childStored, info.st_size});
    } else if (S_ISDIR(info.st_mode)) {
      // Every name below would be longer still: none could be stored, and the walk stays shallow.
      if (childStored.size() >= archive::kMaxNewNameLength && !walk.walkFoldersOfLongNames) {
        walk.skip({Skipped::Why::NamesTooLong, childPath, {}});
        continue;
      }
      const int child = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (child < 0) {
        walk.skip({Skipped::Why::UnreadableFolder, childPath, std::strerror(errno)});
        continue;
      }
      const bool stayed = WalkFolder(walk, child, childPath, childStored);
      ::close(child);
      if (!stayed) return false;
    } else if (S_ISLNK(info.st_mode)) {
      walk.skip({Skipped::Why::Link, childPath, {}});
    } else {
      walk.skip({Skipped::Why::NotAFile, childPath, {}});
    }
  }
  return true;
}

// The name a file or folder named on the command line is known by: its last component, or for
// "." and ".." that of the folder they stand for.
std::string OwnName(const std::string& path) {
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  const std::size_t slash = trimmed.find_last_of('/');
  std::string name = slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
  if (name == "." || name == "..") {
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) == nullptr) return {};
    const std::string full = resolved;
    name = full.substr(full.find_last_of('/') + 1);
  }
  return name == "/" ? std::string{} : name;
}

}  // namespace

bool SourceWalk::Collect(const std::string& path, const std::string& directory) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    skip({Skipped::Why::Missing, path, std::strerror(errno)});
    return true;
  }
  const std::string name = OwnName(path);
  if (name.empty()) {
    skip({Skipped::Why::NoName, path, {}});
    return true;
  }
  const std::string stored = archive::ComposeStoredName(directory, archive::StoredFromSystemText(name));
  if (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) {
    skip({Skipped::Why::NotAFile, path, {}});
    return true;
  }
  if (!StaysInFolder(stored, name)) return false;
  if (S_ISREG(info.st_mode)) {
    sources.push_back(SourceFile{path, stored, info.st_size});
    return true;
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    skip({Skipped::Why::UnreadableFolder, path, std::strerror(errno)});
    return true;
  }
  const bool stayed = WalkFolder(*this, fd, path, stored);
  ::close(fd);
  return stayed;
}

bool SourceWalk::CollectContents(const std::string& folder, const std::string& directory) {
  // The folder the user named is followed if it is a link, as they chose it.
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    skip({errno == ENOENT || errno == ENOTDIR ? Skipped::Why::Missing : Skipped::Why::UnreadableFolder, folder,
          std::strerror(errno)});
    return true;
  }
  const bool stayed = WalkFolder(*this, fd, folder, directory);
  ::close(fd);
  return stayed;
}

}  // namespace decisions
