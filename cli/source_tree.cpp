/*
 * Gathers the files to store for one path from the command line, going down through folders depth
 * first. What cannot be read or stored is refused in the tally and the walk goes on. False means a
 * name would leave its folder: it stops the walk at once and passes up through each level, with
 * the files found before it still in sources.
 */
#include "cli/source_tree.h"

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
#include "cli/status.h"
#include "files/file_services.h"

namespace cli {

namespace {

// The names in a folder, sorted by their bytes so an archive made from a tree is the same on every
// machine.
bool FolderNames(int fd, std::vector<std::string>& names) {
  // closedir also closes the descriptor given to fdopendir, so a duplicate is handed over and fd
  // stays open for the caller's fstatat and openat. Both share one read position, so a second
  // listing through fd would not start at the beginning.
  const int own = ::dup(fd);
  if (own < 0) return false;
  DIR* dir = ::fdopendir(own);
  // A failed fdopendir has not taken the descriptor over, so it is still ours to close.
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

struct Walk {
  std::vector<SourceFile>& sources;
  Tally& tally;

  // False when a name below would leave its folder.
  bool Folder(int fd, const std::string& path, const std::string& stored) {
    // The names are read in full and the stream closed before going down, so each level of the
    // walk keeps just one descriptor open. An empty folder adds nothing to sources.
    std::vector<std::string> names;
    if (!FolderNames(fd, names)) {
      tally.Refuse("Unable to read the folder " + path);
      return true;
    }
    for (const std::string& name : names) {
      const std::string childPath = platform::JoinPath(path, name);
      const std::string childStored = stored + '\\' + StoredText(name);
      struct stat info {};
      // Links are not followed, so a link is seen as one and refused below; following them could
      // lead the walk round in a loop.
      if (::fstatat(fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        tally.Refuse("Unable to read " + childPath);
      } else if ((S_ISREG(info.st_mode) || S_ISDIR(info.st_mode)) && !StaysInFolder(childStored, name)) {
        return false;
      } else if (S_ISREG(info.st_mode)) {
        sources.push_back(SourceFile{childPath, childStored, info.st_size});
      } else if (S_ISDIR(info.st_mode)) {
        // Every name below would be longer still: none could be stored, and the walk stays shallow.
        if (childStored.size() >= kMaxNewNameLength) {
          tally.Refuse("The names in " + childPath + " are too long for a GOB archive");
          continue;
        }
        // The entry may have changed since fstatat looked at it: these flags make the open fail if
        // it is now a link or no longer a folder.
        const int child = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (child < 0) {
          tally.Refuse("Unable to read the folder " + childPath);
          continue;
        }
        const bool stayed = Folder(child, childPath, childStored);
        ::close(child);
        if (!stayed) return false;
      } else if (S_ISLNK(info.st_mode)) {
        tally.Refuse("not added: " + childPath + " is a symbolic link");
      } else {
        tally.Refuse("not added: " + childPath + " is not a file or a folder");
      }
    }
    return true;
  }
};

// The name a file or folder named on the command line is known by: its last component, or for
// "." and ".." that of the folder they stand for.
std::string OwnName(const std::string& path) {
  // "maps/" gives "maps". "/" gives the empty text, which CollectSources refuses.
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  const std::size_t slash = trimmed.find_last_of('/');
  std::string name = slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
  if (name == "." || name == "..") {
    char resolved[PATH_MAX];
    // The whole path is resolved, since what ".." stands for in "a/b/.." depends on the part
    // before it.
    if (::realpath(path.c_str(), resolved) == nullptr) return {};
    const std::string full = resolved;
    name = full.substr(full.find_last_of('/') + 1);
  }
  return name == "/" ? std::string{} : name;
}

}  // namespace

bool CollectSources(const std::string& path, const std::string& directory, std::vector<SourceFile>& sources,
                    Tally& tally) {
  struct stat info {};
  // Unlike the walk, this follows links: a link named on the command line is taken as the file or
  // folder it points to, but stored under the link's own name.
  if (::stat(path.c_str(), &info) != 0) {
    tally.Refuse("Unable to read " + path + ": " + std::strerror(errno));
    return true;
  }
  const std::string name = OwnName(path);
  if (name.empty()) {
    tally.Refuse("not added: " + path + " has no name to store");
    return true;
  }
  const std::string stored = ComposeStoredName(directory, StoredText(name));
  if (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) {
    tally.Refuse("not added: " + path + " is not a file or a folder");
    return true;
  }
  if (!StaysInFolder(stored, name)) return false;
  if (S_ISREG(info.st_mode)) {
    sources.push_back(SourceFile{path, stored, info.st_size});
    return true;
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    tally.Refuse("Unable to read the folder " + path);
    return true;
  }
  const bool stayed = Walk{sources, tally}.Folder(fd, path, stored);
  ::close(fd);
  return stayed;
}

}  // namespace cli
