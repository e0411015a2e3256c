/*
 * Keeps an archive's index in memory and reads it from a byte source, either anew or by patching
 * the few records that differ. Each record is split into an entry whose name bytes lie in the name
 * store, then filed under its directory's group and entered in the name index. Both hash indexes
 * work with ids and fetch the text back through the entries, so an entry's name may change only
 * while neither index refers to it. Of several entries with one name, the lowest stands in the
 * index and the others wait in twins. The header must be read before the records, from the same
 * source.
 */
#include "archive/catalogue.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace archive {

// Blocks are not moved or resized once made, so a returned pointer stays good until Clear, even as
// blocks_ grows. The size must not exceed kBlockSize. With 5 bytes left and a name of 8, the 5
// stay unused and a new block is begun.
const char* NameStore::Keep(const char* bytes, std::size_t size) {
  if (blocks_.empty() || size > kBlockSize - used_) {
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(kBlockSize));
    used_ = 0;
  }
  char* at = blocks_.back().get() + used_;
  if (size > 0) std::memcpy(at, bytes, size);
  used_ += size;
  return at;
}

// Ends the life of every pointer Keep has handed out, so the entries that hold them must go too. A
// full used_ makes the next Keep start a block.
void NameStore::Clear() {
  blocks_.clear();
  blocks_.shrink_to_fit();
  used_ = kBlockSize;
}

namespace {

// Rebuilds the field exactly as it was read: when only the name was kept, SetName had found
// nothing but zeros after it. A name filling the whole field leaves nothing to zero and has no
// terminator.
void FillField(const CatalogueEntry& e, char* field) {
  const std::size_t stored = e.wholeField ? kNameSize : e.nameLength;
  std::memcpy(field, e.nameBytes, stored);
  std::memset(field + stored, 0, kNameSize - stored);
}

}  // namespace

void CatalogueEntry::CopyField(char (&field)[kNameSize]) const { FillField(*this, field); }

// The offset comes from the caller and the entry's own is ignored, so a record can be written for
// data that lie elsewhere than in the loaded archive.
void CatalogueEntry::Encode(unsigned char* out, std::int32_t dataOffsetThere) const {
  WriteLE32(out + kRecordOffsetAt, dataOffsetThere);
  WriteLE32(out + kRecordLengthAt, dataLength);
  FillField(*this, RecordNameField(out));
}

IndexEntry CatalogueEntry::Record() const {
  IndexEntry record;
  record.dataOffset = dataOffset;
  record.dataLength = dataLength;
  CopyField(record.name);
  return record;
}

// Compares the whole field, bytes after the terminating zero included, so a record that differs
// only there counts as changed. The two numbers come first because they spare rebuilding the
// field.
bool CatalogueEntry::Matches(const unsigned char* raw) const {
  if (RecordOffset(raw) != dataOffset || RecordLength(raw) != dataLength) return false;
  char field[kNameSize];
  CopyField(field);
  return std::memcmp(field, RecordNameField(raw), kNameSize) == 0;
}

// All parts are emptied together: the indexes hold ids into entries and groups, and the entries
// point into the name store.
void Catalogue::Clear() {
  entries.clear();
  entries.shrink_to_fit();
  groups.clear();
  names.Clear();
  directories.Clear();
  nameStore.Clear();
  twins.clear();
}

namespace {

// Splits a name field and keeps its bytes: only the name unless the field holds more after it.
void SetName(Catalogue& c, CatalogueEntry& entry, const char* field) {
  // No zero in the field means the name takes all kNameSize bytes; the tail comparison below then
  // covers no bytes and finds no tail.
  const char* zero = static_cast<const char*>(std::memchr(field, 0, kNameSize));
  const std::size_t length = zero ? static_cast<std::size_t>(zero - field) : kNameSize;
  static constexpr char kZeros[kNameSize] = {};
  const bool tail = std::memcmp(field + length, kZeros, kNameSize - length) != 0;
  entry.wholeField = tail;
  entry.nameBytes = c.nameStore.Keep(field, tail ? kNameSize : length);
  entry.nameLength = static_cast<std::uint8_t>(length);
  // Walks back to just after the last backslash: for "A\B.TXT" the length is 7 and the start 2.
  // Without a backslash it reaches 0 and the whole name is the file name.
  std::size_t start = length;
  while (start > 0 && field[start - 1] != '\\') --start;
  entry.fileNameStart = static_cast<std::uint8_t>(start);
}

// Splits a record and files it under its directory; the name index is the caller's.
std::int32_t Append(Catalogue& c, std::int32_t dataOffset, std::int32_t dataLength, const char* field) {
  const auto index = static_cast<std::int32_t>(c.entries.size());
  CatalogueEntry& entry = c.entries.emplace_back();
  entry.dataOffset = dataOffset;
  entry.dataLength = dataLength;
  SetName(c, entry, field);
  // The id the directory gets if it is new. Getting this very id back from Insert is how a new
  // directory is told from a known one, whose older id is lower.
  const auto nextGroup = static_cast<std::int32_t>(c.groups.size());
  std::int32_t group = c.directories.Insert(entry.Directory(), nextGroup, [&c](std::int32_t id) {
    return c.entries[static_cast<std::size_t>(c.groups[static_cast<std::size_t>(id)].firstEntry)].Directory();
  });
  if (group == nextGroup) c.groups.push_back(DirectoryGroup{index, {}, 0});
  DirectoryGroup& g = c.groups[static_cast<std::size_t>(group)];
  // The index is the highest so far, so the list stays in rising order, which the binary searches
  // in Replace depend on.
  g.entries.push_back(index);
  g.totalBytes += dataLength;
  entry.directoryGroup = group;
  return index;
}

// Enters entry index under its name; an entry after the one that stands for the name becomes its
// twin.
void EnterName(Catalogue& c, std::int32_t index, std::uint64_t hash) {
  // Entries are entered in rising order while loading, so the one already holding a name is the
  // lowest, as Replace also keeps it.
  std::int32_t holder =
      c.names.Insert(c.entries[static_cast<std::size_t>(index)].Name(), hash, index,
                     [&c](std::int32_t id) { return c.entries[static_cast<std::size_t>(id)].Name(); });
  if (holder != index) c.twins[holder].insert(index);
}

}  // namespace

void Catalogue::Add(const IndexEntry& record) {
  std::int32_t index = Append(*this, record.dataOffset, record.dataLength, record.name);
  EnterName(*this, index, FoldedHash(entries.back().Name()));
}

// Works in two passes: first every record is split and filed, then all names are indexed. While
// onNewDirectory runs, this batch's names can't be found by FindName yet, and the entry it is
// given may move when the next one is appended.
std::size_t Catalogue::AddAll(const unsigned char* records, std::size_t count,
                              const std::function<void(const CatalogueEntry&)>& onNewDirectory) {
  const std::size_t first = entries.size();
  std::size_t newDirectories = 0;
  std::vector<std::uint64_t> hashes(count);
  for (std::size_t r = 0; r < count; ++r) {
    const unsigned char* raw = records + r * kRecordSize;
    std::size_t groupsBefore = groups.size();
    Append(*this, RecordOffset(raw), RecordLength(raw), RecordNameField(raw));
    hashes[r] = FoldedHash(entries.back().Name());
    if (groups.size() != groupsBefore) {
      ++newDirectories;
      onNewDirectory(entries.back());
    }
  }
  names.Reserve(entries.size());
  // The index is far larger than the cache, so every insert would wait on memory: fetch a few
  // inserts ahead.
  constexpr std::size_t kAhead = 16;
  // With 16 ahead, round 0 fetches for record 16; the last 16 rounds have nothing further to
  // fetch.
  for (std::size_t r = 0; r < count; ++r) {
    if (r + kAhead < count) names.Prefetch(hashes[r + kAhead]);
    EnterName(*this, static_cast<std::int32_t>(first + r), hashes[r]);
  }
  return newDirectories;
}

// Takes entry i out of both indexes under its old name, overwrites it, and enters it again under
// the new one. i must be a valid index. The old name's bytes stay in the name store until it is
// cleared.
void Catalogue::Replace(std::int32_t i, const IndexEntry& record) {
  auto nameOf = [this](std::int32_t id) { return entries[static_cast<std::size_t>(id)].Name(); };
  auto directoryOf = [this](std::int32_t id) {
    return entries[static_cast<std::size_t>(groups[static_cast<std::size_t>(id)].firstEntry)].Directory();
  };
  CatalogueEntry& e = entries[static_cast<std::size_t>(i)];

  // Out of the name index: the next entry of an equal name, if any, now stands for it.
  std::int32_t holder = names.Find(e.Name(), nameOf);
  if (holder == i) {
    auto twin = twins.find(i);
    if (twin == twins.end()) {
      names.Erase(e.Name(), i, nameOf);
    } else {
      // The lowest twin takes over and inherits the rest: if 3 stood for the name with twins {7,
      // 9}, 7 now stands for it with {9}.
      std::set<std::int32_t> rest = std::move(twin->second);
      twins.erase(twin);
      const std::int32_t next = *rest.begin();
      rest.erase(rest.begin());
      names.ChangeId(e.Name(), i, next);
      if (!rest.empty()) twins.emplace(next, std::move(rest));
    }
  } else if (auto twin = twins.find(holder); twin != twins.end()) {
    // An emptied set is removed, since the branch above takes a present set to have at least one
    // member.
    twin->second.erase(i);
    if (twin->second.empty()) twins.erase(twin);
  }
  // Out of its directory.
  DirectoryGroup& old = groups[static_cast<std::size_t>(e.directoryGroup)];
  old.entries.erase(std::lower_bound(old.entries.begin(), old.entries.end(), i));
  old.totalBytes -= e.dataLength;
  // The directory is erased while firstEntry and the entry's old name still give its text; only
  // then is the group marked empty with -1. Its slot stays, so the ids of later groups don't
  // shift.
  if (old.entries.empty()) {
    directories.Erase(e.Directory(), e.directoryGroup, directoryOf);
    old.firstEntry = -1;
  } else if (old.firstEntry == i) {
    // Must happen before the name changes, or the group would take its directory's text from an
    // entry that has left it.
    old.firstEntry = old.entries.front();
  }

  // Only now may the old values go: the steps above needed the old name to search by and the old
  // length to subtract.
  e.dataOffset = record.dataOffset;
  e.dataLength = record.dataLength;
  SetName(*this, e, record.name);

  // Into its new directory, made if it is new.
  std::int32_t group = directories.Find(e.Directory(), directoryOf);
  // An emptied group is not taken up again: a lone file renamed within its directory gets a new
  // group id. groups can therefore hold more slots than there are directories.
  if (group < 0) {
    group = static_cast<std::int32_t>(groups.size());
    groups.push_back(DirectoryGroup{i, {i}, e.dataLength});
    directories.Insert(e.Directory(), group, directoryOf);
  } else {
    DirectoryGroup& g = groups[static_cast<std::size_t>(group)];
    g.entries.insert(std::lower_bound(g.entries.begin(), g.entries.end(), i), i);
    g.totalBytes += e.dataLength;
    g.firstEntry = std::min(g.firstEntry, i);
  }
  e.directoryGroup = group;

  // Into the name index, where the lowest entry of a name stands for it.
  holder = names.Find(e.Name(), nameOf);
  // The holder found here can't be i itself, which was taken out above.
  if (holder < 0) {
    names.Insert(e.Name(), i, nameOf);
  } else if (i < holder) {
    // Entry i takes the name over along with the holder's twins: for i 2 and holder 5 with twins
    // {8}, 2 ends up with {5, 8}.
    names.ChangeId(e.Name(), holder, i);
    std::set<std::int32_t> others;
    if (auto twin = twins.find(holder); twin != twins.end()) {
      others = std::move(twin->second);
      twins.erase(twin);
    }
    others.insert(holder);
    twins[i] = std::move(others);
  } else {
    twins[holder].insert(i);
  }
}

// The pointer is good only until groups next grows or is cleared. Null when no entry lies in the
// directory.
const DirectoryGroup* Catalogue::Group(std::string_view directory) const {
  std::int32_t g = directories.Find(directory, [this](std::int32_t id) {
    return entries[static_cast<std::size_t>(groups[static_cast<std::size_t>(id)].firstEntry)].Directory();
  });
  return g < 0 ? nullptr : &groups[static_cast<std::size_t>(g)];
}

// Gives the lowest entry of that name, or a negative number when there is none.
std::int32_t Catalogue::FindName(std::string_view storedName) const {
  return names.Find(storedName, [this](std::int32_t id) { return entries[static_cast<std::size_t>(id)].Name(); });
}

ReadResult ReadArchiveHeader(ByteSource& in, std::int32_t& count) {
  unsigned char header[kIndexStart];
  // Set before the first check, so each early return leaves it at 0. The count read below may
  // still be negative, which ReadArchiveRecords turns down.
  count = 0;
  if (in.Read(header, 4) < 4 ||
      !NamesEqual(std::string_view(reinterpret_cast<char*>(header), 4), std::string_view(kMagic, 4))) {
    return ReadResult::InvalidMagic;
  }
  if (in.Read(header + 4, 8) < 8) return ReadResult::ShortHeader;
  // A file that ends within the count is an archive with no entries; one that cannot be read
  // there is not known to be one.
  if (in.Read(header + kHeaderCountAt, 4) == 4) {
    count = ReadLE32(header + kHeaderCountAt);
  } else if (in.Failed()) {
    return ReadResult::ShortHeader;
  }
  return ReadResult::Loaded;
}

namespace {

// Reads records done up to wanted into catalogue, a chunk at a time; BadIndex when the bytes end
// (or fail) before the last one.
ReadResult AddRecords(ByteSource& in, std::int64_t done, std::int64_t wanted, std::vector<unsigned char>& chunk,
                      Catalogue& catalogue, const std::function<void(const CatalogueEntry&)>& onNewDirectory) {
  // The chunk must hold at least one record, or the loop would ask for nothing and never advance.
  const auto chunkRecords = static_cast<std::int64_t>(chunk.size() / kRecordSize);
  while (done < wanted) {
    auto n = static_cast<std::size_t>(std::min(chunkRecords, wanted - done));
    // Only whole records count; a part of one at the end is dropped. A short read is taken as the
    // end of the index, with no second try.
    std::size_t whole = in.Read(chunk.data(), n * kRecordSize) / kRecordSize;
    catalogue.AddAll(chunk.data(), whole, onNewDirectory);
    done += static_cast<std::int64_t>(whole);
    if (whole < n) return ReadResult::BadIndex;
  }
  return ReadResult::Loaded;
}

}  // namespace

ReadResult ReadArchiveRecords(ByteSource& in, std::int32_t count, Catalogue& catalogue,
                              const std::function<void(const CatalogueEntry&)>& onNewDirectory) {
  catalogue.Clear();
  if (count < 0) return ReadResult::BadIndex;
  // The count comes from the file: what is allocated is bounded by the records the file can hold.
  std::int64_t wanted = count;
  std::int64_t remaining = in.Remaining();
  // A source that cannot tell its length gets no more reserved than one chunk: the table then grows
  // with the records that really arrive.
  constexpr std::int64_t kChunkRecords = 4096;
  // For a count of 1,000,000 in a file with room for 300 records, 300 are reserved.
  std::int64_t present = std::min<std::int64_t>(
      wanted, remaining < 0 ? kChunkRecords : remaining / static_cast<std::int64_t>(kRecordSize));
  catalogue.entries.reserve(static_cast<std::size_t>(present));
  catalogue.names.Reserve(static_cast<std::size_t>(present));

  // One record more than the file has room for, so in a small file a count that is too high shows
  // in the first read: 301 asked for, 300 received. At least 1, as AddRecords needs.
  const auto chunkRecords = static_cast<std::size_t>(std::clamp<std::int64_t>(present + 1, 1, kChunkRecords));
  std::vector<unsigned char> chunk(chunkRecords * kRecordSize);
  return AddRecords(in, 0, wanted, chunk, catalogue, onNewDirectory);
}

ReadResult ReloadArchiveRecords(ByteSource& in, std::int32_t count, Catalogue& catalogue,
                                const std::function<void(const CatalogueEntry&)>& onNewDirectory, bool& refreshed) {
  refreshed = false;
  if (count <= 0 || catalogue.entries.size() != static_cast<std::size_t>(count)) {
    return ReadArchiveRecords(in, count, catalogue, onNewDirectory);
  }
  // A rename changes one record; more than a handful changed is a different archive, built anew.
  constexpr std::size_t kMostReplaced = 64;
  constexpr std::size_t kChunkRecords = 4096;
  // Index and new record of each entry that differs, in rising order of index.
  std::vector<std::pair<std::int32_t, IndexEntry>> changed;
  std::vector<unsigned char> chunk(std::min<std::size_t>(kChunkRecords, static_cast<std::size_t>(count)) *
                                   kRecordSize);
  std::size_t done = 0;
  const auto total = static_cast<std::size_t>(count);
  while (done < total) {
    std::size_t n = std::min(chunk.size() / kRecordSize, total - done);
    std::size_t whole = in.Read(chunk.data(), n * kRecordSize) / kRecordSize;
    // Comparing stops at the 65th difference. The rest of this chunk then goes unlisted, which
    // does no harm: a rebuild takes this chunk from its raw bytes and uses the list only for
    // earlier chunks.
    for (std::size_t r = 0; r < whole && changed.size() <= kMostReplaced; ++r) {
      const unsigned char* raw = chunk.data() + r * kRecordSize;
      if (!catalogue.entries[done + r].Matches(raw)) {
        changed.emplace_back(static_cast<std::int32_t>(done + r), DecodeIndexEntry(raw));
      }
    }
    // 64 differences are still patched in place; the 65th, or an index that ends early, leads to a
    // rebuild.
    if (whole < n || changed.size() > kMostReplaced) {
      // Built anew after all: the records read so far, as they are in the file, then the rest.
      Catalogue fresh;
      fresh.entries.reserve(total);
      fresh.names.Reserve(total);
      std::vector<unsigned char> replay(kChunkRecords * kRecordSize);
      std::size_t next = 0;
      for (std::size_t from = 0; from < done; from += kChunkRecords) {
        std::size_t m = std::min(kChunkRecords, done - from);
        for (std::size_t k = 0; k < m; ++k) {
          IndexEntry record;
          // The list and this loop both rise, so one cursor is enough: a changed record comes from
          // the list, an unchanged one from the old entry.
          if (next < changed.size() && static_cast<std::size_t>(changed[next].first) == from + k) {
            record = changed[next++].second;
          } else {
            record = catalogue.entries[from + k].Record();
          }
          EncodeIndexEntry(replay.data() + k * kRecordSize, record);
        }
        fresh.AddAll(replay.data(), m, onNewDirectory);
      }
      fresh.AddAll(chunk.data(), whole, onNewDirectory);
      done += whole;
      ReadResult result = whole < n
                              ? ReadResult::BadIndex
                              : AddRecords(in, static_cast<std::int64_t>(done), count, chunk, fresh, onNewDirectory);
      // The old catalogue had to last until here, as the replay reads its entries. The name
      // pointers survive the swap because the blocks themselves don't move.
      std::swap(catalogue, fresh);
      return result;
    }
    done += whole;
  }
  // Applied only once the whole index has been read, so a read that breaks off never leaves the
  // old catalogue partly patched.
  for (const auto& [i, record] : changed) catalogue.Replace(i, record);
  refreshed = true;
  return ReadResult::Loaded;
}

std::string_view WantedDirectory(std::string_view label) { return IsRootLabel(label) ? std::string_view() : label; }

// Joins label and file name as they are stored: "A" and "B.TXT" give "A\B.TXT", while a root label
// adds nothing. A key longer than kNameSize can't match a stored name and gives -1.
std::int32_t Catalogue::Find(std::string_view label, std::string_view fileName) const {
  // The key is put together on the stack: the status line looks up every selected file this way.
  char key[kNameSize];
  std::size_t length = 0;
  auto append = [&](std::string_view part) {
    if (length + part.size() > kNameSize) return false;
    std::memcpy(key + length, part.data(), part.size());
    length += part.size();
    return true;
  };
  if (!IsRootLabel(label) && !(append(label) && append("\\"))) return -1;
  if (!append(fileName)) return -1;
  return FindName(std::string_view(key, length));
}

// A directory that isn't there reads as "0 files, 0 bytes". Entries sharing one name are each
// counted.
std::string Catalogue::Describe(std::string_view label) const {
  const DirectoryGroup* g = Group(WantedDirectory(label));
  std::int64_t count = g ? static_cast<std::int64_t>(g->entries.size()) : 0;
  std::int64_t total = g ? g->totalBytes : 0;
  char text[256];
  if (count == 1) {
    std::snprintf(text, sizeof text, "1 file, %" PRId64 " bytes", total);
  } else {
    std::snprintf(text, sizeof text, "%" PRId64 " files, %" PRId64 " bytes", count, total);
  }
  return text;
}

}  // namespace archive
