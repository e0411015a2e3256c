#include "platform/listbox.h"

#include <algorithm>
#include <iterator>
#include <limits>

#include "text/ascii_fold.h"

namespace platform {

int CompareFolded(std::string_view a, std::string_view b) {
  std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char x = text::FoldByte(static_cast<unsigned char>(a[i]));
    unsigned char y = text::FoldByte(static_cast<unsigned char>(b[i]));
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

namespace {

// A run splits in two when it grows past this many items: an insert then moves at most this many,
// and the runs of a hundred thousand items are few enough to search and count quickly.
constexpr std::size_t kLongestChunk = 128;

}  // namespace

ListBoxModel::ListBoxModel(bool sorted, bool multiple)
    : sorted_(sorted), multiple_(multiple), order_(Order{sorted}) {}

void ListBoxModel::Clear() {
  chunks_.clear();
  starts_.clear();
  knownStarts_ = 0;
  count_ = 0;
  selectedCount_ = 0;
  ++generation_;
}

void ListBoxModel::Forget(std::size_t fromChunk) {
  knownStarts_ = std::min(knownStarts_, fromChunk);
  ++generation_;
}

int ListBoxModel::Start(std::size_t chunk) const {
  if (starts_.size() < chunks_.size()) starts_.resize(chunks_.size());
  if (knownStarts_ == 0 && !chunks_.empty()) {
    starts_[0] = 0;
    knownStarts_ = 1;
  }
  while (knownStarts_ <= chunk) {
    starts_[knownStarts_] = starts_[knownStarts_ - 1] + static_cast<int>(chunks_[knownStarts_ - 1].size());
    ++knownStarts_;
  }
  return starts_[chunk];
}

ListBoxModel::Place ListBoxModel::LowerBound(const Item& probe, int& position) const {
  if (chunks_.empty()) {
    position = 0;
    return Place{0, 0};
  }
  // Most often a new item goes after every other one.
  const auto& last = chunks_.back();
  if (order_(last.back(), probe)) {
    position = count_;
    return Place{chunks_.size() - 1, last.size()};
  }
  auto chunk = std::partition_point(chunks_.begin(), chunks_.end(),
                                    [&](const std::vector<Item>& c) { return order_(c.back(), probe); });
  auto at = std::partition_point(chunk->begin(), chunk->end(), [&](const Item& item) { return order_(item, probe); });
  const auto c = static_cast<std::size_t>(chunk - chunks_.begin());
  const auto k = static_cast<std::size_t>(at - chunk->begin());
  position = Start(c) + static_cast<int>(k);
  return Place{c, k};
}

ListBoxModel::Place ListBoxModel::At(int index) const {
  // Lists are mostly read front to back (drawing, printing, the selected items' texts): the item
  // after the last one asked for is one step away instead of a search.
  if (cachedGeneration_ == generation_ && cachedIndex_ >= 0) {
    if (index == cachedIndex_) return cached_;
    if (index == cachedIndex_ + 1) {
      Place next = cached_;
      if (++next.offset == chunks_[next.chunk].size()) next = Place{next.chunk + 1, 0};
      cached_ = next;
      cachedIndex_ = index;
      return cached_;
    }
  }
  Start(chunks_.size() - 1);
  auto after =
      std::upper_bound(starts_.begin(), starts_.begin() + static_cast<std::ptrdiff_t>(chunks_.size()), index);
  const auto c = static_cast<std::size_t>(after - starts_.begin()) - 1;
  cached_ = Place{c, static_cast<std::size_t>(index - starts_[c])};
  cachedIndex_ = index;
  cachedGeneration_ = generation_;
  return cached_;
}

const ListBoxModel::Item& ListBoxModel::ItemAt(int index) const {
  Place p = At(index);
  return chunks_[p.chunk][p.offset];
}

int ListBoxModel::Add(std::string text) {
  Item item{std::move(text), nextSequence_++, false, 0};
  int position = 0;
  Place p = LowerBound(item, position);
  if (chunks_.empty()) chunks_.emplace_back().reserve(kLongestChunk);
  auto& chunk = chunks_[p.chunk];
  chunk.insert(chunk.begin() + static_cast<std::ptrdiff_t>(p.offset), std::move(item));
  ++count_;
  if (chunk.size() > kLongestChunk) {
    // The later half becomes a run of its own; filled in order, the list leaves full runs behind.
    const std::size_t keep = p.chunk + 1 == chunks_.size() && p.offset + 1 == chunk.size() ? kLongestChunk
                                                                                           : kLongestChunk / 2;
    std::vector<Item> rest;
    rest.reserve(kLongestChunk);
    std::move(chunk.begin() + static_cast<std::ptrdiff_t>(keep), chunk.end(), std::back_inserter(rest));
    chunk.erase(chunk.begin() + static_cast<std::ptrdiff_t>(keep), chunk.end());
    chunks_.insert(chunks_.begin() + static_cast<std::ptrdiff_t>(p.chunk) + 1, std::move(rest));
    Forget(p.chunk + 1);
    if (p.offset >= keep) p = Place{p.chunk + 1, p.offset - keep};
  } else {
    Forget(p.chunk + 1);
  }
  // The item just added is the one most likely to be asked for next (to set its data, say).
  cached_ = p;
  cachedIndex_ = position;
  cachedGeneration_ = generation_;
  return position;
}

bool ListBoxModel::Remove(int index) {
  if (index < 0 || index >= count_) return false;
  Place p = At(index);
  auto& chunk = chunks_[p.chunk];
  if (chunk[p.offset].selected) --selectedCount_;
  chunk.erase(chunk.begin() + static_cast<std::ptrdiff_t>(p.offset));
  --count_;
  if (chunk.empty()) chunks_.erase(chunks_.begin() + static_cast<std::ptrdiff_t>(p.chunk));
  Forget(p.chunk + 1);
  return true;
}

const std::string* ListBoxModel::Text(int index) const {
  if (index < 0 || index >= count_) return nullptr;
  return &ItemAt(index).text;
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
  int first = 0;
  LowerBound(Item{std::string(text), 0, false, 0}, first);
  if (first >= count || CompareFolded(*Text(first), text) != 0) return -1;
  int end = 0;
  LowerBound(Item{std::string(text), std::numeric_limits<std::uint64_t>::max(), false, 0}, end);
  if (start + 1 >= first && start + 1 < end) return start + 1;
  return first;
}

int ListBoxModel::FindVerbatim(std::string_view text, const std::vector<int>& skip) const {
  auto wanted = [&](int i) { return *Text(i) == text && std::find(skip.begin(), skip.end(), i) == skip.end(); };
  if (sorted_) {
    int i = 0;
    LowerBound(Item{std::string(text), 0, false, 0}, i);
    for (; i < count_ && CompareFolded(*Text(i), text) == 0; ++i) {
      if (wanted(i)) return i;
    }
    return -1;
  }
  for (int i = 0; i < Count(); ++i) {
    if (wanted(i)) return i;
  }
  return -1;
}

bool ListBoxModel::IsSelected(int index) const { return index >= 0 && index < count_ && ItemAt(index).selected; }

int ListBoxModel::CurrentSelection() const {
  if (selectedCount_ == 0) return -1;
  int found = -1;
  ForEach([&](const Item& item, int i) {
    if (found < 0 && item.selected) found = i;
  });
  return found;
}

bool ListBoxModel::SetCurrentSelection(int index) {
  if (index != -1 && (index < 0 || index >= count_)) return false;
  if (selectedCount_ > 0) {
    ForEach([](const Item& item, int) { item.selected = false; });
    selectedCount_ = 0;
  }
  if (index == -1) return true;
  ItemAt(index).selected = true;
  selectedCount_ = 1;
  return true;
}

bool ListBoxModel::SetSelected(int index, bool selected) {
  if (index == -1) {
    ForEach([&](const Item& item, int) { item.selected = selected; });
    selectedCount_ = selected ? Count() : 0;
    return true;
  }
  if (index < 0 || index >= count_) return false;
  const Item& item = ItemAt(index);
  if (item.selected != selected) {
    item.selected = selected;
    selectedCount_ += selected ? 1 : -1;
  }
  return true;
}

std::vector<int> ListBoxModel::SelectedItems() const {
  std::vector<int> out;
  out.reserve(static_cast<std::size_t>(selectedCount_));
  if (selectedCount_ == 0) return out;
  // Every item selected (Select All) needs no walk through the items.
  if (selectedCount_ == Count()) {
    for (int k = 0; k < selectedCount_; ++k) out.push_back(k);
    return out;
  }
  ForEach([&](const Item& item, int i) {
    if (item.selected) out.push_back(i);
  });
  return out;
}

void ListBoxModel::SetSelection(const std::vector<int>& indices) {
  if (selectedCount_ > 0) SetSelected(-1, false);
  if (multiple_ && std::is_sorted(indices.begin(), indices.end()) && !indices.empty() && indices.front() >= 0) {
    // Positions in order (a selection made from the top down) are met in one walk through the runs.
    auto wanted = indices.begin();
    ForEach([&](const Item& item, int i) {
      if (wanted == indices.end() || *wanted != i) return;
      if (!item.selected) ++selectedCount_;
      item.selected = true;
      while (wanted != indices.end() && *wanted == i) ++wanted;
    });
    return;
  }
  for (int i : indices) {
    if (!multiple_ && selectedCount_ == 1) break;
    SetSelected(i, true);
  }
}

bool ListBoxModel::SetData(int index, std::uintptr_t data) {
  if (index < 0 || index >= count_) return false;
  Place p = At(index);
  chunks_[p.chunk][p.offset].data = data;
  return true;
}

std::uintptr_t ListBoxModel::Data(int index) const { return index < 0 || index >= count_ ? 0 : ItemAt(index).data; }

}  // namespace platform
