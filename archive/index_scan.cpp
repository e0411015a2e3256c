/*
 * Streams an archive's index in blocks and files its records under the names, directories and
 * tests asked for. Callers register their keys first and then call Scan, which walks the blocks,
 * looks up each record's name and directory in hash tables and runs the tests. Names, directories
 * and tests share one numbering, the position in keys_, so a key leads straight to its matches.
 */
#include "archive/index_scan.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace archive {

std::string_view DirectoryOfName(std::string_view name) {
  std::size_t end = name.size();
  while (end > 0 && name[end - 1] != '\\') --end;
  // Drops the backslash itself: "a\b\c.txt" gives "a\b". A name such as "\c.txt" gives the empty
  // text, just as "c.txt" does.
  return name.substr(0, end == 0 ? 0 : end - 1);
}

IndexBlocks::IndexBlocks(ByteSource& in, std::int64_t count) : in_(in), count_(std::max<std::int64_t>(count, 0)) {}

bool IndexBlocks::Next() {
  // Steps past the block handed out before. With 5000 records the blocks start at 0 and 4096, and
  // the last call leaves first_ at 5000.
  first_ += static_cast<std::int64_t>(size_);
  size_ = 0;
  if (cutShort_ || first_ >= count_) return false;
  // The count comes from the file: the block is never larger than the records it promises.
  if (block_.empty()) {
    block_.resize(static_cast<std::size_t>(std::min<std::int64_t>(kBlockRecords, count_)) * kRecordSize);
  }
  const auto wanted = static_cast<std::size_t>(std::min<std::int64_t>(kBlockRecords, count_ - first_));
  // The division drops a record that arrived only in part.
  size_ = in_.Read(block_.data(), wanted * kRecordSize) / kRecordSize;
  cutShort_ = size_ < wanted;
  return true;
}

std::int32_t NameScan::Enter(FoldedIndex& table, std::bitset<kNameSize + 1>& lengths, std::string_view text) {
  const auto id = static_cast<std::int32_t>(keys_.size());
  keys_.push_back(Key{std::string(text), {}});
  // Longer than any stored name: a key of its own that nothing matches.
  if (text.size() > kNameSize) return id;
  // The bitset has kNameSize + 1 places, so a longer text must have returned before this.
  lengths[text.size()] = true;
  const std::int32_t key = table.Insert(
      text, id, [this](std::int32_t k) { return std::string_view(keys_[static_cast<std::size_t>(k)].text); });
  // An equal key was filed earlier, so the one just added goes again: Name("A.TXT") after
  // Name("a.txt") returns the first id.
  if (key != id) keys_.pop_back();
  return key;
}

std::int32_t NameScan::Name(std::string_view name) { return Enter(names_, nameLengths_, name); }

std::int32_t NameScan::Directory(std::string_view directory) {
  return Enter(directories_, directoryLengths_, directory);
}

std::int32_t NameScan::Selected(std::function<bool(std::string_view)> test) {
  const auto id = static_cast<std::int32_t>(keys_.size());
  keys_.push_back(Key{{}, {}});
  selections_.push_back(Selection{id, std::move(test)});
  return id;
}

ReadResult NameScan::Scan(ByteSource& in, std::int32_t count) {
  // Results are reset but the keys stay, so one NameScan can read several indexes in turn.
  kept_.Clear();
  for (Key& key : keys_) key.matches.clear();
  if (count < 0) return ReadResult::BadIndex;
  auto keyOf = [this](std::int32_t k) { return std::string_view(keys_[static_cast<std::size_t>(k)].text); };
  IndexBlocks blocks(in, count);
  while (blocks.Next()) {
    for (std::size_t r = 0; r < blocks.size(); ++r) {
      const unsigned char* record = blocks[r];
      const std::string_view name = RecordName(record);
      const std::string_view directory = DirectoryOfName(name);
      std::int32_t at = -1;
      auto match = [&](std::int32_t key) {
        // The first key to match adds the record to kept_; later keys reuse its position, so a
        // record found by name and by directory is stored once and listed under both.
        if (at < 0) {
          at = static_cast<std::int32_t>(kept_.entries.size());
          kept_.Add(DecodeIndexEntry(record));
        }
        keys_[static_cast<std::size_t>(key)].matches.push_back(at);
      };
      if (nameLengths_[name.size()]) {
        if (const std::int32_t key = names_.Find(name, keyOf); key >= 0) match(key);
      }
      if (directoryLengths_[directory.size()]) {
        if (const std::int32_t key = directories_.Find(directory, keyOf); key >= 0) match(key);
      }
      for (const Selection& s : selections_) {
        if (s.test(name)) match(s.key);
      }
    }
  }
  // Even with BadIndex, the matches among the records that did arrive remain.
  return blocks.cutShort() ? ReadResult::BadIndex : ReadResult::Loaded;
}

}  // namespace archive
