// Loads any bytes as an archive into a Catalogue and lists every directory, checking what the
// program relies on: lookups find the lowest equal name, every listed name is found again, totals
// add up, and the sorted list keeps its order.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "archive/catalogue.h"
#include "archive/memory_source.h"
#include "fuzzing/fuzz_check.h"
#include "fuzzing/same_catalogue.h"
#include "platform/listbox.h"


extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  archive::MemorySource source(std::string(reinterpret_cast<const char*>(data), size));
  std::int32_t count = 0;
  if (archive::ReadArchiveHeader(source, count) != archive::ReadResult::Loaded) return 0;
  archive::Catalogue catalogue;
  std::int32_t directoriesSeen = 0;
  archive::ReadResult result = archive::ReadArchiveRecords(
      source, count, catalogue, [&](const archive::CatalogueEntry&) { ++directoriesSeen; });
  CHECK(result == archive::ReadResult::Loaded || result == archive::ReadResult::BadIndex);
  if (result == archive::ReadResult::Loaded) CHECK(static_cast<std::int64_t>(catalogue.entries.size()) == count);
  CHECK(static_cast<std::size_t>(directoriesSeen) == catalogue.groups.size());

  for (const archive::DirectoryGroup& group : catalogue.groups) {
    std::string_view directory = catalogue.entries[static_cast<std::size_t>(group.firstEntry)].Directory();
    CHECK(catalogue.Group(directory) == &group);
    platform::ListBoxModel list(true, true);
    std::int64_t total = 0;
    for (std::int32_t i : group.entries) {
      const archive::CatalogueEntry& e = catalogue.entries[static_cast<std::size_t>(i)];
      CHECK(archive::NamesEqual(e.Directory(), directory));
      total += e.dataLength;
      list.Add(std::string(e.FileName()));
      // Every name is found, at the lowest index that carries an equal name.
      std::int32_t found = catalogue.FindName(e.Name());
      CHECK(found >= 0 && found <= i &&
            archive::NamesEqual(catalogue.entries[static_cast<std::size_t>(found)].Name(), e.Name()));
      // The directory and file name put back together give the stored name, but for a name whose
      // only backslash is its first character.
      std::string key = e.Directory().empty() ? std::string(e.FileName())
                                              : std::string(e.Directory()) + "\\" + std::string(e.FileName());
      if (key.size() == e.Name().size()) CHECK(key == e.Name());
    }
    CHECK(total == group.totalBytes);
    CHECK(list.Count() == static_cast<int>(group.entries.size()));
    for (int k = 1; k < list.Count(); ++k) CHECK(platform::CompareFolded(*list.Text(k - 1), *list.Text(k)) <= 0);
    for (int k = 0; k < list.Count(); ++k) {
      int at = list.FindExact(k - 1, *list.Text(k));
      CHECK(at >= 0 && platform::CompareFolded(*list.Text(at), *list.Text(k)) == 0);
    }
  }

  // A reload that finds a few records renamed must give what a fresh load of the renamed file does.
  if (result != archive::ReadResult::Loaded || catalogue.entries.empty() || size < archive::kIndexStart) return 0;
  std::string renamed(reinterpret_cast<const char*>(data), size);
  const std::size_t victims = std::min<std::size_t>(3, catalogue.entries.size());
  for (std::size_t v = 0; v < victims; ++v) {
    std::size_t i = (data[v % size] * 131u + v * 7u) % catalogue.entries.size();
    std::size_t donor = (data[(v + 1) % size] * 17u + v) % catalogue.entries.size();
    // Another record's name, so directories and twins of names come and go.
    std::memcpy(&renamed[archive::NameFieldOffset(static_cast<std::int64_t>(i))],
                &renamed[archive::NameFieldOffset(static_cast<std::int64_t>(donor))], archive::kNameSize);
  }
  auto reread = [&](archive::Catalogue& c, bool reload) {
    archive::MemorySource again(renamed);
    std::int32_t n = 0;
    archive::ReadArchiveHeader(again, n);
    bool refreshed = false;
    auto ignore = [](const archive::CatalogueEntry&) {};
    return reload ? archive::ReloadArchiveRecords(again, n, c, ignore, refreshed)
                  : archive::ReadArchiveRecords(again, n, c, ignore);
  };
  archive::Catalogue fresh;
  CHECK(reread(catalogue, true) == reread(fresh, false));
  CheckSameCatalogue(catalogue, fresh);
  for (std::size_t i = 0; i < fresh.entries.size(); ++i) {
    const archive::IndexEntry rb = fresh.entries[i].Record();
    CHECK(std::memcmp(&rb, &renamed[archive::kIndexStart + i * archive::kRecordSize], sizeof(archive::IndexEntry)) ==
          0);
  }
  std::size_t liveGroups = 0;
  for (const archive::DirectoryGroup& g : catalogue.groups) liveGroups += g.firstEntry >= 0 ? 1 : 0;
  CHECK(liveGroups == fresh.groups.size());
  return 0;
}
