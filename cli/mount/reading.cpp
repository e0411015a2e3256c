// The FUSE operations that read the tree and the archive's bytes: lookups, attributes, listings,
// opens and reads, and the hand-over of small files to the kernel's cache.
#include "cli/mount/mounted.h"

#include <sys/statvfs.h>

#include <memory>
#include <tuple>

namespace cli::mount {

// The operations. Each answers the kernel once; those that change the tree hold it alone.

namespace {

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
  st.f_blocks = static_cast<fsblkcnt_t>(archive::kMaxArchiveOffset / 4096);
  st.f_bfree = st.f_bavail = static_cast<fsblkcnt_t>(room / 4096);
  st.f_files = static_cast<fsfilcnt_t>(m.tree.records + room / static_cast<std::int64_t>(archive::kRecordSize));
  st.f_ffree = st.f_favail = static_cast<fsfilcnt_t>(room / static_cast<std::int64_t>(archive::kRecordSize));
  st.f_namemax = archive::kMaxNewNameLength;
  fuse_reply_statfs(req, &st);
}

}  // namespace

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

void AddReadingOperations(fuse_lowlevel_ops& ops) {
  ops.lookup = Lookup;
  ops.forget = ForgetOne;
  ops.forget_multi = ForgetMany;
  ops.getattr = GetAttr;
  ops.open = Open;
  ops.read = Read;
  ops.release = Release;
  ops.opendir = OpenFolder;
  ops.readdir = ReadFolderPlain;
  ops.readdirplus = ReadFolderPlus;
  ops.releasedir = ReleaseFolder;
  ops.statfs = StatFs;
}

}  // namespace cli::mount
