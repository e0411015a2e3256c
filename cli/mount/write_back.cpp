// The write-back: what was changed through the mount, gathered in the tree and the private files,
// written to the archive by the rewrite or the rename patch every other command uses.
#include "cli/mount/mounted.h"

#include <tuple>

#include "archive/display_text.h"
#include "archive/rewrite.h"
#include "cli/system.h"
#include "decisions/messages.h"
#include "files/journal.h"
#include "files/replace.h"

namespace cli::mount {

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
  switch (archive::BeginArchiveWrite(path, session.state, session.lock)) {
    case archive::WriteAccess::Ready:
      break;
    case archive::WriteAccess::Busy:
      if (!toldBusy) Tell(std::string(archive::kInUseMessage) + " The changes are written once it is free.");
      toldBusy = true;
      return false;
    case archive::WriteAccess::Changed:
      session.lock.Release();
      TurnReadOnly(path + ": " + decisions::kChangedMessage);
      return false;
  }
  toldBusy = false;
  archive::Catalogue& catalogue = session.catalogue;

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
      char field[archive::kNameSize];
      archive::MakeStoredName(plan.keptName[p], field);
      fields.emplace_back(plan.kept[p], std::string(field, sizeof field));
    }
    if (fields.empty()) {
      session.lock.Release();
      dirty = false;
      return true;
    }
    const archive::PatchResult patched = archive::PatchStoredNames(path, fields);
    if (const auto failure = decisions::PatchFailure(patched, {})) {
      Tell(path + ": " +
           (patched == archive::PatchResult::WriteFailed ? "Unable to rename the files in " + path : *failure));
    } else {
      written = true;
    }
  } else {
    archive::RewritePlan rewrite;
    rewrite.kept = plan.kept;
    for (std::size_t p = 0; p < plan.kept.size(); ++p) {
      if (plan.keptName[p] == nameOf(plan.kept[p])) continue;
      // The rewrite writes each kept entry's record as the Catalogue holds it.
      archive::IndexEntry record = catalogue.entries[static_cast<std::size_t>(plan.kept[p])].Record();
      archive::MakeStoredName(plan.keptName[p], record.name);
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
      rewrite.added.push_back(
          archive::AddedEntry::FromFile(plan.addedName[k], static_cast<std::int32_t>(n.size), n.temp));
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
    archive::ArchiveRewrite writer(path);
    if (!writer.TemporaryCreated()) {
      Tell(cli::WithReason("Unable to create temp file in " + files::TemporaryDirectory(), cli::LastSystemError()));
    } else {
      const archive::RewriteResult result = writer.Write(catalogue, session.state, rewrite, &session.lock);
      const std::string reason = cli::LastSystemError();
      if (const auto failure = decisions::RewriteFailure(result, catalogue, rewrite, path)) {
        std::string text = decisions::OneLine(*failure);
        if (!reason.empty() && (result.kind == archive::RewriteResult::Kind::WriteFailed ||
                                result.kind == archive::RewriteResult::Kind::NotReplaced)) {
          text += " (" + reason + ")";
        }
        Tell(path + ": " + text);
        if (result.kind == archive::RewriteResult::Kind::Changed)
          TurnReadOnly(path + ": " + decisions::kChangedMessage);
        if (result.kind == archive::RewriteResult::Kind::Interrupted) TurnReadOnly(path + ":");
        written = result.kind == archive::RewriteResult::Kind::NotDurable;
      } else {
        written = true;
      }
    }
  }

  // The Catalogue is read again either way: a failed rewrite leaves the file as it was, and the
  // records renamed for it must be the file's again.
  const bool loaded = session.Load();
  session.lock.Release();
  archive = files::File(path, files::File::Mode::Read);
  if (!loaded || !archive.IsOpen() || !(files::StateOf(archive) == session.state)) {
    changedUnderUs = true;
    TurnReadOnly(path + ": " + decisions::kChangedMessage);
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
    TurnReadOnly(path + ": " + decisions::kChangedMessage);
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

// Writes the changes back once nothing has been written for a quiet second, and watches for
// another program changing the archive.
void WriteBackLoop(Mounted& m) {
  std::unique_lock stop(m.stopMutex);
  while (!m.stopSignal.wait_for(stop, std::chrono::milliseconds(200), [&] { return m.stopping; })) {
    std::unique_lock lock(m.mutex);
    if (m.readOnly) continue;
    if (!archive::ArchiveUnchangedSince(m.session.path, m.session.state)) {
      m.TurnReadOnly(m.session.path + ": " + decisions::kChangedMessage);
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
    m.Tell("not written: " + archive::DisplayText(m.tree.StoredPath(id)) + " is kept in " + n->temp);
    any = true;
  }
  if (any) m.Tell("Those files stay in " + m.privateFolder + " until they are moved from there.");
  return false;
}

}  // namespace cli::mount
