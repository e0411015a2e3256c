// An open-addressing table of ids whose keys compare by NamesEqual: the Catalogue's index of
// names and of directories.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "archive/format.h"

namespace archive {

// An open-addressing table of ids whose keys compare by NamesEqual; keyOf(id) gives an id's key.
// Each slot keeps the upper half of its key's hash beside the id, so a probe that meets another
// key rarely has to look at that key itself.
class FoldedIndex {
 public:
  void Clear() {
    slots_.clear();
    used_ = 0;
  }
  void Reserve(std::size_t count) {
    std::size_t size = 16;
    while (size < count * 2) size *= 2;
    if (size > slots_.size() && used_ == 0) slots_.assign(size, Slot{});
  }
  // Adds id unless an id with an equal key is already there; returns the id that stands for key.
  template <class KeyOf>
  std::int32_t Insert(std::string_view key, std::int32_t id, const KeyOf& keyOf) {
    return Insert(key, FoldedHash(key), id, keyOf);
  }
  // The same with the key's hash already worked out.
  template <class KeyOf>
  std::int32_t Insert(std::string_view key, std::uint64_t hash, std::int32_t id, const KeyOf& keyOf) {
    if ((used_ + 1) * 2 > slots_.size()) Grow(keyOf);
    const auto tag = static_cast<std::uint32_t>(hash >> 32);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
      Slot& slot = slots_[at];
      if (slot.id < 0) {
        slot = Slot{id, tag};
        ++used_;
        return id;
      }
      if (slot.tag == tag && NamesEqual(keyOf(slot.id), key)) return slot.id;
    }
  }
  // Asks the processor to fetch the slot a hash starts at, ahead of an Insert of that hash.
  void Prefetch(std::uint64_t hash) const {
    if (!slots_.empty()) __builtin_prefetch(&slots_[hash & (slots_.size() - 1)], 1);
  }
  // Gives the slot that holds id for key to newId, whose key must be equal to key.
  void ChangeId(std::string_view key, std::int32_t id, std::int32_t newId) {
    std::size_t at = SlotOf(key, id);
    if (at != kNone) slots_[at].id = newId;
  }
  // Takes id, filed under key, out of the table. The slots after it that belong earlier move up,
  // so every key stays reachable from where its probe starts.
  template <class KeyOf>
  void Erase(std::string_view key, std::int32_t id, const KeyOf& keyOf) {
    std::size_t hole = SlotOf(key, id);
    if (hole == kNone) return;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = (hole + 1) & mask; slots_[at].id >= 0; at = (at + 1) & mask) {
      std::size_t home = FoldedHash(keyOf(slots_[at].id)) & mask;
      // The entry at may fill the hole unless its probe starts after the hole, up to at.
      bool startsBetween = hole <= at ? (home > hole && home <= at) : (home > hole || home <= at);
      if (!startsBetween) {
        slots_[hole] = slots_[at];
        hole = at;
      }
    }
    slots_[hole] = Slot{};
    --used_;
  }
  template <class KeyOf>
  std::int32_t Find(std::string_view key, const KeyOf& keyOf) const {
    if (slots_.empty()) return -1;
    const std::uint64_t hash = FoldedHash(key);
    const auto tag = static_cast<std::uint32_t>(hash >> 32);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = hash & mask; slots_[at].id >= 0; at = (at + 1) & mask) {
      if (slots_[at].tag == tag && NamesEqual(keyOf(slots_[at].id), key)) return slots_[at].id;
    }
    return -1;
  }

 private:
  struct Slot {
    std::int32_t id = -1;
    std::uint32_t tag = 0;
  };
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::size_t SlotOf(std::string_view key, std::int32_t id) const {
    if (slots_.empty()) return kNone;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = FoldedHash(key) & mask; slots_[at].id >= 0; at = (at + 1) & mask) {
      if (slots_[at].id == id) return at;
    }
    return kNone;
  }
  template <class KeyOf>
  void Grow(const KeyOf& keyOf) {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(old.size() < 16 ? 16 : old.size() * 2, Slot{});
    const std::size_t mask = slots_.size() - 1;
    for (const Slot& s : old) {
      if (s.id < 0) continue;
      std::size_t at = FoldedHash(keyOf(s.id)) & mask;
      while (slots_[at].id >= 0) at = (at + 1) & mask;
      slots_[at] = s;
    }
  }
  std::vector<Slot> slots_;
  std::size_t used_ = 0;
};

}  // namespace archive
