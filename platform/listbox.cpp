#include "platform/listbox.h"

#include <algorithm>
#include <limits>

#include "platform/ascii_fold.h"

namespace platform {

int CompareFolded(std::string_view a, std::string_view b) {
  std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char x = FoldByte(static_cast<unsigned char>(a[i]));
    unsigned char y = FoldByte(static_cast<unsigned char>(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

bool ListBoxModel::Order::operator()(const Item& a, const Item& b) const {
  if (sorted) {
    int c = CompareFolded(a.text, b.text);
    if (c != 0) return c < 0;
  }
  // Items that compare equal keep the order in which they came: a new one goes after them.
  return a.sequence < b.sequence;
}

ListBoxModel::ListBoxModel(bool sorted, bool multiple)
    : sorted_(sorted), multiple_(multiple), items_(Order{sorted}) {}

void ListBoxModel::Clear() {
  items_.clear();
  selectedCount_ = 0;
  ++generation_;
}

int ListBoxModel::Add(std::string text) {
  Item item{std::move(text), nextSequence_++, false};
  ++generation_;
  auto result = items_.insert(std::move(item));
  return static_cast<int>(items_.order_of_key(*result.first));
}

ListBoxModel::Tree::const_iterator ListBoxModel::At(int index) const {
  if (index < 0 || index >= Count()) return items_.end();
  // Lists are mostly read front to back (drawing, printing, the selected items' texts): the item
  // after the last one asked for is one step away instead of a walk down the tree.
  if (cachedGeneration_ == generation_ && cachedIndex_ >= 0) {
    if (index == cachedIndex_) return cached_;
    if (index == cachedIndex_ + 1) {
      ++cached_;
      cachedIndex_ = index;
      return cached_;
    }
  }
  cached_ = items_.find_by_order(static_cast<std::size_t>(index));
  cachedIndex_ = index;
  cachedGeneration_ = generation_;
  return cached_;
}

bool ListBoxModel::Remove(int index) {
  auto it = At(index);
  if (it == items_.end()) return false;
  if (it->selected) --selectedCount_;
  items_.erase(it);
  ++generation_;
  return true;
}

const std::string* ListBoxModel::Text(int index) const {
  auto it = At(index);
  return it == items_.end() ? nullptr : &it->text;
}

int ListBoxModel::FindExact(int start, std::string_view text) const {
  int count = Count();
  if (count == 0) return -1;
  if (start < -1 || start >= count) start = -1;
  if (!sorted_) {
    for (int step = 1; step <= count; ++step) {
      int i = (start + step) % count;
      if (CompareFolded(*Text(i), text) == 0) return i;
    }
    return -1;
  }
  // In a sorted list the items equal to text, case aside, stand together: find that run.
  Item low{std::string(text), 0, false};
  int first = static_cast<int>(items_.order_of_key(low));
  if (first >= count || CompareFolded(*Text(first), text) != 0) return -1;
  Item high{std::string(text), std::numeric_limits<std::uint64_t>::max(), false};
  int end = static_cast<int>(items_.order_of_key(high));
  if (start + 1 >= first && start + 1 < end) return start + 1;
  return first;
}

int ListBoxModel::FindVerbatim(std::string_view text, const std::vector<int>& skip) const {
  auto wanted = [&](int i) {
    return *Text(i) == text && std::find(skip.begin(), skip.end(), i) == skip.end();
  };
  if (sorted_) {
    Item low{std::string(text), 0, false};
    int i = static_cast<int>(items_.order_of_key(low));
    for (auto it = At(i); it != items_.end() && CompareFolded(it->text, text) == 0; ++it, ++i) {
      if (wanted(i)) return i;
    }
    return -1;
  }
  for (int i = 0; i < Count(); ++i) {
    if (wanted(i)) return i;
  }
  return -1;
}

bool ListBoxModel::IsSelected(int index) const {
  auto it = At(index);
  return it != items_.end() && it->selected;
}

int ListBoxModel::CurrentSelection() const {
  if (selectedCount_ == 0) return -1;
  int i = 0;
  for (const Item& item : items_) {
    if (item.selected) return i;
    ++i;
  }
  return -1;
}

bool ListBoxModel::SetCurrentSelection(int index) {
  if (index != -1 && At(index) == items_.end()) return false;
  if (selectedCount_ > 0) {
    for (const Item& item : items_) item.selected = false;
    selectedCount_ = 0;
  }
  if (index == -1) return true;
  At(index)->selected = true;
  selectedCount_ = 1;
  return true;
}

bool ListBoxModel::SetSelected(int index, bool selected) {
  if (index == -1) {
    for (const Item& item : items_) item.selected = selected;
    selectedCount_ = selected ? Count() : 0;
    return true;
  }
  auto it = At(index);
  if (it == items_.end()) return false;
  if (it->selected != selected) {
    it->selected = selected;
    selectedCount_ += selected ? 1 : -1;
  }
  return true;
}

std::vector<int> ListBoxModel::SelectedItems() const {
  std::vector<int> out;
  out.reserve(static_cast<std::size_t>(selectedCount_));
  if (selectedCount_ == 0) return out;
  // Every item selected (Select All) needs no walk through the tree.
  if (selectedCount_ == Count()) {
    for (int k = 0; k < selectedCount_; ++k) out.push_back(k);
    return out;
  }
  int i = 0;
  for (const Item& item : items_) {
    if (item.selected) out.push_back(i);
    ++i;
  }
  return out;
}

void ListBoxModel::SetSelection(const std::vector<int>& indices) {
  if (selectedCount_ > 0) SetSelected(-1, false);
  for (int i : indices) {
    if (!multiple_ && selectedCount_ == 1) break;
    SetSelected(i, true);
  }
}

}  // namespace platform
