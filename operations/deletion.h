// Deletion: entries dropped from the archive through a rewrite.
#pragma once

#include <cstdint>
#include <forward_list>
#include <string>
#include <vector>

#include "platform/win.h"

// Deletion: the indexes of the entries to drop. A new index goes to the front; an index may stand
// more than once and its entry is still dropped once.
class IndexList {
 public:
  void Push(std::int32_t entryIndex) { nodes_.push_front(entryIndex); }
  std::int32_t Count() const;
  bool Contains(std::int32_t entryIndex) const;
  void Free() { nodes_.clear(); }
  // One walk of the list, so that asking about every entry of a large archive costs no walk each.
  std::vector<bool> Bitmap(std::int32_t entryCount) const;

 private:
  std::forward_list<std::int32_t> nodes_;
};

void DeleteDirectory(HWND window, const std::string& directory);
void RewriteWithout(HWND window, IndexList list);
