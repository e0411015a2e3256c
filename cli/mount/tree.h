// The folder a mounted archive shows: its directories as folders, its entries as files, and what
// has been changed through the mount and not yet written back. The names are the ones extract
// gives the files it writes, so a copy out of the mount and an extraction make the same tree.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "archive/catalogue.h"

namespace cli::mount {

using NodeId = std::uint64_t;
constexpr NodeId kRootNode = 1;  // the number the kernel gives the top folder

struct Node {
  NodeId parent = 0;
  std::string name;    // as shown: the stored bytes read as UTF-8 or Windows-1252
  std::string stored;  // this folder's or file's own part of the stored name
  bool folder = false;
  bool gone = false;  // removed; its number stays taken while the kernel may still ask for it
  std::int64_t mtime = 0;

  // A folder's children by their shown names, as extract names the files it writes. The archive
  // tells names apart only by more than the case of A to Z, so a new name is checked against
  // folded: every child's name with A to Z folded, and those of the entries left out of the mount
  // that still lie in the folder (reserved, as 0).
  std::unordered_map<std::string, NodeId> children;
  std::unordered_multimap<std::string, NodeId> folded;
  std::unordered_set<std::string> reserved;

  // A file: the entry of the archive as last loaded whose bytes it has (-1 for none), and that
  // entry's stored name; renamed once this file or a folder above it has another name since.
  std::int32_t entry = -1;
  std::string original;
  bool renamed = false;
  std::int64_t size = 0;
  // Contents not yet written back live in a private temporary file; changed when they differ from
  // the entry's. place is the entry whose place in the index new contents take (-1: at the end).
  std::string temp;
  bool changed = false;
  std::int32_t place = -1;
  int tempFd = -1;
  // Opens not yet released; opens for reading count with the tree shared, so that many readers'
  // opens and closes never wait for each other.
  std::atomic<int> opened{0};
  int writers = 0;
};

// Why an entry is not shown, and the line that says so.
struct LeftOut {
  std::int32_t entry;
  std::string line;
};

class Tree {
 public:
  // The folder of the archive as loaded: every entry whose name can be a file of its own there,
  // at the folders its directories make. The others are kept in the archive and named in leftOut.
  void Build(const archive::Catalogue& catalogue, std::int64_t mtime, std::vector<LeftOut>& leftOut);

  // The live node of that number, or nullptr.
  Node* Get(NodeId id);
  // The child of folder called exactly name, or 0.
  NodeId Child(NodeId folder, std::string_view name) const;
  // A new node in folder under name (checked by the caller).
  NodeId Add(NodeId folder, const std::string& name, bool isFolder, std::int64_t mtime);
  // Takes the node out of its folder and marks it gone.
  void Remove(NodeId id);
  // Moves the node to folder under name; the caller has made the place free.
  void Move(NodeId id, NodeId folder, const std::string& name);

  // The stored name the file or folder has now: its folders' parts and its own, joined by '\'.
  std::string StoredPath(NodeId id) const;
  // The longest stored name below a folder, counted from just after the folder's own name.
  std::size_t LongestBelow(NodeId folder) const;
  // True when folder is node or lies below it.
  bool Within(NodeId folder, NodeId node) const;

  // 0 when name may be given to a new file or folder (or, with moving, to that node, in place of
  // replacing) in folder, with names of below more bytes under it; otherwise the error to answer:
  // ENAMETOOLONG past 127 bytes of stored name, EINVAL for a name the archive cannot hold as it
  // is shown, EEXIST for a name the folder has already, but for case.
  int CheckName(NodeId folder, std::string_view name, NodeId moving, NodeId replacing, std::size_t below) const;

  std::vector<std::unique_ptr<Node>>& nodes() { return nodes_; }
  const std::vector<std::int32_t>& hidden() const { return hidden_; }
  std::vector<std::int32_t>& hidden() { return hidden_; }

  // The bytes every file holds and the records the index needs, entries left out included.
  std::int64_t dataBytes = 0;
  std::int64_t records = 0;

 private:
  void Reserve(Node& folder, const std::string& name);
  void Enter(NodeId folder, NodeId id);
  void Leave(NodeId id);
  NodeId FolderFor(const archive::Catalogue& catalogue, const archive::CatalogueEntry& e,
                   const std::vector<std::string>& parts, std::int64_t mtime, std::string& why);

  std::vector<std::unique_ptr<Node>> nodes_;
  std::vector<std::int32_t> hidden_;
};

// A name with A to Z folded, the key of a folder's children.
std::string Folded(std::string_view name);

}  // namespace cli::mount
