// The archive as a folder through FUSE's low-level interface: the kernel asks by node number, which
// the tree hands out once and never reuses, so a lookup is one hash and nothing is freed while
// mounted. Reads go straight to the archive's bytes; changes gather in the tree and private
// temporary files, and are written back by the rewrite or the rename patch every other command
// uses, once nothing has been written for a second, at fsync and at unmount. This file is the
// command: its words, the mount's start and end, and what a killed mount left behind.
#include "cli/mount/mount.h"

#include <CLI/CLI.hpp>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

#include "archive/archive_file.h"
#include "archive/display_text.h"
#include "archive/format.h"
#include "cli/mount/mounted.h"
#include "cli/mount/tree.h"
#include "cli/session.h"
#include "cli/status.h"
#include "cli/system.h"
#include "decisions/messages.h"
#include "files/file_services.h"

namespace cli::mount {

namespace {

void Init(void* data, fuse_conn_info* conn) {
  const Mounted& m = *static_cast<Mounted*>(data);
  // A mount that can change nothing needs no open and no release of a file: reading one is then
  // one request where it was three, each a wake of this process.
  if (m.askedReadOnly && (conn->capable & FUSE_CAP_NO_OPEN_SUPPORT) != 0) conn->want |= FUSE_CAP_NO_OPEN_SUPPORT;
  if (!m.askedReadOnly && (conn->capable & FUSE_CAP_ATOMIC_O_TRUNC) != 0) conn->want |= FUSE_CAP_ATOMIC_O_TRUNC;
  if ((conn->capable & FUSE_CAP_READDIRPLUS) != 0) conn->want |= FUSE_CAP_READDIRPLUS;
  conn->want &= ~static_cast<unsigned>(FUSE_CAP_READDIRPLUS_AUTO);
}
fuse_lowlevel_ops Operations() {
  fuse_lowlevel_ops ops{};
  ops.init = Init;
  AddReadingOperations(ops);
  AddChangingOperations(ops);
  return ops;
}

// The private folder names the archive it holds changes for in this file, beside the files
// ("N-NAME"), so that what a killed mount left there can be traced to its archive.
constexpr char kArchiveRecord[] = "archive";
constexpr char kPrivatePrefix[] = "parcelscope-mount-";

void RemovePrivateFolder(Mounted& m) {
  if (m.privateFolder.empty()) return;
  for (NodeId id = kRootNode; id < m.tree.nodes().size(); ++id) {
    if (m.tree.nodes()[id]) m.DropTemp(*m.tree.nodes()[id]);
  }
  ::unlink((m.privateFolder + "/" + kArchiveRecord).c_str());
  ::rmdir(m.privateFolder.c_str());
}

// A mount that was killed leaves its private folder in TMP with the files it had not written yet,
// and nothing else would ever clean it up. At each mount's start every such folder of this user
// is named with what it holds, the user's unwritten bytes, and left as it is; one that holds
// nothing goes. A folder is taken for one only when it is a real folder (no link), this user's,
// 0700 as a mount makes it, and not locked by a mount that still lives.
void TellLeftovers(const std::string& temp) {
  DIR* top = ::opendir(temp.c_str());
  if (top == nullptr) return;
  while (const dirent* d = ::readdir(top)) {
    const std::string name = d->d_name;
    if (name.rfind(kPrivatePrefix, 0) != 0) continue;
    const int fd = ::openat(::dirfd(top), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 07777) != 0700 ||
        ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      ::close(fd);
      continue;
    }
    std::string archive;
    std::vector<std::string> files;
    if (DIR* inner = ::fdopendir(::dup(fd))) {
      while (const dirent* f = ::readdir(inner)) {
        const std::string file = f->d_name;
        if (file == "." || file == "..") continue;
        if (file != kArchiveRecord) {
          files.push_back(file);
          continue;
        }
        // What it says is only shown, never followed: a line, of a plain file of this user's.
        const int record = ::openat(fd, kArchiveRecord, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        struct stat rs {};
        char text[4096];
        if (record >= 0 && ::fstat(record, &rs) == 0 && S_ISREG(rs.st_mode) && rs.st_uid == ::getuid()) {
          const ssize_t got = ::read(record, text, sizeof text - 1);
          if (got > 0) archive.assign(text, static_cast<std::size_t>(got));
          archive = archive.substr(0, archive.find('\n'));
        }
        if (record >= 0) ::close(record);
      }
      ::closedir(inner);
    }
    const std::string folder = files::JoinPath(temp, name);
    if (files.empty()) {
      ::unlinkat(fd, kArchiveRecord, 0);
      ::unlinkat(::dirfd(top), name.c_str(), AT_REMOVEDIR);
    } else {
      std::sort(files.begin(), files.end());
      std::string list;
      for (std::size_t i = 0; i < files.size() && i < 10; ++i)
        list += (i == 0 ? "" : ", ") + archive::DisplayText(files[i]);
      if (files.size() > 10) list += " and " + std::to_string(files.size() - 10) + " more";
      cli::Say(cli::About(archive.empty() ? folder : archive::DisplayText(archive),
                          "changes a mount had not written when it was ended are kept",
                          "in " + folder + ": " + list));
    }
    ::close(fd);
  }
  ::closedir(top);
}

std::string EscapedOption(const std::string& value) {
  std::string out;
  for (char c : value) {
    if (c == ',' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

}  // namespace

}  // namespace cli::mount

namespace cli {

std::string MountHelp() {
  return "Usage: parcelscope-cli mount ARCHIVE MOUNTPOINT [--read-only] [--foreground]\n"
         "Shows the archive as a folder at MOUNTPOINT: its directories as folders, its entries as files,\n"
         "named as extract names them. Files created, changed, renamed or removed there are written back\n"
         "to the archive, in one rewrite, once nothing has been written for a second, when a program asks\n"
         "for its file to be on the disk (fsync), and at unmount; renames alone patch the names in place.\n"
         "Entries whose names cannot be files there are left out, kept, and named on standard error.\n"
         "'fusermount3 -u MOUNTPOINT' (or umount) ends it. A name past 127 bytes of stored name gets\n"
         "ENAMETOOLONG, a file larger than an archive can hold EFBIG, what else it cannot hold EINVAL.\n"
         "\n"
         "Options:\n"
         "  -r, --read-only         nothing can be changed\n"
         "  -f, --foreground        stay in the foreground; messages to standard error, not the system log\n"
         "  -h, --help              print this usage and exit\n"
         "\n"
         "Exit status: 0 done, 1 changes could not all be written (they are kept and named), 2 not mounted.\n";
}

int Mount(int argc, char** argv) {
  using mount::Mounted;
  std::vector<std::string> words;
  bool readOnly = false;
  bool foreground = false;
  CLI::App app{"", "mount"};
  app.set_help_flag("-h,--help");
  app.allow_extras();
  app.add_option("operands", words);
  app.add_flag("-r,--read-only", readOnly);
  app.add_flag("-f,--foreground", foreground);
  const std::string usage = "usage: parcelscope-cli mount ARCHIVE MOUNTPOINT [--read-only] [--foreground]";
  std::vector<std::string> rest(argv + 2, argv + argc);
  std::reverse(rest.begin(), rest.end());
  try {
    app.parse(rest);
  } catch (const CLI::CallForHelp&) {
    std::fputs(MountHelp().c_str(), stdout);
    return kDone;
  } catch (const CLI::ParseError& e) {
    Say(std::string("mount: ") + e.what() + "; " + usage);
    return kNothingDone;
  }
  for (const std::string& extra : app.remaining()) {
    if (extra == "--") continue;
    Say("mount takes no option " + extra + "; " + usage);
    return kNothingDone;
  }
  if (words.size() != 2 || words[0].empty() || words[1].empty()) {
    Say(usage);
    return kNothingDone;
  }
  // The mount goes on in the background from the top folder: every path is made whole first.
  std::error_code error;
  const std::string archivePath = std::filesystem::absolute(words[0], error).lexically_normal().string();
  const std::string mountPoint = std::filesystem::absolute(words[1], error).lexically_normal().string();
  struct stat point {};
  if (::stat(mountPoint.c_str(), &point) != 0 || !S_ISDIR(point.st_mode)) {
    Say(About(words[0], "cannot mount on " + words[1],
              ::access(mountPoint.c_str(), F_OK) == 0 ? std::string("Not a directory")
                                                      : std::string(std::strerror(errno))));
    return kNothingDone;
  }

  // The mount would answer its own reads of the archive, or of its temporary files, and wait
  // for itself: neither may lie inside the folder it covers.
  const auto inside = [&](const std::string& path) {
    char* real = ::realpath(path.c_str(), nullptr);
    char* top = ::realpath(mountPoint.c_str(), nullptr);
    const bool within = real != nullptr && top != nullptr &&
                        (std::string(real) == top || std::string(real).rfind(std::string(top) + "/", 0) == 0 ||
                         std::string(top) == "/");
    std::free(real);
    std::free(top);
    return within;
  };
  if (inside(archivePath) || (!readOnly && inside(files::TemporaryDirectory()))) {
    Say(About(
        words[0], "cannot mount on " + words[1],
        std::string(inside(archivePath) ? "the archive" : "the folder for temporary files") + " lies inside it"));
    return kNothingDone;
  }
  auto m = std::make_unique<Mounted>();
  m->foreground = foreground;
  m->readOnly = m->askedReadOnly = readOnly;
  // Loaded as the user named it, so its messages name it so; from then on by its whole path.
  m->session.path = words[0];
  if (!m->session.Load()) return kNothingDone;
  m->session.path = archivePath;
  m->archive = files::File(archivePath, files::File::Mode::Read);
  if (!m->archive.IsOpen() || !(files::StateOf(m->archive) == m->session.state)) {
    Say(About(words[0], "cannot mount", "another program changed it since its index was read"));
    return kNothingDone;
  }
  std::vector<mount::LeftOut> leftOut;
  m->tree.Build(m->session.catalogue, m->session.state.modifiedSeconds, leftOut);
  for (const mount::LeftOut& l : leftOut) Say(l.line);

  const std::string temp = std::filesystem::absolute(files::TemporaryDirectory(), error).string();
  mount::TellLeftovers(temp);
  if (!readOnly) {
    std::string folder = files::JoinPath(temp, std::string(mount::kPrivatePrefix) + "XXXXXX");
    if (::mkdtemp(folder.data()) == nullptr) {
      Say(About(words[0], "cannot mount",
                "cannot make a folder in " + files::TemporaryDirectory() + ": " + std::strerror(errno)));
      return kNothingDone;
    }
    m->privateFolder = folder;
    // Locked for as long as this mount lives (the lock goes with the process into the
    // background), and naming its archive, for the next mount's look at what is left in TMP.
    m->privateLock = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (m->privateLock >= 0) ::flock(m->privateLock, LOCK_EX | LOCK_NB);
    const int record = ::open((folder + "/" + mount::kArchiveRecord).c_str(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (record >= 0) {
      const std::string line = archivePath + "\n";
      if (::write(record, line.data(), line.size()) < 0) {
        // Without it a leftover is named by its folder alone.
      }
      ::close(record);
    }
  }

  std::string options = "fsname=" + mount::EscapedOption(archivePath) + ",subtype=parcelscope,default_permissions";
  if (readOnly) options += ",ro";
  std::vector<std::string> fuseWords = {"parcelscope-cli", "-o", options};
  std::vector<char*> fuseArgv;
  for (std::string& w : fuseWords) fuseArgv.push_back(w.data());
  fuse_args args = FUSE_ARGS_INIT(static_cast<int>(fuseArgv.size()), fuseArgv.data());
  const fuse_lowlevel_ops ops = mount::Operations();
  fuse_session* se = fuse_session_new(&args, &ops, sizeof ops, m.get());
  fuse_opt_free_args(&args);
  if (se == nullptr) {
    mount::RemovePrivateFolder(*m);
    return kNothingDone;
  }
  if (fuse_set_signal_handlers(se) != 0 || fuse_session_mount(se, mountPoint.c_str()) != 0) {
    Say(About(words[0], "cannot mount on " + words[1],
              "the system refused the mount (it needs /dev/fuse and fusermount3)"));
    fuse_remove_signal_handlers(se);
    fuse_session_destroy(se);
    mount::RemovePrivateFolder(*m);
    return kNothingDone;
  }
  if (!foreground) {
    ::openlog("parcelscope-cli", LOG_PID, LOG_USER);
    fuse_daemonize(0);
  }
  m->session_ = se;
  std::thread writeBack(mount::WriteBackLoop, std::ref(*m));
  std::thread readAhead(mount::ReadAheadLoop, std::ref(*m));
  mount::ServeRequests(se);
  {
    std::lock_guard<std::mutex> stop(m->stopMutex);
    m->stopping = true;
  }
  m->stopSignal.notify_all();
  {
    std::lock_guard<std::mutex> guard(m->aheadMutex);
    m->aheadStop = true;
  }
  m->aheadSignal.notify_all();
  writeBack.join();
  readAhead.join();
  fuse_session_unmount(se);
  fuse_remove_signal_handlers(se);
  fuse_session_destroy(se);

  // Nothing can come through the folder now: what is still to be written goes at once.
  std::unique_lock lock(m->mutex);
  m->failedSinceChange = false;
  if (m->dirty && !m->readOnly) m->WriteBack();
  const bool all = mount::KeepUnwritten(*m);
  if (all) mount::RemovePrivateFolder(*m);
  return all ? kDone : kPartlyDone;
}

}  // namespace cli
