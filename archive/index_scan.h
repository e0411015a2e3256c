// Reading an archive's index straight through, a block of records at a time, for the commands that
// look at each record once: a listing, a check, an extraction of a few names. A Catalogue costs its
// name and directory indexes for every entry of the archive; a scan costs one block of the file,
// and whatever its caller keeps.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/catalogue.h"
#include "archive/folded_index.h"
#include "archive/format.h"
#include "archive/record_layout.h"

namespace archive {

// RecordOffset, RecordLength and RecordName, the fields of one record, are in record_layout.h.
// The text before the last backslash of a stored name; empty at the top level.
std::string_view DirectoryOfName(std::string_view name);

// The count records of an index, read from a source that stands at the first of them.
class IndexBlocks {
 public:
  // Large enough that the system calls cost nothing beside the copying, small enough to stay in
  // the cache while its records are looked at.
  static constexpr std::size_t kBlockRecords = 4096;

  IndexBlocks(ByteSource& in, std::int64_t count);
  // Reads the next block: size() whole records, a full block but for the last one. False once
  // every record has been handed out, and after a block that came up short (cutShort).
  bool Next();
  std::size_t size() const { return size_; }
  const unsigned char* operator[](std::size_t r) const { return block_.data() + r * kRecordSize; }
  // The index of the block's first record; after the last block, how many records there were.
  std::int64_t first() const { return first_; }
  // True when the bytes ended (or failed) before the last record: the block just read holds the
  // whole records that did arrive, and there is no block after it.
  bool cutShort() const { return cutShort_; }

 private:
  ByteSource& in_;
  std::int64_t count_;
  std::int64_t first_ = 0;
  std::size_t size_ = 0;
  bool cutShort_ = false;
  std::vector<unsigned char> block_;
};

// Looks for stored names and for directories in one pass over an index. A name matches the records
// whose stored name equals it, a directory the records directly inside it (the empty text: the top
// level), both by NamesEqual; a test of the caller's matches the records whose stored name it
// takes. Every record that matches anything is kept, once, in kept(): a small Catalogue of its own,
// in index order.
class NameScan {
 public:
  // The key a name or a directory is looked for by; the same text (but for ASCII case) asked for
  // twice has one key.
  std::int32_t Name(std::string_view name);
  std::int32_t Directory(std::string_view directory);
  // A key of its own, whatever the test; the test is asked of every record's stored name.
  std::int32_t Selected(std::function<bool(std::string_view)> test);

  // Reads the count records that in stands at, as a load reads them: BadIndex when count is
  // negative or a record is missing, Loaded otherwise.
  ReadResult Scan(ByteSource& in, std::int32_t count);

  // After Scan: the records a key matched, as indexes into kept().entries, in index order.
  const std::vector<std::int32_t>& Matches(std::int32_t key) const {
    return keys_[static_cast<std::size_t>(key)].matches;
  }
  const Catalogue& kept() const { return kept_; }

 private:
  struct Key {
    std::string text;
    std::vector<std::int32_t> matches;
  };
  struct Selection {
    std::int32_t key;
    std::function<bool(std::string_view)> test;
  };
  std::int32_t Enter(FoldedIndex& table, std::bitset<kNameSize + 1>& lengths, std::string_view text);

  std::vector<Key> keys_;
  std::vector<Selection> selections_;
  FoldedIndex names_;
  FoldedIndex directories_;
  // The lengths of the texts asked for: a record whose name or directory has none of them is passed
  // over without working out its hash.
  std::bitset<kNameSize + 1> nameLengths_;
  std::bitset<kNameSize + 1> directoryLengths_;
  Catalogue kept_;
};

}  // namespace archive
