// The items and selection of one list box. Sorted lists keep their order on every insert, and
// both insertion and the exact-match search are logarithmic, so a list of a hundred thousand
// names fills and searches in time proportional to its size.
#pragma once

#include <ext/pb_ds/assoc_container.hpp>
#include <ext/pb_ds/tree_policy.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Case-insensitive order of list items: the ASCII letters folded, every other byte as it is.
int CompareFolded(std::string_view a, std::string_view b);

class ListBoxModel {
 public:
  ListBoxModel(bool sorted, bool multiple);

  bool sorted() const { return sorted_; }
  bool multiple() const { return multiple_; }
  int Count() const { return static_cast<int>(items_.size()); }
  // Grows whenever items come or go (not when only the selection changes), so a view can tell a
  // refill from a new selection without comparing the items.
  std::uint64_t Generation() const { return generation_; }

  void Clear();
  // Returns the new item's position.
  int Add(std::string text);
  bool Remove(int index);
  // The text at a position, or nullptr when there is none.
  const std::string* Text(int index) const;
  // The first item after start (wrapping round to the top) whose text equals text but for the case
  // of ASCII letters; start -1 searches from the top. -1 when none.
  int FindExact(int start, std::string_view text) const;
  // The first item whose text is exactly text, not counting the positions in skip; -1 when none.
  int FindVerbatim(std::string_view text, const std::vector<int>& skip = {}) const;

  bool IsSelected(int index) const;
  // Single selection: the selected position or -1.
  int CurrentSelection() const;
  // Single selection: selects index, or clears with -1. Returns false for a position not in the list.
  bool SetCurrentSelection(int index);
  // Multiple selection: sets or clears one item; index -1 means every item.
  bool SetSelected(int index, bool selected);
  int SelectedCount() const { return selectedCount_; }
  // Selected positions in list order.
  std::vector<int> SelectedItems() const;
  // Replaces the whole selection (positions that are not in the list are ignored).
  void SetSelection(const std::vector<int>& indices);

 private:
  struct Item {
    std::string text;
    std::uint64_t sequence;
    mutable bool selected;
  };
  struct Order {
    bool sorted = true;
    bool operator()(const Item& a, const Item& b) const;
  };
  using Tree = __gnu_pbds::tree<Item, __gnu_pbds::null_type, Order, __gnu_pbds::rb_tree_tag,
                                __gnu_pbds::tree_order_statistics_node_update>;

  Tree::const_iterator At(int index) const;

  bool sorted_;
  bool multiple_;
  Tree items_;
  std::uint64_t nextSequence_ = 0;
  std::uint64_t generation_ = 0;
  // The position last looked up, valid while the items stay as they were (generation_).
  mutable Tree::const_iterator cached_;
  mutable int cachedIndex_ = -1;
  mutable std::uint64_t cachedGeneration_ = 0;
  int selectedCount_ = 0;
};

}  // namespace platform
