// What every part of the mount shares: the mounted archive, its tree and its private files, and the
// parts' entry points. The FUSE low-level operations that only read are in reading.cpp, those that
// change the tree in changing.cpp, the write-back in write_back.cpp, the threads that answer the
// kernel in servers.cpp, and the command itself in mount.cpp.
#pragma once

#define FUSE_USE_VERSION 312
#include <fcntl.h>
#include <fuse_lowlevel.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "archive/archive_file.h"
#include "archive/format.h"
#include "cli/mount/tree.h"
#include "cli/session.h"
#include "cli/status.h"
#include "files/file_services.h"
#include "files/journal.h"

namespace cli::mount {


using Clock = std::chrono::steady_clock;

// The kernel may keep what it was told this long: nothing changes the folder but the calls that
// come through it.
constexpr double kCacheSeconds = 60.0;
// How long nothing must be written before the changes go to the archive.
constexpr auto kQuiet = std::chrono::milliseconds(1000);

inline std::int64_t Now() { return static_cast<std::int64_t>(::time(nullptr)); }

// What the kernel keeps for an open file: its node and whether it was opened for writing, in the
// number itself (never 0, which is no handle at all).
inline std::uint64_t HandleOf(NodeId node, bool write) { return (node << 1) | (write ? 1 : 0); }
inline NodeId HandleNode(std::uint64_t fh) { return fh >> 1; }
inline bool HandleWrites(std::uint64_t fh) { return (fh & 1) != 0; }

struct DirHandle {
  std::vector<std::pair<std::string, NodeId>> entries;
};

class Mounted {
 public:
  cli::ArchiveSession session;
  Tree tree;
  std::shared_mutex mutex;
  files::File archive;
  bool foreground = false;
  bool readOnly = false;
  bool askedReadOnly = false;
  bool changedUnderUs = false;  // the archive was changed by another program: reads of it fail
  bool dirty = false;
  bool failedSinceChange = false;
  bool toldBusy = false;
  Clock::time_point lastChange = Clock::now();
  int writers = 0;
  std::string privateFolder;
  int privateLock = -1;  // the folder, locked while this mount lives: a later mount leaves it alone
  unsigned long nextTemp = 0;
  uid_t uid = ::getuid();
  gid_t gid = ::getgid();

  std::mutex readersMutex;
  int readers = 0;

  std::mutex stopMutex;
  std::condition_variable stopSignal;
  bool stopping = false;

  // Folders whose small files are handed to the kernel's cache ahead of their reads: a program
  // that reads one file of a folder mostly reads the others too (cp -r, grep -r, cat *), and
  // each read the kernel has to ask for costs a round trip through this process.
  fuse_session* session_ = nullptr;
  std::mutex aheadMutex;
  std::condition_variable aheadSignal;
  std::vector<NodeId> aheadQueue;
  std::unordered_set<NodeId> aheadDone;
  bool aheadStop = false;
  // Counts the changes that come through the mount, for the hand-over of files to the cache.
  std::atomic<unsigned long> changes{0};

  void ReadAheadOf(NodeId folder) {
    std::lock_guard<std::mutex> guard(aheadMutex);
    if (!aheadDone.insert(folder).second) return;
    aheadQueue.push_back(folder);
    aheadSignal.notify_one();
  }

  void Tell(const std::string& text) {
    cli::Say(text);
    if (!foreground) ::syslog(LOG_WARNING, "%s", text.c_str());
  }

  void Changed() {
    ++changes;
    dirty = true;
    failedSinceChange = false;
    lastChange = Clock::now();
  }

  std::int64_t Room() const {
    return archive::kMaxArchiveOffset - archive::PackedDataStart(tree.records) - tree.dataBytes;
  }

  void TurnReadOnly(const std::string& why) {
    if (readOnly) return;
    readOnly = true;
    Tell(why +
         " The mount is read-only now; what was changed through it and not yet written stays in it "
         "until it is unmounted.");
  }

  // The readers' lock is the archive's, shared with every other reader, and taken for each read so
  // that a writer in place waits only for reads under way. Reads of several threads share one.
  bool ShareReads() {
    std::lock_guard<std::mutex> guard(readersMutex);
    if (readers == 0) {
      if (files::ShareWithReaders(archive, files::kReaderWait) != files::LockWait::Held) return false;
      if (!(files::StateOf(archive) == session.state)) {
        Unlock();
        changedUnderUs = true;
        return false;
      }
    }
    ++readers;
    return true;
  }
  void EndReads() {
    std::lock_guard<std::mutex> guard(readersMutex);
    if (--readers == 0) Unlock();
  }
  void Unlock() {
    struct flock range {};
    range.l_type = F_UNLCK;
    range.l_whence = SEEK_SET;
    ::fcntl(archive.descriptor(), F_OFD_SETLK, &range);
  }

  // Reads from the archive's bytes of the file's entry; the count, or -errno.
  ssize_t ReadEntry(const Node& n, char* buffer, std::size_t size, std::int64_t offset) {
    if (changedUnderUs) return -EIO;
    const archive::CatalogueEntry& e = session.catalogue.entries[static_cast<std::size_t>(n.entry)];
    if (offset >= n.size) return 0;
    size = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(size), n.size - offset));
    if (e.dataOffset < 0 || std::int64_t{e.dataOffset} + e.dataLength > session.state.size) return -EIO;
    if (!ShareReads()) return -EIO;
    std::size_t done = 0;
    while (done < size) {
      const ssize_t got = ::pread(archive.descriptor(), buffer + done, size - done,
                                  static_cast<off_t>(e.dataOffset + offset + static_cast<std::int64_t>(done)));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      done += static_cast<std::size_t>(got);
    }
    EndReads();
    return done == size ? static_cast<ssize_t>(done) : -EIO;
  }

  int TempFd(Node& n) {
    if (n.tempFd < 0) n.tempFd = ::open(n.temp.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    return n.tempFd;
  }

  void DropTemp(Node& n) {
    if (n.tempFd >= 0) ::close(n.tempFd);
    n.tempFd = -1;
    if (!n.temp.empty()) ::unlink(n.temp.c_str());
    n.temp.clear();
  }

  // Gives the file contents of its own in a new private file, which holds the entry's bytes
  // unless empty; 0 or an errno.
  int Materialize(Node& n, bool empty) {
    if (!n.temp.empty()) return TempFd(n) < 0 ? EIO : 0;
    // Named for the file too, so that what a killed mount left there can be told apart.
    const std::string path = privateFolder + "/" + std::to_string(++nextTemp) + "-" + n.name;
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return errno;
    n.temp = path;
    n.tempFd = fd;
    if (empty || n.entry < 0 || n.size == 0) {
      if (empty) {
        tree.dataBytes -= n.size;
        n.size = 0;
      }
      return 0;
    }
    std::vector<char> buffer(std::size_t{1} << 20);
    for (std::int64_t at = 0; at < n.size;) {
      const ssize_t got = ReadEntry(n, buffer.data(), buffer.size(), at);
      if (got <= 0 || ::pwrite(fd, buffer.data(), static_cast<std::size_t>(got), at) != got) {
        DropTemp(n);
        return EIO;
      }
      at += got;
    }
    return 0;
  }

  void FillAttr(NodeId id, const Node& n, struct stat& st) const {
    std::memset(&st, 0, sizeof st);
    st.st_ino = id;
    const mode_t writable = readOnly ? 0 : 0200;
    st.st_mode = n.folder ? (S_IFDIR | 0555 | writable) : (S_IFREG | 0444 | writable);
    st.st_nlink = n.folder ? 2 : 1;
    st.st_uid = uid;
    st.st_gid = gid;
    st.st_size = n.folder ? 0 : n.size;
    st.st_blksize = 4096;
    st.st_blocks = (st.st_size + 511) / 512;
    st.st_atim.tv_sec = st.st_mtim.tv_sec = st.st_ctim.tv_sec = n.mtime;
  }

  void Entry(NodeId id, const Node& n, fuse_entry_param& e) const {
    std::memset(&e, 0, sizeof e);
    e.ino = id;
    e.attr_timeout = kCacheSeconds;
    e.entry_timeout = kCacheSeconds;
    FillAttr(id, n, e.attr);
  }

  bool WriteBack();

  // The file gone from its folder: what it held is no longer part of the archive.
  void Forget(NodeId id) {
    Node& n = *tree.Get(id);
    // A program may still read a file it holds open after it is gone, as on any disk, but the
    // entry it came from may move once the rest is written back: it keeps a copy of its own.
    if (!n.folder && n.opened > 0 && n.temp.empty()) Materialize(n, false);
    tree.Remove(id);
    if (!n.folder) {
      tree.dataBytes -= n.size;
      --tree.records;
      if (n.opened == 0) DropTemp(n);
      Changed();
    }
  }
};

inline Mounted* From(fuse_req_t req) { return static_cast<Mounted*>(fuse_req_userdata(req)); }

// Sets the file's size, as truncate does; 0 or an errno (changing.cpp).
int Resize(Mounted& m, Node& n, std::int64_t size);
// The operations of each part, put into ops.
void AddReadingOperations(fuse_lowlevel_ops& ops);
void AddChangingOperations(fuse_lowlevel_ops& ops);
// The threads beside the kernel's requests: the hand-over of small files to the kernel's cache,
// and the write-back with the watch for other programs' changes.
void ReadAheadLoop(Mounted& m);
void WriteBackLoop(Mounted& m);
// At the end: what could not be written is named, with where its bytes are; true when all was.
bool KeepUnwritten(Mounted& m);
// Answers the kernel's requests until the session ends.
void ServeRequests(fuse_session* se);

}  // namespace cli::mount
