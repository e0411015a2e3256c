// The archive as a folder through FUSE's low-level interface: the kernel asks by node number, which
// the tree hands out once and never reuses, so a lookup is one hash and nothing is freed while
// mounted. Reads go straight to the archive's bytes; changes gather in the tree and private
// temporary files, and are written back by the rewrite or the rename patch every other command
// uses, once nothing has been written for a second, at fsync and at unmount.
#define FUSE_USE_VERSION 312
#include "cli/mount/mount.h"

#include <CLI/CLI.hpp>
#include <dirent.h>
#include <fcntl.h>
#include <fuse_lowlevel.h>
#include <linux/fuse.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <unordered_set>

#include "archive/archive_file.h"
#include "archive/display_text.h"
#include "archive/format.h"
#include "archive/rewrite.h"
#include "cli/mount/tree.h"
#include "cli/session.h"
#include "cli/status.h"
#include "cli/system.h"
#include "commands/messages.h"
#include "files/file_services.h"
#include "files/journal.h"
#include "files/replace.h"

namespace mount {

namespace {

using Clock = std::chrono::steady_clock;

// The kernel may keep what it was told this long: nothing changes the folder but the calls that
// come through it.
constexpr double kCacheSeconds = 60.0;
// How long nothing must be written before the changes go to the archive.
constexpr auto kQuiet = std::chrono::milliseconds(1000);

std::int64_t Now() { return static_cast<std::int64_t>(::time(nullptr)); }

// What the kernel keeps for an open file: its node and whether it was opened for writing, in the
// number itself (never 0, which is no handle at all).
std::uint64_t HandleOf(NodeId node, bool write) { return (node << 1) | (write ? 1 : 0); }
NodeId HandleNode(std::uint64_t fh) { return fh >> 1; }
bool HandleWrites(std::uint64_t fh) { return (fh & 1) != 0; }

struct DirHandle {
  std::vector<std::pair<std::string, NodeId>> entries;
};

class Mounted {
 public:
  cli::ArchiveSession session;
  Tree tree;
  std::shared_mutex mutex;
  platform::File archive;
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

  std::int64_t Room() const { return kMaxArchiveOffset - PackedDataStart(tree.records) - tree.dataBytes; }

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
      if (platform::ShareWithReaders(archive, platform::kReaderWait) != platform::LockWait::Held) return false;
      if (!(platform::StateOf(archive) == session.state)) {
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
    const CatalogueEntry& e = session.catalogue.entries[static_cast<std::size_t>(n.entry)];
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

Mounted* From(fuse_req_t req) { return static_cast<Mounted*>(fuse_req_userdata(req)); }

// What the plan of a write-back did with each file and left-out entry, to find them again in the
// archive that it made.
struct Planned {
  std::vector<std::int32_t> kept;     // entries, in index order
  std::vector<NodeId> keptNode;       // 0 for an entry left out of the mount
  std::vector<std::string> keptName;  // the stored name each has now
  std::vector<NodeId> addedNode;
  std::vector<std::string> addedName;
  std::vector<std::int32_t> addedPlace;
};

bool Mounted::WriteBack() {
  if (!dirty || readOnly) return true;
  const std::string& path = session.path;
  switch (BeginArchiveWrite(path, session.state, session.lock)) {
    case WriteAccess::Ready:
      break;
    case WriteAccess::Busy:
      if (!toldBusy) Tell(std::string(kInUseMessage) + " The changes are written once it is free.");
      toldBusy = true;
      return false;
    case WriteAccess::Changed:
      session.lock.Release();
      TurnReadOnly(path + ": " + commands::kChangedMessage);
      return false;
  }
  toldBusy = false;
  Catalogue& catalogue = session.catalogue;

  Planned plan;
  {
    std::vector<std::tuple<std::int32_t, NodeId, std::string>> kept;
    auto& nodes = tree.nodes();
    for (NodeId id = kRootNode; id < nodes.size(); ++id) {
      Node* n = tree.Get(id);
      if (n == nullptr || n->folder) continue;
      std::string name = tree.StoredPath(id);
      if (n->entry >= 0 && !n->changed) {
        kept.emplace_back(n->entry, id, std::move(name));
      } else {
        plan.addedNode.push_back(id);
        plan.addedName.push_back(std::move(name));
        plan.addedPlace.push_back(n->changed && n->entry >= 0 ? n->entry : n->place);
      }
    }
    for (std::int32_t h : tree.hidden()) {
      kept.emplace_back(h, 0, std::string(catalogue.entries[static_cast<std::size_t>(h)].Name()));
    }
    std::sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return std::get<0>(a) < std::get<0>(b); });
    for (auto& [entry, node, name] : kept) {
      plan.kept.push_back(entry);
      plan.keptNode.push_back(node);
      plan.keptName.push_back(std::move(name));
    }
  }
  auto nameOf = [&](std::int32_t i) { return catalogue.entries[static_cast<std::size_t>(i)].Name(); };

  bool written = false;
  std::vector<std::int32_t> keptNew(plan.kept.size());
  std::vector<std::int32_t> addedNew(plan.addedNode.size());
  if (plan.addedNode.empty() && plan.kept.size() == catalogue.entries.size()) {
    // Names alone: patched in place under one journal, as rename does.
    std::vector<std::pair<std::int32_t, std::string>> fields;
    for (std::size_t p = 0; p < plan.kept.size(); ++p) {
      keptNew[p] = plan.kept[p];
      if (plan.keptName[p] == nameOf(plan.kept[p])) continue;
      char field[kNameSize];
      MakeStoredName(plan.keptName[p], field);
      fields.emplace_back(plan.kept[p], std::string(field, sizeof field));
    }
    if (fields.empty()) {
      session.lock.Release();
      dirty = false;
      return true;
    }
    const PatchResult patched = PatchStoredNames(path, fields);
    if (const auto failure = commands::PatchFailure(patched, {})) {
      Tell(path + ": " + (patched == PatchResult::WriteFailed ? "Unable to rename the files in " + path : *failure));
    } else {
      written = true;
    }
  } else {
    RewritePlan rewrite;
    rewrite.kept = plan.kept;
    for (std::size_t p = 0; p < plan.kept.size(); ++p) {
      if (plan.keptName[p] == nameOf(plan.kept[p])) continue;
      // The rewrite writes each kept entry's record as the Catalogue holds it.
      IndexEntry record = catalogue.entries[static_cast<std::size_t>(plan.kept[p])].Record();
      MakeStoredName(plan.keptName[p], record.name);
      catalogue.Replace(plan.kept[p], record);
    }
    for (std::size_t k = 0; k < plan.addedNode.size(); ++k) {
      Node& n = *tree.Get(plan.addedNode[k]);
      if (n.temp.empty() && Materialize(n, true) != 0) {
        Tell("Unable to create temp file in " + privateFolder);
        session.lock.Release();
        failedSinceChange = true;
        return false;
      }
      rewrite.added.push_back(AddedEntry::FromFile(plan.addedName[k], static_cast<std::int32_t>(n.size), n.temp));
    }
    // New contents that take an entry's place stand where it stood, in the order of those places.
    std::vector<std::size_t> placing;
    for (std::size_t k = 0; k < plan.addedNode.size(); ++k) {
      if (plan.addedPlace[k] >= 0) placing.push_back(k);
    }
    std::stable_sort(placing.begin(), placing.end(),
                     [&](std::size_t a, std::size_t b) { return plan.addedPlace[a] < plan.addedPlace[b]; });
    for (std::size_t k : placing) {
      const auto at = std::lower_bound(plan.kept.begin(), plan.kept.end(), plan.addedPlace[k]) - plan.kept.begin();
      rewrite.placed.emplace_back(k, static_cast<std::size_t>(at));
    }
    // Where each record lands, as the rewrite orders them.
    {
      std::vector<std::pair<std::size_t, std::size_t>> placed = rewrite.placed;
      std::stable_sort(placed.begin(), placed.end(),
                       [](const auto& a, const auto& b) { return a.second < b.second; });
      std::vector<bool> isPlaced(rewrite.added.size(), false);
      std::int32_t next = 0;
      auto at = placed.begin();
      for (std::size_t p = 0; p <= plan.kept.size(); ++p) {
        for (; at != placed.end() && at->second == p; ++at) {
          addedNew[at->first] = next++;
          isPlaced[at->first] = true;
        }
        if (p == plan.kept.size()) break;
        keptNew[p] = next++;
      }
      for (std::size_t k = 0; k < rewrite.added.size(); ++k) {
        if (!isPlaced[k]) addedNew[k] = next++;
      }
    }
    cli::ClearSystemError();
    ArchiveRewrite writer(path);
    if (!writer.TemporaryCreated()) {
      Tell(
          cli::WithReason("Unable to create temp file in " + platform::TemporaryDirectory(), cli::LastSystemError()));
    } else {
      const RewriteResult result = writer.Write(catalogue, session.state, rewrite, &session.lock);
      const std::string reason = cli::LastSystemError();
      if (const auto failure = commands::RewriteFailure(result, catalogue, rewrite, path)) {
        std::string text = commands::OneLine(*failure);
        if (!reason.empty() &&
            (result.kind == RewriteResult::Kind::WriteFailed || result.kind == RewriteResult::Kind::NotReplaced)) {
          text += " (" + reason + ")";
        }
        Tell(path + ": " + text);
        if (result.kind == RewriteResult::Kind::Changed) TurnReadOnly(path + ": " + commands::kChangedMessage);
        if (result.kind == RewriteResult::Kind::Interrupted) TurnReadOnly(path + ":");
        written = result.kind == RewriteResult::Kind::NotDurable;
      } else {
        written = true;
      }
    }
  }

  // The Catalogue is read again either way: a failed rewrite leaves the file as it was, and the
  // records renamed for it must be the file's again.
  const bool loaded = session.Load();
  session.lock.Release();
  archive = platform::File(path, platform::File::Mode::Read);
  if (!loaded || !archive.IsOpen() || !(platform::StateOf(archive) == session.state)) {
    changedUnderUs = true;
    TurnReadOnly(path + ": " + commands::kChangedMessage);
    return false;
  }
  if (!written) {
    failedSinceChange = true;
    return false;
  }
  // Each file is now the entry the new archive holds for it; a name that is not where the plan put
  // it means another program was at work.
  const std::size_t expected = plan.kept.size() + plan.addedNode.size();
  bool matches = catalogue.entries.size() == expected;
  for (std::size_t p = 0; matches && p < plan.kept.size(); ++p) matches = nameOf(keptNew[p]) == plan.keptName[p];
  for (std::size_t k = 0; matches && k < plan.addedNode.size(); ++k)
    matches = nameOf(addedNew[k]) == plan.addedName[k];
  if (!matches) {
    changedUnderUs = true;
    TurnReadOnly(path + ": " + commands::kChangedMessage);
    return false;
  }
  std::vector<std::int32_t>& hidden = tree.hidden();
  hidden.clear();
  auto settle = [&](NodeId id, std::int32_t entry, const std::string& name) {
    Node& n = *tree.Get(id);
    n.entry = entry;
    n.original = name;
    n.renamed = false;
    n.changed = false;
    n.place = -1;
    if (n.opened == 0) DropTemp(n);
  };
  for (std::size_t p = 0; p < plan.kept.size(); ++p) {
    if (plan.keptNode[p] == 0) {
      hidden.push_back(keptNew[p]);
    } else {
      settle(plan.keptNode[p], keptNew[p], plan.keptName[p]);
    }
  }
  for (std::size_t k = 0; k < plan.addedNode.size(); ++k) settle(plan.addedNode[k], addedNew[k], plan.addedName[k]);
  dirty = false;
  return true;
}

// The operations. Each answers the kernel once; those that change the tree hold it alone.

void Lookup(fuse_req_t req, fuse_ino_t parent, const char* name) {
  Mounted& m = *From(req);
  std::shared_lock lock(m.mutex);
  const NodeId id = m.tree.Child(parent, name);
  const Node* n = m.tree.Get(id);
  if (n == nullptr) {
    fuse_reply_err(req, ENOENT);
    return;
  }
  fuse_entry_param e;
  m.Entry(id, *n, e);
  fuse_reply_entry(req, &e);
}

void ForgetOne(fuse_req_t req, fuse_ino_t, std::uint64_t) { fuse_reply_none(req); }
void ForgetMany(fuse_req_t req, std::size_t, fuse_forget_data*) { fuse_reply_none(req); }

void GetAttr(fuse_req_t req, fuse_ino_t ino, fuse_file_info*) {
  Mounted& m = *From(req);
  std::shared_lock lock(m.mutex);
  const Node* n = m.tree.Get(ino);
  // A file removed while a program holds it open is still that program's file.
  if (n == nullptr && ino < m.tree.nodes().size() && m.tree.nodes()[ino] && m.tree.nodes()[ino]->opened > 0) {
    n = m.tree.nodes()[ino].get();
  }
  if (n == nullptr) {
    fuse_reply_err(req, ENOENT);
    return;
  }
  struct stat st;
  m.FillAttr(ino, *n, st);
  fuse_reply_attr(req, &st, kCacheSeconds);
}

// Sets the file's size, as truncate does; 0 or an errno.
int Resize(Mounted& m, Node& n, std::int64_t size) {
  if (size < 0) return EINVAL;
  if (size - n.size > m.Room() || size > kMaxArchiveOffset) return EFBIG;
  if (size == n.size) return 0;
  if (const int error = m.Materialize(n, size == 0)) return error;
  if (::ftruncate(m.TempFd(n), size) != 0) return errno;
  m.tree.dataBytes += size - n.size;
  n.size = size;
  n.changed = true;
  n.mtime = Now();
  return 0;
}

void SetAttr(fuse_req_t req, fuse_ino_t ino, struct stat* attr, int toSet, fuse_file_info*) {
  Mounted& m = *From(req);
  std::unique_lock lock(m.mutex);
  ++m.changes;
  Node* n = m.tree.Get(ino);
  if (n == nullptr) {
    fuse_reply_err(req, ENOENT);
    return;
  }
  if (m.readOnly) {
    fuse_reply_err(req, EROFS);
    return;
  }
  if ((toSet & FUSE_SET_ATTR_SIZE) != 0) {
    if (n->folder) {
      fuse_reply_err(req, EISDIR);
      return;
    }
    if (const int error = Resize(m, *n, attr->st_size)) {
      fuse_reply_err(req, error);
      return;
    }
    m.Changed();
  }
  // The archive keeps no owner, mode or time: a change of them is taken for the mount's life.
  if ((toSet & FUSE_SET_ATTR_MTIME) != 0) n->mtime = attr->st_mtim.tv_sec;
  if ((toSet & FUSE_SET_ATTR_MTIME_NOW) != 0) n->mtime = Now();
  struct stat st;
  m.FillAttr(ino, *n, st);
  fuse_reply_attr(req, &st, kCacheSeconds);
}

// A new file or folder in parent: the checks and the node, or an errno.
int MakeNode(Mounted& m, fuse_ino_t parent, const char* name, bool folder, NodeId& made) {
  if (m.readOnly) return EROFS;
  Node* p = m.tree.Get(parent);
  if (p == nullptr) return ENOENT;
  if (!p->folder) return ENOTDIR;
  if (m.tree.Child(parent, name) != 0) return EEXIST;
  // A folder must leave room below it for a file's name.
  if (const int error = m.tree.CheckName(parent, name, 0, 0, folder ? 2 : 0)) return error;
  if (!folder && m.Room() < static_cast<std::int64_t>(kRecordSize)) return EFBIG;
  made = m.tree.Add(parent, name, folder, Now());
  p->mtime = Now();
  if (!folder) {
    Node& n = *m.tree.Get(made);
    if (const int error = m.Materialize(n, true)) {
      m.tree.Remove(made);
      return error;
    }
    ++m.tree.records;
    m.Changed();
  }
  return 0;
}

void MakeFolder(fuse_req_t req, fuse_ino_t parent, const char* name, mode_t) {
  Mounted& m = *From(req);
  std::unique_lock lock(m.mutex);
  ++m.changes;
  NodeId made = 0;
  if (const int error = MakeNode(m, parent, name, true, made)) {
    fuse_reply_err(req, error);
    return;
  }
  fuse_entry_param e;
  m.Entry(made, *m.tree.Get(made), e);
  fuse_reply_entry(req, &e);
}

// A new file called name in the folder parent, for mknod and create, with the mount's lock held:
// nullptr once the error is replied.
Node* MakeFileNode(fuse_req_t req, Mounted& m, fuse_ino_t parent, const char* name, mode_t mode, NodeId& made) {
  ++m.changes;
  // An archive holds files and nothing else: no pipe, device or socket.
  if (!S_ISREG(mode)) {
    fuse_reply_err(req, m.readOnly ? EROFS : EINVAL);
    return nullptr;
  }
  if (const int error = MakeNode(m, parent, name, false, made)) {
    fuse_reply_err(req, error);
    return nullptr;
  }
  return m.tree.Get(made);
}

void MakeSpecial(fuse_req_t req, fuse_ino_t parent, const char* name, mode_t mode, dev_t) {
  Mounted& m = *From(req);
  std::unique_lock lock(m.mutex);
  NodeId made = 0;
  Node* file = MakeFileNode(req, m, parent, name, mode, made);
  if (file == nullptr) return;
  Node& n = *file;
  ::close(n.tempFd);
  n.tempFd = -1;
  fuse_entry_param e;
  m.Entry(made, n, e);
  fuse_reply_entry(req, &e);
}

void Create(fuse_req_t req, fuse_ino_t parent, const char* name, mode_t mode, fuse_file_info* fi) {
  Mounted& m = *From(req);
  std::unique_lock lock(m.mutex);
  NodeId made = 0;
  Node* file = MakeFileNode(req, m, parent, name, mode, made);
  if (file == nullptr) return;
  Node& n = *file;
  ++n.opened;
  ++n.writers;
  ++m.writers;
  fi->fh = HandleOf(made, true);
  fi->keep_cache = 1;
  fuse_entry_param e;
  m.Entry(made, n, e);
  fuse_reply_create(req, &e, fi);
}

// The child name of the folder parent that unlink or rmdir removes, with the mount's lock held:
// nullptr once the error is replied.
const Node* ChildToRemove(fuse_req_t req, Mounted& m, fuse_ino_t parent, const char* name, NodeId& id) {
  ++m.changes;
  id = m.tree.Child(parent, name);
  const Node* n = m.tree.Get(id);
  if (n == nullptr) {
    fuse_reply_err(req, ENOENT);
    return nullptr;
  }
  if (m.readOnly) {
    fuse_reply_err(req, EROFS);
    return nullptr;
  }
  return n;
}

void Unlink(fuse_req_t req, fuse_ino_t parent, const char* name) {
  Mounted& m = *From(req);
  std::unique_lock lock(m.mutex);
  NodeId id = 0;
  const Node* n = ChildToRemove(req, m, parent, name, id);
  if (n == nullptr) return;
  if (n->folder) {
    fuse_reply_err(req, EISDIR);
    return;
  }
  m.tree.Get(parent)->mtime = Now();
  m.Forget(id);
  fuse_reply_err(req, 0);
}

void RemoveFolder(fuse_req_t req, fuse_ino_t parent, const char* name) {
  Mounted& m = *From(req);
  std::unique_lock lock(m.mutex);
  NodeId id = 0;
  const Node* n = ChildToRemove(req, m, parent, name, id);
  if (n == nullptr) return;
  if (!n->folder) {
    fuse_reply_err(req, ENOTDIR);
    return;
  }
  // Entries left out of the mount may still lie in it.
  if (!n->children.empty() || !n->reserved.empty()) {
    fuse_reply_err(req, ENOTEMPTY);
    return;
  }
  m.tree.Get(parent)->mtime = Now();
  m.Forget(id);
  fuse_reply_err(req, 0);
}

void Rename(fuse_req_t req, fuse_ino_t parent, const char* name, fuse_ino_t newParent, const char* newName,
            unsigned int flags) {
  Mounted& m = *From(req);
  std::unique_lock lock(m.mutex);
  ++m.changes;
  const NodeId id = m.tree.Child(parent, name);
  Node* n = m.tree.Get(id);
  Node* to = m.tree.Get(newParent);
  auto fail = [&](int error) { fuse_reply_err(req, error); };
  if (n == nullptr || to == nullptr) return fail(ENOENT);
  if (!to->folder) return fail(ENOTDIR);
  if (m.readOnly) return fail(EROFS);
  if ((flags & RENAME_EXCHANGE) != 0) return fail(EINVAL);
  const NodeId there = m.tree.Child(newParent, newName);
  if (there == id) return fail(0);
  if (n->folder && m.tree.Within(newParent, id)) return fail(EINVAL);
  Node* replaced = m.tree.Get(there);
  if (replaced != nullptr) {
    if ((flags & RENAME_NOREPLACE) != 0) return fail(EEXIST);
    if (replaced->folder && !n->folder) return fail(EISDIR);
    if (!replaced->folder && n->folder) return fail(ENOTDIR);
    if (replaced->folder && (!replaced->children.empty() || !replaced->reserved.empty())) return fail(ENOTEMPTY);
  }
  const std::size_t below = n->folder ? std::max<std::size_t>(m.tree.LongestBelow(id), 2) : 0;
  if (const int error = m.tree.CheckName(newParent, newName, id, there, below)) return fail(error);
  std::string storedAs;
  if (replaced != nullptr) {
    // New contents that take an entry's name also take its place in the index and its spelling,
    // as sed -i's do.
    if (!n->folder && (n->entry < 0 || n->changed)) {
      n->place = replaced->entry >= 0 ? replaced->entry : replaced->place;
    }
    storedAs = replaced->stored;
    m.Forget(there);
  }
  m.tree.Get(parent)->mtime = to->mtime = Now();
  m.tree.Move(id, newParent, newName);
  if (!storedAs.empty()) n->stored = storedAs;
  m.Changed();
  fuse_reply_err(req, 0);
}

void Link(fuse_req_t req, fuse_ino_t, fuse_ino_t, const char*) {
  // One entry has one name.
  fuse_reply_err(req, From(req)->readOnly ? EROFS : EINVAL);
}

void SymLink(fuse_req_t req, const char*, fuse_ino_t, const char*) {
  fuse_reply_err(req, From(req)->readOnly ? EROFS : EINVAL);
}

// The answer to an open the node allows; with the tree held.
void Opened(fuse_req_t req, Node& n, fuse_ino_t ino, bool write, fuse_file_info* fi) {
  ++n.opened;
  fi->fh = HandleOf(ino, write);
  fi->keep_cache = 1;
  // A close that wrote nothing needs no word of its own: the release that follows it is enough.
  fi->noflush = write ? 0 : 1;
  fuse_reply_open(req, fi);
}

void Open(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi) {
  Mounted& m = *From(req);
  const bool write = (fi->flags & O_ACCMODE) != O_RDONLY;
  if (!write) {
    std::shared_lock lock(m.mutex);
    Node* n = m.tree.Get(ino);
    if (n != nullptr && !n->folder && !m.askedReadOnly && (n->temp.empty() || n->tempFd >= 0)) {
      Opened(req, *n, ino, false, fi);
      return;
    }
  }
  std::unique_lock lock(m.mutex);
  Node* n = m.tree.Get(ino);
  if (n == nullptr) {
    fuse_reply_err(req, ENOENT);
    return;
  }
  if (n->folder) {
    fuse_reply_err(req, EISDIR);
    return;
  }
  // What the cache is handed from here on must not be what this file held before.
  if (write) ++m.changes;
  if (!write && m.askedReadOnly) {
    fuse_reply_err(req, ENOSYS);
    return;
  }
  if (write && m.readOnly) {
    fuse_reply_err(req, EROFS);
    return;
  }
  if (write && (fi->flags & O_TRUNC) != 0) {
    if (const int error = Resize(m, *n, 0)) {
      fuse_reply_err(req, error);
      return;
    }
    m.Changed();
  }
  if (!n->temp.empty() && m.TempFd(*n) < 0) {
    fuse_reply_err(req, EIO);
    return;
  }
  if (write) {
    ++n->writers;
    ++m.writers;
  }
  Opened(req, *n, ino, write, fi);
}

void Read(fuse_req_t req, fuse_ino_t ino, std::size_t size, off_t offset, fuse_file_info* fi) {
  Mounted& m = *From(req);
  // Without opens (a read-only mount) the kernel names the file by its number alone.
  const NodeId id = fi->fh != 0 ? HandleNode(fi->fh) : ino;
  std::shared_lock lock(m.mutex);
  if (id >= m.tree.nodes().size() || !m.tree.nodes()[id] || m.tree.nodes()[id]->folder) {
    fuse_reply_err(req, EBADF);
    return;
  }
  Node& n = *m.tree.nodes()[id];
  // The kernel asks for whole pages past the end; only what the file holds is read, into a buffer
  // each thread keeps.
  if (offset >= n.size) {
    fuse_reply_buf(req, nullptr, 0);
    return;
  }
  size = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(size), n.size - offset));
  thread_local std::vector<char> buffer;
  if (buffer.size() < size) buffer.resize(size);
  ssize_t got = 0;
  if (!n.temp.empty()) {
    got = ::pread(n.tempFd, buffer.data(), size, offset);
    if (got < 0) got = -errno;
  } else if (n.entry >= 0) {
    got = m.ReadEntry(n, buffer.data(), size, offset);
  }
  if (got < 0) {
    fuse_reply_err(req, static_cast<int>(-got));
    return;
  }
  fuse_reply_buf(req, buffer.data(), static_cast<std::size_t>(got));
  if (n.temp.empty() && n.entry >= 0 && !n.gone) m.ReadAheadOf(n.parent);
}

void Write(fuse_req_t req, fuse_ino_t, const char* data, std::size_t size, off_t offset, fuse_file_info* fi) {
  Mounted& m = *From(req);
  if (fi->fh == 0) {
    fuse_reply_err(req, EBADF);
    return;
  }
  std::unique_lock lock(m.mutex);
  ++m.changes;
  Node& n = *m.tree.nodes()[HandleNode(fi->fh)];
  if (m.readOnly && !n.gone) {
    fuse_reply_err(req, EROFS);
    return;
  }
  const std::int64_t end = static_cast<std::int64_t>(offset) + static_cast<std::int64_t>(size);
  if (!n.gone && (end > kMaxArchiveOffset || end - n.size > m.Room())) {
    fuse_reply_err(req, EFBIG);
    return;
  }
  if (const int error = m.Materialize(n, false)) {
    fuse_reply_err(req, error);
    return;
  }
  const ssize_t wrote = ::pwrite(n.tempFd, data, size, offset);
  if (wrote < 0) {
    fuse_reply_err(req, errno);
    return;
  }
  const std::int64_t reached = static_cast<std::int64_t>(offset) + wrote;
  if (reached > n.size) {
    if (!n.gone) m.tree.dataBytes += reached - n.size;
    n.size = reached;
  }
  n.changed = true;
  n.mtime = Now();
  if (!n.gone) m.Changed();
  fuse_reply_write(req, static_cast<std::size_t>(wrote));
}

void Release(fuse_req_t req, fuse_ino_t, fuse_file_info* fi) {
  Mounted& m = *From(req);
  if (fi->fh == 0) {
    fuse_reply_err(req, 0);
    return;
  }
  const NodeId id = HandleNode(fi->fh);
  const bool write = HandleWrites(fi->fh);
  if (!write) {
    // The close of a reader leaves nothing to tidy unless it was the last of a file that has
    // contents of its own.
    std::shared_lock lock(m.mutex);
    Node& n = *m.tree.nodes()[id];
    if (n.opened.fetch_sub(1) > 1 || (n.temp.empty() && n.tempFd < 0)) {
      fuse_reply_err(req, 0);
      return;
    }
  }
  std::unique_lock lock(m.mutex);
  Node& n = *m.tree.nodes()[id];
  if (write) {
    --n.opened;
    --n.writers;
    --m.writers;
    // The quiet second counts from the close.
    if (m.dirty) m.lastChange = Clock::now();
  }
  if (n.opened == 0) {
    if (n.gone || (!n.changed && n.entry >= 0)) {
      m.DropTemp(n);
    } else if (n.tempFd >= 0) {
      ::close(n.tempFd);
      n.tempFd = -1;
    }
  }
  fuse_reply_err(req, 0);
}

void Fsync(fuse_req_t req, fuse_ino_t, int, fuse_file_info*) {
  // A program that asks for its file to be on the disk gets the archive written now.
  Mounted& m = *From(req);
  std::unique_lock lock(m.mutex);
  fuse_reply_err(req, m.readOnly || m.WriteBack() ? 0 : EIO);
}

void OpenFolder(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi) {
  Mounted& m = *From(req);
  std::shared_lock lock(m.mutex);
  const Node* n = m.tree.Get(ino);
  if (n == nullptr) {
    fuse_reply_err(req, ENOENT);
    return;
  }
  if (!n->folder) {
    fuse_reply_err(req, ENOTDIR);
    return;
  }
  // What the folder holds as it is opened, so that a listing in several calls is of one state.
  auto d = std::make_unique<DirHandle>();
  d->entries.reserve(n->children.size() + 2);
  d->entries.emplace_back(".", ino);
  d->entries.emplace_back("..", ino == kRootNode ? kRootNode : n->parent);
  for (const auto& [key, child] : n->children) d->entries.emplace_back(m.tree.nodes()[child]->name, child);
  std::sort(d->entries.begin() + 2, d->entries.end());
  fi->fh = reinterpret_cast<std::uint64_t>(d.release());
  fi->cache_readdir = 1;
  fi->keep_cache = 1;
  fuse_reply_open(req, fi);
}

void ReadFolder(fuse_req_t req, fuse_ino_t, std::size_t size, off_t offset, fuse_file_info* fi, bool plus) {
  Mounted& m = *From(req);
  const DirHandle& d = *reinterpret_cast<DirHandle*>(fi->fh);
  std::shared_lock lock(m.mutex);
  std::vector<char> buffer(size);
  std::size_t used = 0;
  for (std::size_t i = static_cast<std::size_t>(offset); i < d.entries.size(); ++i) {
    const auto& [name, id] = d.entries[i];
    const Node* n = m.tree.Get(id);
    if (n == nullptr) continue;
    std::size_t added;
    const bool dots = i < 2;
    if (plus) {
      fuse_entry_param e;
      m.Entry(id, *n, e);
      // The dots come without their attributes, so the kernel takes no reference to them.
      if (dots) e.ino = 0;
      added =
          fuse_add_direntry_plus(req, buffer.data() + used, size - used, name.c_str(), &e, static_cast<off_t>(i + 1));
    } else {
      struct stat st;
      m.FillAttr(id, *n, st);
      added = fuse_add_direntry(req, buffer.data() + used, size - used, name.c_str(), &st, static_cast<off_t>(i + 1));
    }
    if (added > size - used) break;
    used += added;
  }
  fuse_reply_buf(req, buffer.data(), used);
}

void ReadFolderPlain(fuse_req_t req, fuse_ino_t ino, std::size_t size, off_t offset, fuse_file_info* fi) {
  ReadFolder(req, ino, size, offset, fi, false);
}
void ReadFolderPlus(fuse_req_t req, fuse_ino_t ino, std::size_t size, off_t offset, fuse_file_info* fi) {
  ReadFolder(req, ino, size, offset, fi, true);
}

void ReleaseFolder(fuse_req_t req, fuse_ino_t, fuse_file_info* fi) {
  delete reinterpret_cast<DirHandle*>(fi->fh);
  fuse_reply_err(req, 0);
}

void StatFs(fuse_req_t req, fuse_ino_t) {
  Mounted& m = *From(req);
  std::shared_lock lock(m.mutex);
  struct statvfs st {};
  st.f_bsize = st.f_frsize = 4096;
  const std::int64_t room = std::max<std::int64_t>(m.Room(), 0);
  st.f_blocks = static_cast<fsblkcnt_t>(kMaxArchiveOffset / 4096);
  st.f_bfree = st.f_bavail = static_cast<fsblkcnt_t>(room / 4096);
  st.f_files = static_cast<fsfilcnt_t>(m.tree.records + room / static_cast<std::int64_t>(kRecordSize));
  st.f_ffree = st.f_favail = static_cast<fsfilcnt_t>(room / static_cast<std::int64_t>(kRecordSize));
  st.f_namemax = kMaxNewNameLength;
  fuse_reply_statfs(req, &st);
}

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
  ops.lookup = Lookup;
  ops.forget = ForgetOne;
  ops.forget_multi = ForgetMany;
  ops.getattr = GetAttr;
  ops.setattr = SetAttr;
  ops.mknod = MakeSpecial;
  ops.mkdir = MakeFolder;
  ops.unlink = Unlink;
  ops.rmdir = RemoveFolder;
  ops.symlink = SymLink;
  ops.rename = Rename;
  ops.link = Link;
  ops.open = Open;
  ops.read = Read;
  ops.write = Write;
  ops.release = Release;
  ops.fsync = Fsync;
  ops.opendir = OpenFolder;
  ops.readdir = ReadFolderPlain;
  ops.readdirplus = ReadFolderPlus;
  ops.releasedir = ReleaseFolder;
  ops.statfs = StatFs;
  ops.create = Create;
  return ops;
}

// Hands the kernel the bytes of a folder's small files, as stored in the archive, once one of
// them has been read: the reads of the others are then answered from its cache. The bytes are
// taken with the tree locked, and handed over without the lock (the kernel may hold a page of one
// of those files while it waits for a read that needs the tree), and only while nothing has
// changed through the mount since: a change stops the folder's hand-over, and a file handed over
// while a change came has its cached pages dropped, so that its reads come here again.
constexpr std::int64_t kAheadFileBytes = 64 * 1024;
constexpr std::int64_t kAheadFolderBytes = 16 * 1024 * 1024;

void ReadAheadLoop(Mounted& m) {
  std::vector<char> bytes;
  std::vector<std::tuple<std::string, NodeId, std::size_t, std::size_t>> files;  // name, node, at, size
  for (;;) {
    NodeId folder = 0;
    {
      std::unique_lock guard(m.aheadMutex);
      m.aheadSignal.wait(guard, [&] { return m.aheadStop || !m.aheadQueue.empty(); });
      if (m.aheadStop) return;
      folder = m.aheadQueue.back();
      m.aheadQueue.pop_back();
    }
    files.clear();
    bytes.clear();
    unsigned long epoch = 0;
    {
      std::shared_lock lock(m.mutex);
      epoch = m.changes.load();
      const Node* f = m.tree.Get(folder);
      if (f == nullptr || !f->folder || m.changedUnderUs) continue;
      for (const auto& [key, child] : f->children) {
        const Node* n = m.tree.Get(child);
        if (n == nullptr || n->folder || n->entry < 0 || !n->temp.empty() || n->changed || n->writers > 0 ||
            n->size == 0 || n->size > kAheadFileBytes) {
          continue;
        }
        if (static_cast<std::int64_t>(bytes.size()) + n->size > kAheadFolderBytes) break;
        const std::size_t at = bytes.size();
        bytes.resize(at + static_cast<std::size_t>(n->size));
        if (m.ReadEntry(*n, bytes.data() + at, static_cast<std::size_t>(n->size), 0) != n->size) {
          bytes.resize(at);
          break;
        }
        files.emplace_back(n->name, child, at, static_cast<std::size_t>(n->size));
      }
    }
    // In the order a listing gives them, which is the order most programs read them in.
    std::sort(files.begin(), files.end());
    for (const auto& [name, node, at, size] : files) {
      if (m.changes.load() != epoch) break;
      fuse_bufvec data = FUSE_BUFVEC_INIT(size);
      data.buf[0].mem = bytes.data() + at;
      // A file the kernel holds no more is passed over (ENOENT): it asks again when it is read.
      fuse_lowlevel_notify_store(m.session_, node, 0, &data, static_cast<fuse_buf_copy_flags>(0));
      if (m.changes.load() != epoch) {
        fuse_lowlevel_notify_inval_inode(m.session_, node, 0, 0);
        break;
      }
    }
  }
}

// Writes the changes back once nothing has been written for a quiet second, and watches for
// another program changing the archive.
void WriteBackLoop(Mounted& m) {
  std::unique_lock stop(m.stopMutex);
  while (!m.stopSignal.wait_for(stop, std::chrono::milliseconds(200), [&] { return m.stopping; })) {
    std::unique_lock lock(m.mutex);
    if (m.readOnly) continue;
    if (!ArchiveUnchangedSince(m.session.path, m.session.state)) {
      m.TurnReadOnly(m.session.path + ": " + commands::kChangedMessage);
      continue;
    }
    if (m.dirty && !m.failedSinceChange && m.writers == 0 && Clock::now() - m.lastChange >= kQuiet) m.WriteBack();
  }
}

// What could not be written is kept: each file's name and where its bytes are.
bool KeepUnwritten(Mounted& m) {
  if (!m.dirty) return true;
  m.Tell("The changes made through the mount could not all be written to " + m.session.path + ".");
  bool any = false;
  for (NodeId id = kRootNode; id < m.tree.nodes().size(); ++id) {
    Node* n = m.tree.Get(id);
    if (n == nullptr || n->folder || n->temp.empty() || !n->changed) continue;
    m.Tell("not written: " + DisplayText(m.tree.StoredPath(id)) + " is kept in " + n->temp);
    any = true;
  }
  if (any) m.Tell("Those files stay in " + m.privateFolder + " until they are moved from there.");
  return false;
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
    const std::string folder = platform::JoinPath(temp, name);
    if (files.empty()) {
      ::unlinkat(fd, kArchiveRecord, 0);
      ::unlinkat(::dirfd(top), name.c_str(), AT_REMOVEDIR);
    } else {
      std::sort(files.begin(), files.end());
      std::string list;
      for (std::size_t i = 0; i < files.size() && i < 10; ++i) list += (i == 0 ? "" : ", ") + DisplayText(files[i]);
      if (files.size() > 10) list += " and " + std::to_string(files.size() - 10) + " more";
      cli::Say(cli::About(archive.empty() ? folder : DisplayText(archive),
                          "changes a mount had not written when it was ended are kept",
                          "in " + folder + ": " + list));
    }
    ::close(fd);
  }
  ::closedir(top);
}

// The kernel's requests, answered by a few threads, one of them at a time reading the device.
// A request that finds a thread of this process asleep on the device has to wake it, and the
// program that asked pays for that wake (on a virtual machine, more than the answer costs): a
// program that opens and reads many small files one after another sends its next request within
// microseconds of an answer. So the thread that reads the device, once it has answered, keeps
// looking for the next request a short while before it sleeps, and the others wait their turn
// apart from the device. A request that may take long (a read or write of the archive's bytes, a
// write-back) is answered after the device has been handed to the next thread, so that the
// quick ones do not wait for it.
constexpr auto kLookAgain = std::chrono::microseconds(200);
constexpr int kServers = 8;

class Servers {
 public:
  explicit Servers(fuse_session* se) : se_(se), fd_(fuse_session_fd(se)) {
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
  }

  void Run() {
    std::vector<std::thread> others;
    for (int i = 1; i < kServers; ++i) others.emplace_back([this] { Serve(); });
    Serve();
    for (std::thread& t : others) t.join();
  }

 private:
  void Serve() {
    fuse_buf buf{};
    std::unique_lock lock(mutex_);
    for (;;) {
      turn_.wait(lock, [&] { return ended_ || !reading_; });
      if (ended_) break;
      reading_ = true;
      lock.unlock();
      bool more = true;
      for (;;) {
        if (Receive(buf) <= 0) {
          more = false;
          break;
        }
        if (Quick(buf)) {
          fuse_session_process_buf(se_, &buf);
          continue;
        }
        {
          std::lock_guard guard(mutex_);
          reading_ = false;
        }
        turn_.notify_one();
        fuse_session_process_buf(se_, &buf);
        break;
      }
      lock.lock();
      if (!more) {
        ended_ = true;
        reading_ = false;
        turn_.notify_all();
        break;
      }
    }
    lock.unlock();
    std::free(buf.mem);
  }

  // The next request into buf: its size, or 0 once the session has ended.
  int Receive(fuse_buf& buf) {
    const auto until = Clock::now() + kLookAgain;
    for (;;) {
      const int got = fuse_session_receive_buf(se_, &buf);
      if (fuse_session_exited(se_)) return 0;
      if (got != -EAGAIN && got != -EINTR) return got;
      if (Clock::now() >= until) break;
    }
    for (;;) {
      // A signal that ends the session may come to another thread: the wait is cut short now and
      // then to see.
      pollfd device{fd_, POLLIN, 0};
      ::poll(&device, 1, 250);
      const int got = fuse_session_receive_buf(se_, &buf);
      if (fuse_session_exited(se_)) return 0;
      if (got != -EAGAIN && got != -EINTR) return got;
    }
  }

  // The requests that are answered from the tree alone, at once.
  static bool Quick(const fuse_buf& buf) {
    if ((buf.flags & FUSE_BUF_IS_FD) != 0 || buf.size < sizeof(fuse_in_header)) return false;
    fuse_in_header header;
    std::memcpy(&header, buf.mem, sizeof header);
    switch (header.opcode) {
      case FUSE_LOOKUP:
      case FUSE_FORGET:
      case FUSE_BATCH_FORGET:
      case FUSE_GETATTR:
      case FUSE_OPEN:
      case FUSE_RELEASE:
      case FUSE_FLUSH:
      case FUSE_OPENDIR:
      case FUSE_READDIR:
      case FUSE_READDIRPLUS:
      case FUSE_RELEASEDIR:
      case FUSE_STATFS:
      case FUSE_INTERRUPT:
        return true;
      default:
        return false;
    }
  }

  fuse_session* se_;
  int fd_;
  std::mutex mutex_;
  std::condition_variable turn_;
  bool reading_ = false;
  bool ended_ = false;
};

std::string EscapedOption(const std::string& value) {
  std::string out;
  for (char c : value) {
    if (c == ',' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

}  // namespace

}  // namespace mount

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
  if (inside(archivePath) || (!readOnly && inside(platform::TemporaryDirectory()))) {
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
  m->archive = platform::File(archivePath, platform::File::Mode::Read);
  if (!m->archive.IsOpen() || !(platform::StateOf(m->archive) == m->session.state)) {
    Say(About(words[0], "cannot mount", "another program changed it since its index was read"));
    return kNothingDone;
  }
  std::vector<mount::LeftOut> leftOut;
  m->tree.Build(m->session.catalogue, m->session.state.modifiedSeconds, leftOut);
  for (const mount::LeftOut& l : leftOut) Say(l.line);

  const std::string temp = std::filesystem::absolute(platform::TemporaryDirectory(), error).string();
  mount::TellLeftovers(temp);
  if (!readOnly) {
    std::string folder = platform::JoinPath(temp, std::string(mount::kPrivatePrefix) + "XXXXXX");
    if (::mkdtemp(folder.data()) == nullptr) {
      Say(About(words[0], "cannot mount",
                "cannot make a folder in " + platform::TemporaryDirectory() + ": " + std::strerror(errno)));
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
  mount::Servers(se).Run();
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
