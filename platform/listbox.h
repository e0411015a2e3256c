// The items and selection of one list box. Sorted lists keep their order on every insert. The
// items lie in short runs one after another, so a list of a hundred thousand names filled in its
// own order costs one comparison per item, one filled in any order a search and a short move per
// item, and the exact-match search stays logarithmic.
#pragma once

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
  int Count() const { return count_; }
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

  // The value kept with an item (0 until one is set); SetData is false for a position not in the
  // list.
  bool SetData(int index, std::uintptr_t data);
  std::uintptr_t Data(int index) const;

 private:
  struct Item {
    std::string text;
    std::uint64_t sequence;
    mutable bool selected;
    std::uintptr_t data;
  };
  struct Order {
    bool sorted = true;
    bool operator()(const Item& a, const Item& b) const;
  };
  // Where an item lies: its run and its place in it.
  struct Place {
    std::size_t chunk;
    std::size_t offset;
  };
  // The place of the first item not ordered before probe, and that item's position.
  Place LowerBound(const Item& probe, int& position) const;
  // The place of an item by position, which must be in the list.
  Place At(int index) const;
  const Item& ItemAt(int index) const;
  // The position of a run's first item.
  int Start(std::size_t chunk) const;
  void Forget(std::size_t fromChunk);
  template <class Visit>
  void ForEach(const Visit& visit) const {
    int i = 0;
    for (const auto& chunk : chunks_) {
      for (const Item& item : chunk) visit(item, i++);
    }
  }

  bool sorted_;
  bool multiple_;
  Order order_;
  std::vector<std::vector<Item>> chunks_;
  int count_ = 0;
  // The positions of the runs' first items, known for the runs before knownStarts_.
  mutable std::vector<int> starts_;
  mutable std::size_t knownStarts_ = 0;
  std::uint64_t nextSequence_ = 0;
  std::uint64_t generation_ = 0;
  // The place last looked up by position, valid while the items stay as they were (generation_).
  mutable Place cached_{0, 0};
  mutable int cachedIndex_ = -1;
  mutable std::uint64_t cachedGeneration_ = 0;
  int selectedCount_ = 0;
};

}  // namespace platform
