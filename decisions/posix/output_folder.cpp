#include "decisions/output_folder.h"

#include "files/file_services.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace decisions {

namespace {

// Descriptors kept for folders already reached. Archives interleave their directories freely, so
// the limit is what the process may open, less a margin for the files themselves; an archive with
// more directories than that reopens some, which costs calls and no correctness.
std::size_t MostOpenFolders() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 256;
  if (limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, 1 << 16);
    ::setrlimit(RLIMIT_NOFILE, &limit);
    ::getrlimit(RLIMIT_NOFILE, &limit);
  }
  return limit.rlim_cur > 320 ? static_cast<std::size_t>(limit.rlim_cur) - 64 : 256;
}

int OpenFolderAt(int parent, const char* name) {
  int fd;
  do {
    fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

OutputFolder::~OutputFolder() {
  CloseAll();
  if (root_ >= 0) ::close(root_);
}

void OutputFolder::CloseAll() {
  for (auto& [key, fd] : opened_) ::close(fd);
  opened_.clear();
}

bool OutputFolder::Open(const std::string& path) {
  path_ = path;
  root_ = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  mostOpen_ = MostOpenFolders();
  return root_ >= 0;
}

int OutputFolder::OpenOrMake(int parent, const std::string& component, const std::string& key, std::string& failure) {
  const char* name = component.c_str();
  // Whatever is in the way as something other than a folder fails the open, which never
  // follows a link; a folder that is missing is made and then opened the same way.
  int fd = OpenFolderAt(parent, name);
  if (fd < 0 && errno == ENOENT) {
    if (::mkdirat(parent, name, 0777) != 0 && errno != EEXIST) {
      failure = "Can't create folder " + path_ + "/" + key + ": " + std::strerror(errno);
      return -1;
    }
    fd = OpenFolderAt(parent, name);
  }
  if (fd < 0) {
    failure = "Can't create folder " + path_ + "/" + key + ": " +
              (errno == ELOOP || errno == ENOTDIR ? "something else is in its place" : std::strerror(errno));
    return -1;
  }
  return fd;
}

files::OutputFile OutputFolder::CreateFile(int directory, const std::string& name, const std::string& shownPath) {
  return files::OutputFile(directory, name, shownPath);
}

std::string OutputFolder::CreateFailure(int directory, const std::string& name, const std::string& path) const {
  const int error = errno;
  struct stat there {};
  const int found = directory >= 0 ? ::fstatat(directory, name.c_str(), &there, AT_SYMLINK_NOFOLLOW)
                                   : ::lstat(path.c_str(), &there);
  if (found == 0 && !S_ISREG(there.st_mode)) return "something else is in its place";
  return error != 0 ? std::strerror(error) : std::string();
}

void OutputFolder::ClearError() { errno = 0; }

std::string OutputFolder::LastError() { return errno != 0 ? std::strerror(errno) : std::string(); }

bool OutputFolder::FlushAll() {
  if (files::InjectedFailure(files::FileOp::Sync, path_)) return false;
  // Files made by their paths, the folder not being open: every file system's flush.
  if (root_ < 0) {
    ::sync();
    return true;
  }
  // One flush of the file system the folder is on takes every file of the run and every rename in
  // its folders together: a flush of each file and each folder in turn cost an extraction over
  // existing files twenty times what the writing did.
  return ::syncfs(root_) == 0;
}

void OutputFolder::Protect(const files::FileState& archive, const std::string& path) {
  archive_ = archive;
  archiveName_.clear();
  struct stat file {};
  if (!archive.known || ::stat(path.c_str(), &file) != 0 || file.st_nlink != 1 ||
      static_cast<std::uint64_t>(file.st_dev) != archive.device ||
      static_cast<std::uint64_t>(file.st_ino) != archive.inode) {
    return;
  }
  const std::string resolved = files::ResolvedPath(path);
  archiveName_ = resolved.substr(resolved.rfind('/') + 1);
}

bool OutputFolder::IsTheArchive(int directory, const std::string& name, const std::string& path) const {
  if (!archive_.known) return false;
  // One look at a name costs an extraction of many files a call each; most can be told apart
  // by their names alone.
  if (!archiveName_.empty() && name != archiveName_) return false;
  // A link there is never written through, and the rename of a new file over it would leave the
  // archive whole: only the archive's own names count.
  struct stat there {};
  const int found = directory >= 0 ? ::fstatat(directory, name.c_str(), &there, AT_SYMLINK_NOFOLLOW)
                                   : ::lstat(path.c_str(), &there);
  return found == 0 && static_cast<std::uint64_t>(there.st_dev) == archive_.device &&
         static_cast<std::uint64_t>(there.st_ino) == archive_.inode;
}

files::OutputFile OutputFolder::CreateInFolder(const std::string& name, const std::string& path) {
  return root_ >= 0 ? files::OutputFile(root_, name, path) : files::OutputFile(path);
}

}  // namespace decisions
