// The check's tables of names: the shape and hash of a name field, read a word at a time; the
// table that tells which entries repeat an earlier name; every entry's name for the lines that name
// it; and the directories met lately. Only the check uses them.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "archive/catalogue.h"
#include "archive/folded_index.h"
#include "archive/format.h"
#include "archive/record_layout.h"
#include "files/file.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace archive {

namespace check {

// The directories a name lies in: the text before each of its backslashes, the top level left out.
template <class Each>
void ForEachDirectory(std::string_view name, const Each& each) {
  for (std::size_t slash = name.find('\\'); slash != std::string_view::npos; slash = name.find('\\', slash + 1)) {
    if (slash > 0) each(name.substr(0, slash));
  }
}

// A name field is looked at once, eight or sixteen bytes at a time: its length, where its
// directory ends and whether it might leave its folder come out of the same loads, and its hash
// from whole words. The field is always kNameSize bytes, so no load runs past it.
// Byte k of a name is bits 8k to 8k+7 of its word: the masks below and the bit of each byte in
// BytesEqual depend on it.
static_assert(std::endian::native == std::endian::little, "words are read least significant byte first");

inline std::uint64_t LoadWord(const char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

// The bits below bit n of a 64-bit mask.
inline std::uint64_t Below(std::size_t n) { return n >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1; }

// Bit k set where byte k of the 64 bytes at p is c.
inline std::uint64_t BytesEqual(const char* p, char c) {
#if defined(__SSE2__)
  const __m128i wanted = _mm_set1_epi8(c);
  std::uint64_t mask = 0;
  for (int part = 0; part < 4; ++part) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * part));
    mask |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, wanted))))
            << (16 * part);
  }
  return mask;
#else
  std::uint64_t mask = 0;
  for (int k = 0; k < 64; ++k) mask |= std::uint64_t{p[k] == c} << k;
  return mask;
#endif
}

// The hash the check files names under: equal for names equal by NamesEqual, and cheap, since
// every record's name is hashed. Whole words, the bytes past the text taken as zero.
struct NameHasher {
  std::uint64_t h;
  explicit NameHasher(std::size_t length) : h(0x9E3779B97F4A7C15ULL ^ length) {}
  void Add(std::uint64_t word) {
    h = (h ^ FoldWord(word)) * 0xFF51AFD7ED558CCDULL;
    h ^= h >> 32;
  }
  std::uint64_t Done() const {
    const std::uint64_t x = h * 0xC4CEB9FE1A85EC53ULL;
    return x ^ (x >> 29);
  }
};

// A name field as the check wants it.
struct NameShape {
  std::size_t length;
  std::size_t directoryLength;  // the text before the last backslash; 0 when there is none
  bool mayLeaveFolder;          // false only when StoredNameLeavesFolder is sure to say no
  std::uint64_t hash;
};

// Always inline, as it was when it lived beside its one caller: it runs at every record.
[[gnu::always_inline]] inline NameShape ShapeOf(const char* field) {
  static_assert(kNameSize == 128, "a name field is two runs of 64 bytes");
  NameShape shape{};
  const std::uint64_t zeros = BytesEqual(field, 0);
  std::uint64_t backslashes[2] = {BytesEqual(field, '\\'), 0};
  std::uint64_t slashes[2] = {BytesEqual(field, '/'), 0};
  std::uint64_t dots[2] = {BytesEqual(field, '.'), 0};
  if (zeros != 0) {
    shape.length = static_cast<std::size_t>(std::countr_zero(zeros));
  } else {
    const std::uint64_t more = BytesEqual(field + 64, 0);
    shape.length = more != 0 ? 64 + static_cast<std::size_t>(std::countr_zero(more)) : kNameSize;
    backslashes[1] = BytesEqual(field + 64, '\\') & Below(shape.length - 64);
    slashes[1] = BytesEqual(field + 64, '/') & Below(shape.length - 64);
    dots[1] = BytesEqual(field + 64, '.') & Below(shape.length - 64);
  }
  const std::uint64_t inName = Below(shape.length);
  backslashes[0] &= inName;
  slashes[0] &= inName;
  dots[0] &= inName;

  if (backslashes[1] != 0) {
    shape.directoryLength = 127 - static_cast<std::size_t>(std::countl_zero(backslashes[1]));
  } else if (backslashes[0] != 0) {
    shape.directoryLength = 63 - static_cast<std::size_t>(std::countl_zero(backslashes[0]));
  }

#ifdef _WIN32
  // Windows keeps fewer names than any test of a few bytes could tell: every name is asked about.
  shape.mayLeaveFolder = true;
#else
  // On POSIX a component is refused when it is empty, "." or "..", or holds a '/'; and a name is
  // refused when it begins with a drive. A name with no '/', no ':' second, no component that
  // begins with a dot and no two backslashes in a row, nor one first, is none of these.
  const std::uint64_t starts[2] = {(backslashes[0] << 1) | 1, (backslashes[1] << 1) | (backslashes[0] >> 63)};
  const bool doubled = ((backslashes[0] & starts[0]) | (backslashes[1] & starts[1])) != 0;
  shape.mayLeaveFolder = (slashes[0] | slashes[1]) != 0 || ((dots[0] & starts[0]) | (dots[1] & starts[1])) != 0 ||
                         doubled || (shape.length >= 2 && field[1] == ':');
#endif

  NameHasher hasher(shape.length);
  std::size_t at = 0;
  for (; at + 8 <= shape.length; at += 8) hasher.Add(LoadWord(field + at));
  if (at < shape.length) hasher.Add(LoadWord(field + at) & Below(8 * (shape.length - at)));
  shape.hash = hasher.Done();
  return shape;
}

// The same hash of a text that is not in a name field.
std::uint64_t HashOfText(std::string_view text);

// Which entries repeat an earlier name, and which entry first has a given name. A table of every
// name is far larger than the cache, and a record's look into it would wait on memory; instead each
// name's hash goes to one of many small parts as the records come, and once the index is read each
// part is gone through in index order with a table of its own that stays in the cache.
class FirstNames {
 public:
  explicit FirstNames(std::size_t expected) {
    std::size_t parts = 1;
    while (parts < kMaxParts && parts * kPerPart < expected) parts *= 2;
    ends_.resize(parts);
    parts_.resize(parts);
    chunksPerSlab_ = std::max<std::size_t>(expected / kChunkItems + parts, 64);
  }
  void Add(std::uint64_t hash, std::int32_t entry) {
    const std::size_t p = hash & (parts_.size() - 1);
    Ends& ends = ends_[p];
    if (ends.next == ends.end) {
      Chunk* chunk = NewChunk();
      Part& part = parts_[p];
      (part.last == nullptr ? part.first : part.last->next) = chunk;
      part.last = chunk;
      ends.next = chunk->items;
      ends.end = chunk->items + kChunkItems;
    }
    *ends.next++ = Item{entry, static_cast<std::uint32_t>(hash >> 32)};
  }
  // Asks, once the records are in, for the first entry of a text's name, as FirstOf will answer.
  void Ask(std::string_view text, std::int32_t question) {
    const std::uint64_t hash = HashOfText(text);
    parts_[hash & (parts_.size() - 1)].questions.push_back(Item{question, static_cast<std::uint32_t>(hash >> 32)});
  }
  std::size_t parts() const { return parts_.size(); }
  // Goes through the names of the parts from up to to: same(first, later) for each entry whose
  // name an earlier one has, firstOf(question, entry) for each question whose text is the name of
  // an entry. equal(entry, entry) and textEqual(question, entry) tell apart names whose hashes
  // meet. Parts share nothing, so two runs of them may be gone through at once.
  template <class Equal, class TextEqual, class Same, class FirstOf>
  void Match(std::size_t from, std::size_t to, const Equal& equal, const TextEqual& textEqual, const Same& same,
             const FirstOf& firstOf) const {
    std::vector<Item> table;
    for (std::size_t p = from; p < to; ++p) {
      const Part& part = parts_[p];
      std::size_t count = 0;
      for (const Chunk* chunk = part.first; chunk != nullptr; chunk = chunk->next) count += kChunkItems;
      std::size_t size = 16;
      while (size < count * 2) size *= 2;
      table.assign(size, Item{-1, 0});
      const std::size_t mask = size - 1;
      for (const Chunk* chunk = part.first; chunk != nullptr; chunk = chunk->next) {
        const Item* end = chunk == part.last ? ends_[p].next : chunk->items + kChunkItems;
        for (const Item* item = chunk->items; item != end; ++item) {
          for (std::size_t at = item->tag & mask;; at = (at + 1) & mask) {
            Item& slot = table[at];
            if (slot.id < 0) {
              slot = *item;
              break;
            }
            if (slot.tag == item->tag && equal(slot.id, item->id)) {
              same(slot.id, item->id);
              break;
            }
          }
        }
      }
      for (const Item& question : part.questions) {
        for (std::size_t at = question.tag & mask; table[at].id >= 0; at = (at + 1) & mask) {
          if (table[at].tag == question.tag && textEqual(question.id, table[at].id)) {
            firstOf(question.id, table[at].id);
            break;
          }
        }
      }
    }
  }

 private:
  static constexpr std::size_t kPerPart = 2048;  // a part's table then takes 32 KB
  static constexpr std::size_t kMaxParts = std::size_t{1} << 14;
  static constexpr std::size_t kChunkItems = 255;
  struct Item {
    std::int32_t id;
    std::uint32_t tag;  // the upper half of the hash; the lower half chose the part
  };
  struct Chunk {
    Chunk* next;
    Item items[kChunkItems];
  };
  // Where each part's next name goes, apart from the rest of the part: it is wanted at every
  // record, and a few hundred of them stay in the cache together.
  struct Ends {
    Item* next = nullptr;
    Item* end = nullptr;
  };
  struct Part {
    Chunk* first = nullptr;
    Chunk* last = nullptr;
    std::vector<Item> questions;
  };
  Chunk* NewChunk() {
    if (slabs_.empty() || slabUsed_ == chunksPerSlab_) {
      // Left as it comes: a chunk is written before it is read, and its pages are first touched
      // when it is handed out.
      slabs_.emplace_back(new Chunk[chunksPerSlab_]);
      slabUsed_ = 0;
    }
    Chunk* chunk = &slabs_.back()[slabUsed_++];
    chunk->next = nullptr;
    return chunk;
  }

  std::vector<Ends> ends_;
  std::vector<Part> parts_;
  std::vector<std::unique_ptr<Chunk[]>> slabs_;
  std::size_t chunksPerSlab_;
  std::size_t slabUsed_ = 0;
};

// Every entry's name, for the lines that name an entry and for telling apart names whose hashes
// meet. From a file they are read back at their record when wanted: a sound archive wants hardly
// any again, and a million names kept in memory would cost more to make room for than the check
// costs otherwise. From a source that cannot be read again they are kept back to back.
class Names {
 public:
  explicit Names(files::File* file) : file_(file) {}
  void Reserve(std::size_t count) {
    if (file_ != nullptr) return;
    at_.reserve(count);
    length_.reserve(count);
  }
  void Add(std::string_view name) {
    if (file_ != nullptr) return;
    at_.push_back(store_.Keep(name.data(), name.size()));
    length_.push_back(static_cast<std::uint8_t>(name.size()));
  }
  std::string operator[](std::int32_t i) const;

 private:
  files::File* file_;
  mutable std::mutex reading_;
  NameStore store_;
  std::vector<const char*> at_;
  std::vector<std::uint8_t> length_;  // a name is at most kNameSize bytes
};

// A directory stands for the first entry that lies in it, and keeps its own text: a directory is
// met again at almost every record, and is never read back.
struct DirectoryName {
  std::int32_t entry;
  std::uint8_t length;
  const char* text;
  std::string_view Text() const { return std::string_view(text, length); }
};

// The directories of the names met lately, each spelt as it was met, so that a name in one of them
// is known to add no directory without a look at the table of directories: archives keep most of
// their entries in a few directories, and that look would cost more than the rest of the record's.
// Two places per directory, chosen by a quick look at its bytes; a directory too long for a place
// is never kept.
class RecentDirectories {
 public:
  // True when the directory of length bytes that begins the name field was seen (spelt exactly
  // so) since another took its place; otherwise it takes its place, and the caller tells what it
  // adds.
  bool Seen(const char* field, std::size_t length) {
    if (length == 0) return true;
    if (length > sizeof(Place::words)) return false;
    Place seen{};
    const std::size_t last = (length - 1) / 8;
    for (std::size_t k = 0; k <= last; ++k) seen.words[k] = LoadWord(field + 8 * k);
    seen.words[last] &= Below(8 * (length - 8 * last));
    seen.length = static_cast<std::uint8_t>(length);
    const std::uint64_t mixed = (seen.words[0] * 0x9E3779B97F4A7C15ULL) ^ (seen.words[last] * 0xC2B2AE3D27D4EB4FULL) ^
                                length;
    // With two places, two directories met by turns that want the same pair do not keep each other out.
    Place* pair = &places_[(((mixed ^ (mixed >> 29)) * 0xFF51AFD7ED558CCDULL) >> (64 - kPairBits)) * 2];
    if (std::memcmp(&pair[0], &seen, sizeof seen) == 0 || std::memcmp(&pair[1], &seen, sizeof seen) == 0) return true;
    pair[1] = pair[0];
    pair[0] = seen;
    return false;
  }

 private:
  // A place fills one cache line; the bytes past its text are zero, so places compare whole.
  struct alignas(64) Place {
    std::uint64_t words[7];
    std::uint64_t length;
  };
  static constexpr int kPairBits = 11;
  std::vector<Place> places_ = std::vector<Place>(std::size_t{2} << kPairBits);
};

// The directories of the names, by the index's own comparison, each standing for the first entry
// that lies in it.
class Directories {
 public:
  // The directories of entry i's name (field, its name field; directoryLength, where its directory
  // ends) that no entry before it lies in.
  void Add(std::int32_t i, const char* field, std::string_view name, std::size_t directoryLength) {
    // Each directory stands for the first entry inside it. A name in the same directories as one
    // met lately, byte for byte, has nothing new to add.
    if (recent_.Seen(field, directoryLength)) return;
    ForEachDirectory(name, [&](std::string_view directory) {
      const auto id = static_cast<std::int32_t>(of_.size());
      of_.push_back({i, static_cast<std::uint8_t>(directory.size()), directory.data()});
      if (table_.Insert(directory, id, [this](std::int32_t d) { return of_[static_cast<std::size_t>(d)].Text(); }) !=
          id) {
        of_.pop_back();
        return;
      }
      // New: its text is kept, as the record it points into is about to go.
      of_.back().text = text_.Keep(directory.data(), directory.size());
    });
  }
  std::size_t size() const { return of_.size(); }
  const DirectoryName& operator[](std::size_t d) const { return of_[d]; }

 private:
  std::vector<DirectoryName> of_;
  NameStore text_;
  FoldedIndex table_;
  RecentDirectories recent_;
};

}  // namespace check

}  // namespace archive
