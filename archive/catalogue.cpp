#include "archive/catalogue.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

Catalogue TheCatalogue;
std::vector<CatalogueEntry>& EntryTable = TheCatalogue.entries;
std::int32_t EntryCount = 0;
int ArchiveOpen = 0;
std::string CurrentArchivePath;

void FoldedIndex::Clear() {
  slots_.clear();
  used_ = 0;
}

void FoldedIndex::Reserve(std::size_t count) {
  std::size_t size = 16;
  while (size < count * 2) size *= 2;
  if (size > slots_.size()) {
    slots_.assign(size, -1);
    used_ = 0;
  }
}

void FoldedIndex::Grow(const std::function<std::string_view(std::int32_t)>& keyOf) {
  std::vector<std::int32_t> old = std::move(slots_);
  slots_.assign(std::max<std::size_t>(16, old.size() * 2), -1);
  const std::size_t mask = slots_.size() - 1;
  for (std::int32_t id : old) {
    if (id < 0) continue;
    std::size_t at = FoldedHash(keyOf(id)) & mask;
    while (slots_[at] >= 0) at = (at + 1) & mask;
    slots_[at] = id;
  }
}

std::int32_t FoldedIndex::Insert(std::string_view key, std::int32_t id,
                                 const std::function<std::string_view(std::int32_t)>& keyOf) {
  if (slots_.empty() || (used_ + 1) * 2 > slots_.size()) Grow(keyOf);
  const std::size_t mask = slots_.size() - 1;
  std::size_t at = FoldedHash(key) & mask;
  while (slots_[at] >= 0) {
    if (NamesEqual(keyOf(slots_[at]), key)) return slots_[at];
    at = (at + 1) & mask;
  }
  slots_[at] = id;
  ++used_;
  return id;
}

std::int32_t FoldedIndex::Find(std::string_view key,
                               const std::function<std::string_view(std::int32_t)>& keyOf) const {
  if (slots_.empty()) return -1;
  const std::size_t mask = slots_.size() - 1;
  std::size_t at = FoldedHash(key) & mask;
  while (slots_[at] >= 0) {
    if (NamesEqual(keyOf(slots_[at]), key)) return slots_[at];
    at = (at + 1) & mask;
  }
  return -1;
}

void Catalogue::Clear() {
  entries.clear();
  entries.shrink_to_fit();
  groups.clear();
  names.Clear();
  directories.Clear();
}

void SplitStoredName(CatalogueEntry& entry) {
  std::string_view name = StoredName(entry.name);
  std::size_t slash = name.rfind('\\');
  entry.fileNameStart = static_cast<std::uint8_t>(slash == std::string_view::npos ? 0 : slash + 1);
  entry.nameLength = static_cast<std::uint8_t>(name.size());
}

void Catalogue::Add(const IndexEntry& record) {
  CatalogueEntry entry;
  static_cast<IndexEntry&>(entry) = record;
  SplitStoredName(entry);
  const auto index = static_cast<std::int32_t>(entries.size());
  entries.push_back(entry);
  const CatalogueEntry& e = entries.back();

  names.Insert(e.Name(), index, [this](std::int32_t id) { return entries[static_cast<std::size_t>(id)].Name(); });

  const auto nextGroup = static_cast<std::int32_t>(groups.size());
  std::int32_t group = directories.Insert(e.Directory(), nextGroup, [this](std::int32_t id) {
    return entries[static_cast<std::size_t>(groups[static_cast<std::size_t>(id)].firstEntry)].Directory();
  });
  if (group == nextGroup) groups.push_back(DirectoryGroup{index, {}, 0});
  DirectoryGroup& g = groups[static_cast<std::size_t>(group)];
  g.entries.push_back(index);
  g.totalBytes += e.dataLength;
  entries.back().directoryGroup = group;
}

const DirectoryGroup* Catalogue::Group(std::string_view directory) const {
  std::int32_t g = directories.Find(directory, [this](std::int32_t id) {
    return entries[static_cast<std::size_t>(groups[static_cast<std::size_t>(id)].firstEntry)].Directory();
  });
  return g < 0 ? nullptr : &groups[static_cast<std::size_t>(g)];
}

std::int32_t Catalogue::FindName(std::string_view storedName) const {
  return names.Find(storedName,
                    [this](std::int32_t id) { return entries[static_cast<std::size_t>(id)].Name(); });
}

ReadResult ReadArchiveHeader(ByteSource& in, std::int32_t& count) {
  unsigned char header[kIndexStart];
  count = 0;
  if (in.Read(header, 4) < 4 || !NamesEqual(std::string_view(reinterpret_cast<char*>(header), 4),
                                           std::string_view(kMagic, 4))) {
    return ReadResult::InvalidMagic;
  }
  if (in.Read(header + 4, 8) < 8) return ReadResult::ShortHeader;
  // A file that ends within the count is an archive with no entries.
  if (in.Read(header + 12, 4) == 4) count = ReadLE32(header + 12);
  return ReadResult::Loaded;
}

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
  std::int64_t present = std::min<std::int64_t>(
      wanted, remaining < 0 ? kChunkRecords : remaining / static_cast<std::int64_t>(kRecordSize));
  catalogue.entries.reserve(static_cast<std::size_t>(present));
  catalogue.names.Reserve(static_cast<std::size_t>(present));

  const auto chunkRecords =
      static_cast<std::size_t>(std::clamp<std::int64_t>(present + 1, 1, kChunkRecords));
  std::vector<unsigned char> chunk(chunkRecords * kRecordSize);
  std::int64_t done = 0;
  while (done < wanted) {
    auto n = static_cast<std::size_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(chunkRecords), wanted - done));
    std::size_t got = in.Read(chunk.data(), n * kRecordSize);
    std::size_t whole = got / kRecordSize;
    for (std::size_t r = 0; r < whole; ++r) {
      std::size_t groupsBefore = catalogue.groups.size();
      catalogue.Add(DecodeIndexEntry(chunk.data() + r * kRecordSize));
      if (catalogue.groups.size() != groupsBefore) onNewDirectory(catalogue.entries.back());
    }
    done += static_cast<std::int64_t>(whole);
    if (whole < n) return ReadResult::BadIndex;
  }
  return ReadResult::Loaded;
}

std::string_view WantedDirectory(std::string_view label) {
  return NamesEqual(label, kRootLabel) ? std::string_view() : label;
}

std::int32_t FindEntry(std::string_view label, std::string_view fileName) {
  std::string key;
  if (IsRootLabel(label)) {
    key = fileName;
  } else {
    key.reserve(label.size() + 1 + fileName.size());
    key.append(label).append(1, '\\').append(fileName);
  }
  if (key.size() > kNameSize) return -1;
  return TheCatalogue.FindName(key);
}

std::string DescribeDirectory(std::string_view label) {
  const DirectoryGroup* g = TheCatalogue.Group(WantedDirectory(label));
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

void DescribeDirectory(std::string_view label, char text[256]) {
  std::string s = DescribeDirectory(label);
  std::snprintf(text, 256, "%s", s.c_str());
}
