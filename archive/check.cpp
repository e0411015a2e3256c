#include "archive/check.h"

#include <algorithm>
#include <bit>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <iterator>
#include <limits>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "archive/archive_file.h"
#include "archive/folded_index.h"
#include "archive/format.h"
#include "archive/index_scan.h"
#include "archive/names.h"
#include "files/file.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// The data of an entry that has any, as the overlap test needs it; the fields are the record's own
// 32 bits, so a million of them take 12 MB.
struct Range {
  std::int32_t index;
  std::int32_t offset;
  std::int32_t length;
  std::int64_t end() const { return std::int64_t{offset} + length; }
};

std::string Entry(std::int32_t index, std::string_view name) {
  return "entry " + std::to_string(index) + " (" + std::string(name) + ")";
}

// Reads through to the source and keeps the first bytes read: the header is read by the load's own
// ReadArchiveHeader, which hands back only the count.
class HeaderKeepingSource : public ByteSource {
 public:
  explicit HeaderKeepingSource(ByteSource& in) : in_(in) {}
  std::size_t Read(void* buffer, std::size_t size) override {
    const std::size_t n = in_.Read(buffer, size);
    const std::size_t kept = std::min(n, sizeof header - got_);
    std::memcpy(header + got_, buffer, kept);
    got_ += kept;
    return n;
  }
  std::int64_t Remaining() const override { return in_.Remaining(); }
  bool Failed() const override { return in_.Failed(); }
  unsigned char header[sizeof(ArchiveHeader)] = {};

 private:
  ByteSource& in_;
  std::size_t got_ = 0;
};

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

NameShape ShapeOf(const char* field) {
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
std::uint64_t HashOfText(std::string_view text) {
  NameHasher hasher(text.size());
  for (std::size_t at = 0; at < text.size(); at += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, text.data() + at, std::min<std::size_t>(8, text.size() - at));
    hasher.Add(word);
  }
  return hasher.Done();
}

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

// A line about one record, to be told in the order of the records; among one record's lines, the
// order the check finds them in when it reads the records one by one.
struct RecordLine {
  std::int32_t record;
  std::int32_t order;
  std::string text;
};
// The orders of a record's lines: what the record itself says, then a name met before or a
// directory of that name met before, then the directories it is the first entry of, shortest first.
constexpr std::int32_t kOwnLines = 0;
constexpr std::int32_t kNameLine = 1;
constexpr std::int32_t DirectoryLine(std::size_t length) { return 2 + static_cast<std::int32_t>(length); }

// Every entry's name, for the lines that name an entry and for telling apart names whose hashes
// meet. From a file they are read back at their record when wanted: a sound archive wants hardly
// any again, and a million names kept in memory would cost more to make room for than the check
// costs otherwise. From a source that cannot be read again they are kept back to back.
class Names {
 public:
  explicit Names(platform::File* file) : file_(file) {}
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
  std::string operator[](std::int32_t i) const {
    if (file_ == nullptr) {
      const auto k = static_cast<std::size_t>(i);
      return std::string(at_[k], length_[k]);
    }
    // The record was read whole a moment ago, under the readers' lock: it is still there. Names
    // are read back from two threads at once, and the file has one position.
    const std::lock_guard<std::mutex> lock(reading_);
    char field[kNameSize];
    const std::size_t got = file_->ReadAt(NameFieldOffset(i), field, sizeof field);
    return std::string(field, strnlen(field, got));
  }

 private:
  platform::File* file_;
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
    const std::uint64_t mixed =
        (seen.words[0] * 0x9E3779B97F4A7C15ULL) ^ (seen.words[last] * 0xC2B2AE3D27D4EB4FULL) ^ length;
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

// An open file read from its start at positions of its own, so that reading a name back elsewhere
// in between moves nothing: on some systems a read at a position moves the file's own.
class FileFromStart : public ByteSource {
 public:
  explicit FileFromStart(platform::File& file, std::int64_t from = 0) : file_(file), size_(file.Size()), at_(from) {}
  std::size_t Read(void* buffer, std::size_t size) override {
    const std::size_t n = file_.ReadAt(at_, buffer, size);
    at_ += static_cast<std::int64_t>(n);
    return n;
  }
  std::int64_t Remaining() const override { return size_ < 0 ? -1 : size_ - at_; }
  bool Failed() const override { return file_.failed() && !file_.atEnd(); }
  std::int64_t size() const { return size_; }

 private:
  platform::File& file_;
  std::int64_t size_;
  std::int64_t at_;
};

// What the check wants of a record's name besides the name itself.
struct RecordShape {
  std::uint8_t length;
  std::uint8_t directoryLength;
  bool mayLeaveFolder;
};

// The first look at a block of records: the shapes of their names, and each name handed to the
// table of names.
void LookAt(const unsigned char* records, std::size_t size, std::int64_t first, RecordShape* shapes,
            FirstNames& names) {
  for (std::size_t r = 0; r < size; ++r) {
    const NameShape shape = ShapeOf(reinterpret_cast<const char*>(records + r * kRecordSize + 8));
    shapes[r] = {static_cast<std::uint8_t>(shape.length), static_cast<std::uint8_t>(shape.directoryLength),
                 shape.mayLeaveFolder};
    if (shape.length > 0) names.Add(shape.hash, static_cast<std::int32_t>(first + static_cast<std::int64_t>(r)));
  }
}

// The records of an index a block at a time, as IndexBlocks hands them out, each block looked at
// (LookAt) before it is handed out.
class RecordBlocks {
 public:
  virtual ~RecordBlocks() = default;
  // The next block into records, shapes, size, first; false once there is none.
  virtual bool Next() = 0;
  const unsigned char* records = nullptr;
  const RecordShape* shapes = nullptr;
  std::size_t size = 0;
  std::int64_t first = 0;
  // After the last block: how many records there were, and whether the bytes ended before the count.
  std::int64_t read = 0;
  bool cutShort = false;
};

class BlocksHere : public RecordBlocks {
 public:
  BlocksHere(ByteSource& in, std::int64_t count, FirstNames& names)
      : blocks_(in, count), names_(names), shapes_(IndexBlocks::kBlockRecords) {}
  bool Next() override {
    if (!blocks_.Next()) return false;
    records = blocks_[0];
    size = blocks_.size();
    first = blocks_.first();
    LookAt(records, size, first, shapes_.data(), names_);
    shapes = shapes_.data();
    read = first + static_cast<std::int64_t>(size);
    cutShort = blocks_.cutShort();
    return true;
  }

 private:
  IndexBlocks blocks_;
  FirstNames& names_;
  std::vector<RecordShape> shapes_;
};

// The blocks read and looked at on a thread of their own, a few ahead of the one being checked:
// that work then costs the check no time where there is a second processor. Until the last block
// has been handed out, that thread alone touches the source and the table of names.
class BlocksAhead : public RecordBlocks {
 public:
  BlocksAhead(ByteSource& in, std::int64_t count, FirstNames& names)
      : in_(in), count_(std::max<std::int64_t>(count, 0)), names_(names) {
    const auto blockRecords = static_cast<std::size_t>(std::min<std::int64_t>(IndexBlocks::kBlockRecords, count_));
    for (Slot& slot : slots_) {
      slot.bytes.resize(blockRecords * kRecordSize);
      slot.shapes.resize(blockRecords);
    }
    reader_ = std::thread([this] { ReadAll(); });
  }
  ~BlocksAhead() override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    reader_.join();
  }
  bool Next() override {
    std::unique_lock<std::mutex> lock(mutex_);
    if (holding_) {
      holding_ = false;
      ++handedBack_;
      changed_.notify_all();
    }
    changed_.wait(lock, [this] { return filled_ > handedBack_ || finished_; });
    if (filled_ == handedBack_) {
      if (failure_) std::rethrow_exception(failure_);
      return false;
    }
    const Slot& slot = slots_[handedBack_ % kSlots];
    holding_ = true;
    records = slot.bytes.data();
    shapes = slot.shapes.data();
    size = slot.size;
    first = slot.first;
    read = first + static_cast<std::int64_t>(size);
    cutShort = slot.cutShort;
    return true;
  }

 private:
  static constexpr std::size_t kSlots = 3;
  struct Slot {
    std::vector<unsigned char> bytes;
    std::vector<RecordShape> shapes;
    std::size_t size = 0;
    std::int64_t first = 0;
    bool cutShort = false;
  };
  // A failure to read or to make room is handed to the check with the blocks before it.
  void ReadAll() {
    try {
      ReadBlocks();
    } catch (...) {
      const std::lock_guard<std::mutex> lock(mutex_);
      failure_ = std::current_exception();
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      finished_ = true;
    }
    changed_.notify_all();
  }
  void ReadBlocks() {
    for (std::int64_t first = 0; first < count_;) {
      Slot* slot = nullptr;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return stop_ || filled_ - handedBack_ < kSlots; });
        if (stop_) break;
        slot = &slots_[filled_ % kSlots];
      }
      const auto wanted = static_cast<std::size_t>(std::min<std::int64_t>(IndexBlocks::kBlockRecords, count_ - first));
      slot->first = first;
      slot->size = in_.Read(slot->bytes.data(), wanted * kRecordSize) / kRecordSize;
      slot->cutShort = slot->size < wanted;
      LookAt(slot->bytes.data(), slot->size, first, slot->shapes.data(), names_);
      first += static_cast<std::int64_t>(slot->size);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        ++filled_;
      }
      changed_.notify_all();
      if (slot->cutShort) break;
    }
  }

  ByteSource& in_;
  std::int64_t count_;
  FirstNames& names_;
  Slot slots_[kSlots];
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t filled_ = 0;      // blocks read so far
  std::size_t handedBack_ = 0;  // blocks the check is done with
  bool holding_ = false;
  bool finished_ = false;
  bool stop_ = false;
  std::exception_ptr failure_;
  std::thread reader_;
};

// The blocks of the count records that in stands at: read ahead on a thread of their own where
// the caller allows it and the system gives one, else here.
std::unique_ptr<RecordBlocks> BlocksOf(ByteSource& in, std::int64_t count, FirstNames& names, bool readAhead) {
  if (readAhead && count > static_cast<std::int64_t>(IndexBlocks::kBlockRecords)) {
    try {
      return std::make_unique<BlocksAhead>(in, count, names);
    } catch (const std::system_error&) {
      // No thread to be had: the records are read here all the same.
    }
  }
  return std::make_unique<BlocksHere>(in, count, names);
}

// Does here and there both, there on a thread of its own when the system gives one, and returns
// once both are done; what either throws is thrown here.
template <class Here, class There>
void InTwo(const Here& here, const There& there) {
  std::exception_ptr failure;
  std::thread other;
  try {
    other = std::thread([&there, &failure] {
      try {
        there();
      } catch (...) {
        failure = std::current_exception();
      }
    });
  } catch (const std::system_error&) {
    there();
  }
  {
    struct Joined {
      std::thread& thread;
      ~Joined() {
        if (thread.joinable()) thread.join();
      }
    } joined{other};
    here();
  }
  if (failure) std::rethrow_exception(failure);
}

// The overlap test: with the ranges in order of their start, each one that begins before the
// furthest end so far overlaps the entry that reaches there. Archives written in one go hold their
// data in index order, and then the test runs as the records come, keeping no range at all. Data out
// of that order need every range, sorted: those already passed are read again from the file, or,
// from a source that cannot be read again, were kept from the start.
class Overlaps {
 public:
  Overlaps(platform::File* file, std::size_t present) : file_(file) {
    if (file_ == nullptr) ranges_.reserve(present);
  }
  void Add(const Range& r) {
    if (inOrder_ && r.offset >= lastOffset_) {
      lastOffset_ = r.offset;
      Sweep(r, lines_);
      if (file_ == nullptr) ranges_.push_back(r);
      return;
    }
    if (inOrder_) {
      inOrder_ = false;
      // Read once the index is: the file is not read from two places at once.
      earlierEnd_ = r.index;
    }
    ranges_.push_back(r);
  }
  void Tell(std::vector<std::string>& problems) {
    if (inOrder_) {
      problems.insert(problems.end(), lines_.begin(), lines_.end());
      return;
    }
    if (file_ != nullptr) KeepEarlier(earlierEnd_);
    std::sort(ranges_.begin(), ranges_.end(), [](const Range& a, const Range& b) {
      return a.offset != b.offset ? a.offset < b.offset : a.index < b.index;
    });
    furthestEnd_ = kNoEnd;
    for (const Range& r : ranges_) Sweep(r, problems);
  }

 private:
  static constexpr std::int64_t kNoEnd = std::numeric_limits<std::int64_t>::min();
  void Sweep(const Range& r, std::vector<std::string>& lines) {
    if (r.offset < furthestEnd_) [[unlikely]] {
      Overlap(r, lines);
    }
    if (r.end() > furthestEnd_) {
      furthestEnd_ = r.end();
      furthestIndex_ = r.index;
    }
  }
  [[gnu::noinline]] void Overlap(const Range& r, std::vector<std::string>& lines) const {
    lines.push_back("entries " + std::to_string(furthestIndex_) + " and " + std::to_string(r.index) +
                    ": their data overlap");
  }
  // The ranges of the records before record end, from the file; they were read whole once already.
  void KeepEarlier(std::int32_t end) {
    FileFromStart again(*file_, static_cast<std::int64_t>(kIndexStart));
    IndexBlocks blocks(again, end);
    while (blocks.Next()) {
      for (std::size_t r = 0; r < blocks.size(); ++r) {
        const std::int32_t offset = RecordOffset(blocks[r]);
        const std::int32_t length = RecordLength(blocks[r]);
        if (offset >= 0 && length > 0) {
          ranges_.push_back({static_cast<std::int32_t>(blocks.first() + static_cast<std::int64_t>(r)), offset, length});
        }
      }
    }
  }

  platform::File* file_;
  bool inOrder_ = true;
  std::int32_t lastOffset_ = 0;
  std::int32_t earlierEnd_ = 0;
  // The entry whose data reach furthest so far, and where they end.
  std::int64_t furthestEnd_ = kNoEnd;
  std::int32_t furthestIndex_ = -1;
  std::vector<std::string> lines_;
  std::vector<Range> ranges_;
};

// From a file, read by the check alone, the records are read ahead; a source given by the caller is
// read only here, as the caller may watch its reads.
std::vector<std::string> Check(ByteSource& source, std::int64_t fileSize, Names& nameOf, platform::File* file) {
  std::vector<std::string> problems;
  std::int32_t count = 0;
  HeaderKeepingSource in(source);
  switch (ReadArchiveHeader(in, count)) {
    case ReadResult::InvalidMagic: return {"the file does not begin with \"GOB \": it is not a GOB archive"};
    case ReadResult::ShortHeader: return {"the header is cut short"};
    default: break;
  }
  // The load passes over both fields and reads the count at 12 whatever they say; a tool that
  // trusts them reads another archive than the program does.
  const std::int32_t version = ReadLE32(in.header + 4);
  const std::int32_t indexOffset = ReadLE32(in.header + 8);
  if (version != kVersion) {
    problems.push_back("the header's version is " + std::to_string(version) + ", not " + std::to_string(kVersion));
  }
  if (indexOffset != kIndexOffset) {
    problems.push_back("the header's index offset is " + std::to_string(indexOffset) + ", not " +
                       std::to_string(kIndexOffset));
  }
  if (count < 0) {
    problems.push_back("the entry count " + std::to_string(count) + " is negative");
    return problems;
  }
  const std::int64_t indexEnd = PackedDataStart(count);
  if (fileSize >= 0 && indexEnd > fileSize) {
    problems.push_back("the index of " + std::to_string(count) + " entries needs " + std::to_string(indexEnd) +
                       " bytes, but the file holds " + std::to_string(fileSize));
  }

  // The count comes from the file: the tables are made ready for the records the bytes can hold,
  // and grow past that only with records that really arrive.
  const std::int64_t remaining = in.Remaining();
  const auto present = static_cast<std::size_t>(std::min<std::int64_t>(
      count, remaining < 0 ? static_cast<std::int64_t>(IndexBlocks::kBlockRecords)
                           : remaining / static_cast<std::int64_t>(kRecordSize)));
  Overlaps overlaps(file, present);
  nameOf.Reserve(present);
  // Names by the index's own comparison; which of them repeat is known once every record is in.
  FirstNames names(present);
  // Directories by the same comparison, each standing for the first entry that lies in it.
  std::vector<DirectoryName> directoryOf;
  NameStore directoryText;
  FoldedIndex directories;
  auto directoryKey = [&directoryOf](std::int32_t id) { return directoryOf[static_cast<std::size_t>(id)].Text(); };
  // What each record says of itself is found as it comes; what it says against the others, once
  // they are all in. Both are told in record order.
  std::vector<RecordLine> own;
  RecentDirectories recent;
  std::unique_ptr<RecordBlocks> blocks = BlocksOf(in, count, names, file != nullptr);
  while (blocks->Next()) {
    for (std::size_t r = 0; r < blocks->size; ++r) {
      const unsigned char* record = blocks->records + r * kRecordSize;
      const auto i = static_cast<std::int32_t>(blocks->first + static_cast<std::int64_t>(r));
      const char* field = reinterpret_cast<const char*>(record + 8);
      const RecordShape& shape = blocks->shapes[r];
      const std::string_view name(field, shape.length);
      const std::int32_t dataOffset = RecordOffset(record);
      const std::int32_t dataLength = RecordLength(record);
      auto say = [&own, i](std::string text) { own.push_back({i, kOwnLines, std::move(text)}); };
      if (name.size() == kNameSize) say(Entry(i, name) + ": the name has no terminating zero");
      if (name.empty()) {
        say("entry " + std::to_string(i) + ": the name is empty");
      } else if (name.back() == '\\') {
        say(Entry(i, name) + ": the name has no file name after its directory");
      }
      if (shape.mayLeaveFolder) {
        // Only what the lines above do not say already: a name that ends in its directory is told once.
        const std::string_view beforeEnd = !name.empty() && name.back() == '\\' ? name.substr(0, name.size() - 1) : name;
        if (!beforeEnd.empty() && StoredNameLeavesFolder(beforeEnd)) {
          // A name that Windows alone will not keep (aux.txt, what?.txt, "trail.") leaves no folder.
          const std::string problem = WindowsStoredNameProblem(beforeEnd);
          say(Entry(i, name) + (problem.empty() ? ": the name would leave its folder when extracted"
                                                : ": the name cannot be kept on Windows: " + problem));
        }
      }
      if (dataOffset < 0 || dataLength < 0) {
        say(Entry(i, name) + ": a negative offset or length (offset " + std::to_string(dataOffset) + ", length " +
            std::to_string(dataLength) + ")");
      } else if (dataLength > 0) {
        const std::int64_t end = std::int64_t{dataOffset} + dataLength;
        if (fileSize >= 0 && end > fileSize) {
          say(Entry(i, name) + ": its data (offset " + std::to_string(dataOffset) + ", length " +
              std::to_string(dataLength) + ") run past the end of the file (" + std::to_string(fileSize) +
              " bytes)");
        } else if (dataOffset < indexEnd) {
          say(Entry(i, name) + ": its data (offset " + std::to_string(dataOffset) +
              ") lie inside the header or the index");
        }
        overlaps.Add({i, dataOffset, dataLength});
      }
      nameOf.Add(name);
      // Each directory stands for the first entry inside it. A name in the same directories as one
      // met lately, byte for byte, has nothing new to add.
      if (!recent.Seen(field, shape.directoryLength)) {
        ForEachDirectory(name, [&](std::string_view directory) {
          const auto id = static_cast<std::int32_t>(directoryOf.size());
          directoryOf.push_back({i, static_cast<std::uint8_t>(directory.size()), directory.data()});
          if (directories.Insert(directory, id, directoryKey) != id) {
            directoryOf.pop_back();
            return;
          }
          // New: its text is kept, as the record it points into is about to go.
          directoryOf.back().text = directoryText.Keep(directory.data(), directory.size());
        });
      }
    }
  }
  const bool cutShort = blocks->cutShort;
  const std::int64_t records = blocks->read;
  // The reading is over, and the file is read back from here on.
  blocks.reset();

  // Each repeated name is told with the first entry of its name; each name that is also a
  // directory once, with the first file of that name and the first entry inside it, where the
  // later of the two is met.
  for (std::size_t d = 0; d < directoryOf.size(); ++d) names.Ask(directoryOf[d].Text(), static_cast<std::int32_t>(d));
  auto match = [&names, &nameOf, &directoryOf](std::size_t from, std::size_t to, std::vector<RecordLine>& lines) {
    // Names that match are read once for the comparison and once more for the line; from a file
    // each read is a read of the file, so the two compared last are kept.
    std::int32_t keptIds[2] = {-1, -1};
    std::string kept[2];
    auto nameAt = [&](int which, std::int32_t id) -> const std::string& {
      if (keptIds[which] != id) {
        kept[which] = nameOf[id];
        keptIds[which] = id;
      }
      return kept[which];
    };
    names.Match(
        from, to, [&](std::int32_t a, std::int32_t b) { return NamesEqual(nameAt(0, a), nameAt(1, b)); },
        [&](std::int32_t d, std::int32_t e) {
          return NamesEqual(directoryOf[static_cast<std::size_t>(d)].Text(), nameAt(0, e));
        },
        [&](std::int32_t first, std::int32_t later) {
          const std::string& earlier = nameAt(0, first);
          const std::string& name = nameAt(1, later);
          lines.push_back({later, kNameLine,
                           Entry(first, earlier) + " and " + Entry(later, name) +
                               (earlier == name ? ": the same name" : ": names equal but for case")});
        },
        [&](std::int32_t d, std::int32_t fileEntry) {
          const DirectoryName& directory = directoryOf[static_cast<std::size_t>(d)];
          const std::string& fileName = nameAt(0, fileEntry);
          const std::string& inside = nameAt(1, directory.entry);
          const bool fileFirst = fileEntry < directory.entry;
          lines.push_back({std::max(fileEntry, directory.entry),
                           fileFirst ? DirectoryLine(directory.length) : kNameLine,
                           Entry(fileFirst ? fileEntry : directory.entry, fileFirst ? fileName : inside) + " and " +
                               Entry(fileFirst ? directory.entry : fileEntry, fileFirst ? inside : fileName) + ": " +
                               fileName + " is both a file and a directory"});
        });
  };
  // Half the parts on a second thread where there is one to be had; the lines are sorted after.
  std::vector<RecordLine> against, againstUpper;
  const std::size_t half = names.parts() / 2;
  if (half > 0) {
    InTwo([&] { match(0, half, against); }, [&] { match(half, names.parts(), againstUpper); });
  } else {
    match(0, names.parts(), against);
  }
  against.insert(against.end(), std::make_move_iterator(againstUpper.begin()),
                 std::make_move_iterator(againstUpper.end()));
  againstUpper = {};
  auto before = [](const RecordLine& a, const RecordLine& b) {
    return a.record != b.record ? a.record < b.record : a.order < b.order;
  };
  std::sort(against.begin(), against.end(), before);
  problems.reserve(problems.size() + own.size() + against.size() + 1);
  auto ownLine = own.begin();
  for (RecordLine& line : against) {
    for (; ownLine != own.end() && before(*ownLine, line); ++ownLine) problems.push_back(std::move(ownLine->text));
    problems.push_back(std::move(line.text));
  }
  for (; ownLine != own.end(); ++ownLine) problems.push_back(std::move(ownLine->text));

  if (cutShort) {
    problems.push_back("the index ends after " + std::to_string(records) + " of its " + std::to_string(count) +
                       " records");
  }
  overlaps.Tell(problems);
  return problems;
}

}  // namespace

std::vector<std::string> CheckArchive(ByteSource& in, std::int64_t fileSize) {
  Names kept(nullptr);
  return Check(in, fileSize, kept, nullptr);
}

std::vector<std::string> CheckArchive(platform::File& file) {
  FileFromStart in(file);
  Names readBack(&file);
  return Check(in, in.size(), readBack, &file);
}

std::vector<std::string> CheckArchiveFile(const std::string& path) {
  platform::File file;
  switch (OpenArchiveToRead(path, file)) {
    case OpenResult::Opened: break;
    case OpenResult::CannotOpen: return {"the file cannot be opened"};
    case OpenResult::Changed: return {"a change to the file was interrupted and has not been undone yet"};
  }
  return CheckArchive(file);
}
