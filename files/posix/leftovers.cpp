#include "files/leftovers.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <string_view>

#include "files/file.h"
#include "files/file_internal.h"
#include "files/file_services.h"
#include "files/journal.h"

namespace files {

namespace {

// The process that made a file whose name, after its prefix, is rest; 0 for a name of no such form.
pid_t MakerOf(std::string_view rest, std::string_view suffix) {
  const std::uint64_t pid = internal::MakerOfName(rest, suffix);
  return pid <= INT_MAX ? static_cast<pid_t>(pid) : 0;
}

// Only a process that the system says is not there has ended; one that this user may not signal
// is still somebody's, and this process's own files are in use by it.
bool Ended(pid_t pid) {
  if (pid <= 0 || pid == ::getpid()) return false;
  return ::kill(pid, 0) != 0 && errno == ESRCH;
}

// Removes from folder each ordinary file of this user named prefix + "PID-N" + suffix whose
// process has ended. The name is looked at without following it: a link of that form is no file
// the program made, and stays.
void RemoveFrom(const std::string& folder, const std::string& prefix, std::string_view suffix) {
  int fd;
  do {
    fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return;
  DIR* listing = ::fdopendir(fd);
  if (listing == nullptr) {
    ::close(fd);
    return;
  }
  const uid_t me = ::geteuid();
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (name.size() <= prefix.size() || name.substr(0, prefix.size()) != prefix) continue;
    if (!Ended(MakerOf(name.substr(prefix.size()), suffix))) continue;
    struct stat info {};
    if (::fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode) ||
        info.st_uid != me) {
      continue;
    }
    const std::string path = JoinPath(folder, name);
    if (InjectedFailure(FileOp::Delete, path) || ::unlinkat(fd, entry->d_name, 0) != 0) continue;
    if (CurrentFileJournal() != nullptr) CurrentFileJournal()->Removed(path);
  }
  ::closedir(listing);
}

}  // namespace

void RemoveLeftovers(const std::string& archivePath) {
  // The replace puts its new file beside the archive that a link leads to, with that one's name.
  const std::string resolved = ResolvedPath(archivePath);
  const std::size_t slash = resolved.rfind('/');
  std::string base = slash == std::string::npos ? resolved : resolved.substr(slash + 1);
  const std::string folder = ParentFolder(resolved);
  if (base.size() > 100) base.resize(100);
  if (!base.empty()) RemoveFrom(folder, "." + base + ".parcelscope-", ".new");
  // What a replace kept of an archive it replaced, for an undo, beside the archive or, for a kept
  // journal, in the state folder: the journal's names with the run's number for their "journal".
  for (const std::string& prefix : {KeptPrefixBeside(resolved), KeptPrefixInStateFolder(resolved)}) {
    const std::size_t end = prefix.find_last_of("/");
    if (!prefix.empty() && end != std::string::npos && end + 1 < prefix.size()) {
      RemoveFrom(prefix.substr(0, end), prefix.substr(end + 1), ".undo");
    }
  }

  // The rewrite names its temporary file for the archive as it was named to it.
  const std::size_t given = archivePath.rfind('/');
  std::string label = given == std::string::npos ? archivePath : archivePath.substr(given + 1);
  if (label.size() > 100) label.resize(100);
  if (!label.empty()) RemoveFrom(TemporaryDirectory(), "parcelscope-" + label + "-", ".tmp");
}

}  // namespace files
