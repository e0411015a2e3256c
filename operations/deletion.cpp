// Deletion: the selected files of a directory, or after a question the whole directory, are left
// out of a rewrite of the archive.
#include <algorithm>
#include <new>
#include <utility>
#include <vector>

#include "operations/deletion.h"
#include "operations/operations.h"
#include "operations/rewrite_archive.h"
#include "program/shell.h"
#include "resources/resources.h"

// A forward_list keeps no size, so the nodes are walked; an index pushed twice counts twice.
std::int32_t IndexList::Count() const {
  std::int32_t count = 0;
  for (auto it = nodes_.begin(); it != nodes_.end(); ++it) ++count;
  return count;
}

bool IndexList::Contains(std::int32_t entryIndex) const {
  for (std::int32_t i : nodes_) {
    if (i == entryIndex) return true;
  }
  return false;
}

// Bit i tells whether entry i is dropped. With entryCount 4, a list of 2, 2 and 7 gives only bit
// 2: the repeat sets the same bit again and 7 is out of range.
std::vector<bool> IndexList::Bitmap(std::int32_t entryCount) const {
  // A negative count becomes 0 here, as the cast would turn it into a huge size.
  std::vector<bool> bits(static_cast<std::size_t>(std::max(entryCount, 0)), false);
  for (std::int32_t i : nodes_) {
    if (i >= 0 && i < entryCount) bits[static_cast<std::size_t>(i)] = true;
  }
  return bits;
}

void RewriteWithout(HWND window, IndexList list) {
  RewriteParts parts;
  parts.creationMessage = "Unable to create temporary file";
  parts.writeFailureMessage = "Unable to write to temp file";
  parts.working = "Deleting from";
  try {
    parts.dropped = list.Bitmap(EntryCount);
    // The bitmap now holds all that the rewrite needs, so the nodes are released before it starts.
    list.Free();
    RewriteArchive(window, parts);
  } catch (const std::bad_alloc&) {
    ShowError(window, "Out of memory!");
  }
}

void DeleteDirectory(HWND window, const std::string& directory) {
  if (MessageBoxA(window, "Are you sure you want to delete this directory and all the files inside it?", "Warning",
                  MB_YESNO) != IDYES) {
    return;
  }
  IndexList list;
  // Entries of a directory are grouped at load, told apart from others exactly as NamesEqual does.
  if (const archive::DirectoryGroup* group = TheCatalogue.Group(directory)) {
    // Each Push allocates a node. Running out part way returns before the rewrite, so a
    // half-filled list never deletes half a directory.
    try {
      for (std::int32_t i : group->entries) list.Push(i);
    } catch (const std::bad_alloc&) {
      MessageBoxA(window, "Out of memory!", "Error", MB_OK);
      return;
    }
  }
  RewriteWithout(window, std::move(list));
}

void DeleteSelected(HWND window) {
  const std::string directory = GetSelectedDirectory(window);
  IndexList list;
  try {
    std::vector<std::string> names = SelectedItemTexts(GetDlgItem(window, IDC_FILES));
    if (names.empty()) {
      // With no file selected the whole directory is meant, and DeleteDirectory asks first;
      // selected files go without a question.
      DeleteDirectory(window, directory);
      return;
    }
    for (const std::string& name : names) {
      std::int32_t index = FindEntry(directory, name);
      // A name without an entry is passed over, and the others are still deleted.
      if (index != -1) list.Push(index);
    }
  } catch (const std::bad_alloc&) {
    ShowError(window, "Out of memory!");
    return;
  }
  RewriteWithout(window, std::move(list));
}
