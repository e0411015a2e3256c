/*
 * Holds a mounted archive's folders and files as nodes numbered by their index in one vector,
 * where 0 stands for no node. Build fills the vector from a catalogue, and Add, Move and Remove
 * then change it one node at a time. All of these go through Enter and Leave, which keep a
 * folder's two indexes in step: children by exact name, folded by name without case. Add and Move
 * check nothing, so a new name has to pass CheckName first. Nothing here locks; that is left to
 * the caller.
 */
#include "cli/mount/tree.h"

#include <algorithm>
#include <cerrno>

#include "archive/display_text.h"
#include "archive/format.h"
#include "archive/names.h"
#include "decisions/extraction_plan.h"
#include "text/ascii_fold.h"

namespace cli::mount {

std::string Folded(std::string_view name) {
  std::string folded(name);
  for (char& c : folded) c = static_cast<char>(text::FoldByte(static_cast<unsigned char>(c)));
  return folded;
}

namespace {

// Empty parts are kept and a name without a backslash gives one part: "A\B.TXT" gives "A" and
// "B.TXT". The parts are views into name, which must outlive them.
std::vector<std::string_view> StoredParts(std::string_view name) {
  std::vector<std::string_view> parts;
  for (std::size_t from = 0;;) {
    const std::size_t slash = name.find('\\', from);
    parts.push_back(name.substr(from, slash == std::string_view::npos ? slash : slash - from));
    if (slash == std::string_view::npos) return parts;
    from = slash + 1;
  }
}

}  // namespace

void Tree::Build(const archive::Catalogue& catalogue, std::int64_t mtime, std::vector<LeftOut>& leftOut) {
  nodes_.clear();
  hidden_.clear();
  // Slot 0 stays null, which is what lets 0 mean "none" as an id.
  nodes_.resize(kRootNode + 1);
  nodes_[kRootNode] = std::make_unique<Node>();
  nodes_[kRootNode]->folder = true;
  nodes_[kRootNode]->mtime = mtime;
  nodes_.reserve(catalogue.entries.size() + catalogue.groups.size() + 2);
  dataBytes = 0;
  records = static_cast<std::int64_t>(catalogue.entries.size());
  for (std::size_t i = 0; i < catalogue.entries.size(); ++i) {
    const archive::CatalogueEntry& e = catalogue.entries[i];
    dataBytes += std::max(e.dataLength, 0);
    const std::vector<std::string> parts = decisions::DiskComponents(e, false);
    std::string why;
    bool unsafe = archive::StoredNameLeavesFolder(e.Name());
    for (const std::string& part : parts) unsafe = unsafe || archive::IsUnsafeFileName(part);
    NodeId folder = 0;
    if (unsafe) {
      why = "the name would leave its folder";
    } else {
      folder = FolderFor(catalogue, e, parts, mtime, why);
    }
    if (folder != 0) {
      Node& f = *nodes_[folder];
      const auto found = f.children.find(parts.back());
      if (found != f.children.end()) {
        why = nodes_[found->second]->folder ? "a folder has the same name" : "another entry has the same name";
        // The name is held even though a shown node has it now: that node may later be renamed or
        // removed, while the entry left out still lies in the archive.
        Reserve(f, parts.back());
        folder = 0;
      }
    }
    if (folder == 0) {
      hidden_.push_back(static_cast<std::int32_t>(i));
      leftOut.push_back({static_cast<std::int32_t>(i), "not shown: " + archive::DisplayText(e.Name()) + ": " + why});
      continue;
    }
    const NodeId id = Add(folder, parts.back(), false, mtime);
    Node& n = *nodes_[id];
    // Add derived this from the shown name; the archive's own bytes replace it, so that StoredPath
    // gives them back.
    n.stored = std::string(e.FileName());
    n.entry = static_cast<std::int32_t>(i);
    n.original = std::string(e.Name());
    n.size = std::max(e.dataLength, 0);
  }
}

// Walks every part but the last, making folders as needed, and returns 0 with why set on a clash.
// A folder made here is empty, so no clash can follow it and a failure leaves no new folder
// behind.
NodeId Tree::FolderFor(const archive::Catalogue&, const archive::CatalogueEntry& e,
                       const std::vector<std::string>& parts, std::int64_t mtime, std::string& why) {
  const std::vector<std::string_view> stored = StoredParts(e.Name());
  NodeId folder = kRootNode;
  for (std::size_t k = 0; k + 1 < parts.size(); ++k) {
    Node& f = *nodes_[folder];
    const auto found = f.children.find(parts[k]);
    if (found == f.children.end()) {
      const NodeId made = Add(folder, parts[k], true, mtime);
      nodes_[made]->stored = std::string(stored[k]);
      folder = made;
      continue;
    }
    if (!nodes_[found->second]->folder) {
      why = "a file has the name of one of its folders";
      Reserve(f, parts[k]);
      return 0;
    }
    folder = found->second;
  }
  return folder;
}

// A removed node is refused here but keeps its slot, so a program that still has it open reaches
// it through nodes().
Node* Tree::Get(NodeId id) {
  if (id == 0 || id >= nodes_.size() || !nodes_[id] || nodes_[id]->gone) return nullptr;
  return nodes_[id].get();
}

NodeId Tree::Child(NodeId folder, std::string_view name) const {
  if (folder == 0 || folder >= nodes_.size() || !nodes_[folder]) return 0;
  const Node& f = *nodes_[folder];
  const auto found = f.children.find(std::string(name));
  return found == f.children.end() ? 0 : found->second;
}

// The 0 matches no node's id, so Leave never takes it out. A second entry left out under the same
// name adds nothing.
void Tree::Reserve(Node& folder, const std::string& name) {
  if (folder.reserved.insert(name).second) folder.folded.emplace(Folded(name), 0);
}

void Tree::Enter(NodeId folder, NodeId id) {
  Node& f = *nodes_[folder];
  f.children[nodes_[id]->name] = id;
  f.folded.emplace(Folded(nodes_[id]->name), id);
}

// Must run while the node still has its old name and parent, as both are used to find it. Names
// that differ only in case share a folded key, hence the search for this id.
void Tree::Leave(NodeId id) {
  Node& n = *nodes_[id];
  Node& f = *nodes_[n.parent];
  f.children.erase(n.name);
  auto [from, to] = f.folded.equal_range(Folded(n.name));
  for (auto it = from; it != to; ++it) {
    if (it->second == id) {
      f.folded.erase(it);
      break;
    }
  }
}

// Numbers are not reused until the next Build. Nodes are allocated singly, so a Node& stays valid
// when the vector grows.
NodeId Tree::Add(NodeId folder, const std::string& name, bool isFolder, std::int64_t mtime) {
  const NodeId id = nodes_.size();
  auto node = std::make_unique<Node>();
  node->parent = folder;
  node->name = name;
  node->stored = archive::StoredFromSystemText(name);
  node->folder = isFolder;
  node->mtime = mtime;
  nodes_.push_back(std::move(node));
  Enter(folder, id);
  return id;
}

void Tree::Remove(NodeId id) {
  Leave(id);
  nodes_[id]->gone = true;
}

namespace {

// Goes through the whole subtree, because a file below a renamed folder can no longer answer with
// its original name.
void MarkRenamed(std::vector<std::unique_ptr<Node>>& nodes, NodeId id) {
  Node& n = *nodes[id];
  n.renamed = true;
  for (const auto& [key, child] : n.children) MarkRenamed(nodes, child);
}

}  // namespace

// Children refer to their parent by number, so a folder's contents come along untouched. A folder
// must not be moved below itself: the climb in StoredPath would then never reach the root.
void Tree::Move(NodeId id, NodeId folder, const std::string& name) {
  Leave(id);
  Node& n = *nodes_[id];
  n.parent = folder;
  n.name = name;
  n.stored = archive::StoredFromSystemText(name);
  Enter(folder, id);
  MarkRenamed(nodes_, id);
}

std::string Tree::StoredPath(NodeId id) const {
  const Node& n = *nodes_[id];
  if (!n.folder && !n.renamed && n.entry >= 0) return n.original;
  std::vector<const std::string*> parts;
  for (NodeId at = id; at != kRootNode; at = nodes_[at]->parent) parts.push_back(&nodes_[at]->stored);
  std::string path;
  for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
    if (!path.empty()) path += '\\';
    path += **it;
  }
  return path;
}

// Each level counts its backslash: a folder holding "b", which holds "c.txt", gives 1 + 1 + (1 +
// 5) = 8. An empty folder gives 0.
std::size_t Tree::LongestBelow(NodeId folder) const {
  std::size_t longest = 0;
  for (const auto& [key, child] : nodes_[folder]->children) {
    const Node& c = *nodes_[child];
    std::size_t here = 1 + c.stored.size();
    if (c.folder) here += LongestBelow(child);
    longest = std::max(longest, here);
  }
  return longest;
}

bool Tree::Within(NodeId folder, NodeId node) const {
  for (NodeId at = folder; at != 0; at = nodes_[at]->parent) {
    if (at == node) return true;
    if (at == kRootNode) break;
  }
  return false;
}

int Tree::CheckName(NodeId folder, std::string_view name, NodeId moving, NodeId replacing, std::size_t below) const {
  const std::string stored = archive::StoredFromSystemText(name);
  // A name that would come back from the archive as another one, or leave its folder when
  // extracted, is none the archive can hold.
  if (archive::IsUnsafeFileName(name) || name.find('\\') != std::string_view::npos ||
      archive::DisplayText(stored) != name) {
    return EINVAL;
  }
  // With folder "DATA", name "MAP" and below 8, the length tested is 8 + 8 = 16.
  std::string path = folder == kRootNode ? std::string() : StoredPath(folder) + '\\';
  path += stored;
  if (path.size() + below > archive::kMaxNewNameLength) return ENAMETOOLONG;
  if (archive::StoredNameLeavesFolder(path)) return EINVAL;
  // A name taken over whole from the file it replaces is no new name to the archive.
  if (replacing != 0 && nodes_[replacing]->name == name) return 0;
  const Node& f = *nodes_[folder];
  auto [from, to] = f.folded.equal_range(Folded(name));
  for (auto it = from; it != to; ++it) {
    // The 0 of a reserved name is tested by itself, since moving and replacing are also 0 for a
    // new file and would let it pass. Renaming "Readme" to "README" succeeds when the only match
    // is the moving node.
    if (it->second == 0 || (it->second != moving && it->second != replacing)) return EEXIST;
  }
  return 0;
}

}  // namespace cli::mount
