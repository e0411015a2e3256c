#include "archive/catalogue.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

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

namespace {
// Splits a record and files it under its directory; the name index is the caller's.
std::int32_t Append(Catalogue& c, const IndexEntry& record) {
  CatalogueEntry entry;
  static_cast<IndexEntry&>(entry) = record;
  SplitStoredName(entry);
  const auto index = static_cast<std::int32_t>(c.entries.size());
  c.entries.push_back(entry);
  const auto nextGroup = static_cast<std::int32_t>(c.groups.size());
  std::int32_t group = c.directories.Insert(c.entries.back().Directory(), nextGroup, [&c](std::int32_t id) {
    return c.entries[static_cast<std::size_t>(c.groups[static_cast<std::size_t>(id)].firstEntry)].Directory();
  });
  if (group == nextGroup) c.groups.push_back(DirectoryGroup{index, {}, 0});
  DirectoryGroup& g = c.groups[static_cast<std::size_t>(group)];
  g.entries.push_back(index);
  g.totalBytes += record.dataLength;
  c.entries.back().directoryGroup = group;
  return index;
}
}  // namespace

void Catalogue::Add(const IndexEntry& record) {
  std::int32_t index = Append(*this, record);
  names.Insert(entries.back().Name(), index,
               [this](std::int32_t id) { return entries[static_cast<std::size_t>(id)].Name(); });
}

std::size_t Catalogue::AddAll(const unsigned char* records, std::size_t count,
                              const std::function<void(const CatalogueEntry&)>& onNewDirectory) {
  const std::size_t first = entries.size();
  std::size_t newDirectories = 0;
  std::vector<std::uint64_t> hashes(count);
  for (std::size_t r = 0; r < count; ++r) {
    std::size_t groupsBefore = groups.size();
    Append(*this, DecodeIndexEntry(records + r * kRecordSize));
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
  auto keyOf = [this](std::int32_t id) { return entries[static_cast<std::size_t>(id)].Name(); };
  for (std::size_t r = 0; r < count; ++r) {
    if (r + kAhead < count) names.Prefetch(hashes[r + kAhead]);
    const auto index = static_cast<std::int32_t>(first + r);
    names.Insert(entries[first + r].Name(), hashes[r], index, keyOf);
  }
  return newDirectories;
}

void Catalogue::Replace(std::int32_t i, const IndexEntry& record) {
  auto nameOf = [this](std::int32_t id) { return entries[static_cast<std::size_t>(id)].Name(); };
  auto directoryOf = [this](std::int32_t id) {
    return entries[static_cast<std::size_t>(groups[static_cast<std::size_t>(id)].firstEntry)].Directory();
  };
  CatalogueEntry& e = entries[static_cast<std::size_t>(i)];

  // Out of the name index: the next entry of an equal name, if any, now stands for it.
  if (names.Find(e.Name(), nameOf) == i) {
    std::int32_t next = -1;
    for (std::size_t k = static_cast<std::size_t>(i) + 1; k < entries.size() && next < 0; ++k) {
      if (NamesEqual(entries[k].Name(), e.Name())) next = static_cast<std::int32_t>(k);
    }
    if (next >= 0) {
      names.ChangeId(e.Name(), i, next);
    } else {
      names.Erase(e.Name(), i, nameOf);
    }
  }
  // Out of its directory.
  DirectoryGroup& old = groups[static_cast<std::size_t>(e.directoryGroup)];
  old.entries.erase(std::lower_bound(old.entries.begin(), old.entries.end(), i));
  old.totalBytes -= e.dataLength;
  if (old.entries.empty()) {
    directories.Erase(e.Directory(), e.directoryGroup, directoryOf);
    old.firstEntry = -1;
  } else if (old.firstEntry == i) {
    old.firstEntry = old.entries.front();
  }

  static_cast<IndexEntry&>(e) = record;
  SplitStoredName(e);

  // Into its new directory, made if it is new.
  std::int32_t group = directories.Find(e.Directory(), directoryOf);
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
  std::int32_t holder = names.Find(e.Name(), nameOf);
  if (holder < 0) {
    names.Insert(e.Name(), i, nameOf);
  } else if (i < holder) {
    names.ChangeId(e.Name(), holder, i);
  }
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
  // A file that ends within the count is an archive with no entries; one that cannot be read
  // there is not known to be one.
  if (in.Read(header + 12, 4) == 4) {
    count = ReadLE32(header + 12);
  } else if (in.Failed()) {
    return ReadResult::ShortHeader;
  }
  return ReadResult::Loaded;
}

namespace {

// Reads records done up to wanted into catalogue, a chunk at a time; BadIndex when the bytes end
// (or fail) before the last one.
ReadResult AddRecords(ByteSource& in, std::int64_t done, std::int64_t wanted,
                      std::vector<unsigned char>& chunk, Catalogue& catalogue,
                      const std::function<void(const CatalogueEntry&)>& onNewDirectory) {
  const auto chunkRecords = static_cast<std::int64_t>(chunk.size() / kRecordSize);
  while (done < wanted) {
    auto n = static_cast<std::size_t>(std::min(chunkRecords, wanted - done));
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
  std::int64_t present = std::min<std::int64_t>(
      wanted, remaining < 0 ? kChunkRecords : remaining / static_cast<std::int64_t>(kRecordSize));
  catalogue.entries.reserve(static_cast<std::size_t>(present));
  catalogue.names.Reserve(static_cast<std::size_t>(present));

  const auto chunkRecords =
      static_cast<std::size_t>(std::clamp<std::int64_t>(present + 1, 1, kChunkRecords));
  std::vector<unsigned char> chunk(chunkRecords * kRecordSize);
  return AddRecords(in, 0, wanted, chunk, catalogue, onNewDirectory);
}

ReadResult ReloadArchiveRecords(ByteSource& in, std::int32_t count, Catalogue& catalogue,
                                const std::function<void(const CatalogueEntry&)>& onNewDirectory,
                                bool& refreshed) {
  refreshed = false;
  if (count <= 0 || catalogue.entries.size() != static_cast<std::size_t>(count)) {
    return ReadArchiveRecords(in, count, catalogue, onNewDirectory);
  }
  // A rename changes one record; more than a handful changed is a different archive, built anew.
  constexpr std::size_t kMostReplaced = 64;
  constexpr std::size_t kChunkRecords = 4096;
  std::vector<std::pair<std::int32_t, IndexEntry>> changed;
  std::vector<unsigned char> chunk(std::min<std::size_t>(kChunkRecords, static_cast<std::size_t>(count)) *
                                   kRecordSize);
  std::size_t done = 0;
  const auto total = static_cast<std::size_t>(count);
  while (done < total) {
    std::size_t n = std::min(chunk.size() / kRecordSize, total - done);
    std::size_t whole = in.Read(chunk.data(), n * kRecordSize) / kRecordSize;
    for (std::size_t r = 0; r < whole && changed.size() <= kMostReplaced; ++r) {
      IndexEntry record = DecodeIndexEntry(chunk.data() + r * kRecordSize);
      const IndexEntry& held = catalogue.entries[done + r];
      if (std::memcmp(&record, &held, sizeof record) != 0) {
        changed.emplace_back(static_cast<std::int32_t>(done + r), record);
      }
    }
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
          const IndexEntry* record = &catalogue.entries[from + k];
          if (next < changed.size() && static_cast<std::size_t>(changed[next].first) == from + k) {
            record = &changed[next++].second;
          }
          EncodeIndexEntry(replay.data() + k * kRecordSize, *record);
        }
        fresh.AddAll(replay.data(), m, onNewDirectory);
      }
      fresh.AddAll(chunk.data(), whole, onNewDirectory);
      done += whole;
      ReadResult result = whole < n ? ReadResult::BadIndex
                                    : AddRecords(in, static_cast<std::int64_t>(done), count, chunk,
                                                 fresh, onNewDirectory);
      std::swap(catalogue, fresh);
      return result;
    }
    done += whole;
  }
  for (const auto& [i, record] : changed) catalogue.Replace(i, record);
  refreshed = true;
  return ReadResult::Loaded;
}

std::string_view WantedDirectory(std::string_view label) {
  return IsRootLabel(label) ? std::string_view() : label;
}

std::int32_t Catalogue::Find(std::string_view label, std::string_view fileName) const {
  std::string key;
  if (IsRootLabel(label)) {
    key = fileName;
  } else {
    key.reserve(label.size() + 1 + fileName.size());
    key.append(label).append(1, '\\').append(fileName);
  }
  if (key.size() > kNameSize) return -1;
  return FindName(key);
}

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
