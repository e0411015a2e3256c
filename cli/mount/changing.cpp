// The FUSE operations that change the tree: new files and folders, removals, renames, writes,
// truncation and fsync. Each holds the tree alone.
#include "cli/mount/mounted.h"

#include <cstdio>
#include <sys/stat.h>

namespace cli::mount {

int Resize(Mounted& m, Node& n, std::int64_t size) {
  if (size < 0) return EINVAL;
  if (size - n.size > m.Room() || size > archive::kMaxArchiveOffset) return EFBIG;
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

namespace {

// A new file or folder in parent: the checks and the node, or an errno.
int MakeNode(Mounted& m, fuse_ino_t parent, const char* name, bool folder, NodeId& made) {
  if (m.readOnly) return EROFS;
  Node* p = m.tree.Get(parent);
  if (p == nullptr) return ENOENT;
  if (!p->folder) return ENOTDIR;
  if (m.tree.Child(parent, name) != 0) return EEXIST;
  // A folder must leave room below it for a file's name.
  if (const int error = m.tree.CheckName(parent, name, 0, 0, folder ? 2 : 0)) return error;
  if (!folder && m.Room() < static_cast<std::int64_t>(archive::kRecordSize)) return EFBIG;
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
  if (!n.gone && (end > archive::kMaxArchiveOffset || end - n.size > m.Room())) {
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

void Fsync(fuse_req_t req, fuse_ino_t, int, fuse_file_info*) {
  // A program that asks for its file to be on the disk gets the archive written now.
  Mounted& m = *From(req);
  std::unique_lock lock(m.mutex);
  fuse_reply_err(req, m.readOnly || m.WriteBack() ? 0 : EIO);
}

}  // namespace

void AddChangingOperations(fuse_lowlevel_ops& ops) {
  ops.setattr = SetAttr;
  ops.mknod = MakeSpecial;
  ops.mkdir = MakeFolder;
  ops.unlink = Unlink;
  ops.rmdir = RemoveFolder;
  ops.symlink = SymLink;
  ops.rename = Rename;
  ops.link = Link;
  ops.write = Write;
  ops.fsync = Fsync;
  ops.create = Create;
}

}  // namespace cli::mount
