// Loads any bytes as an archive into a Catalogue and lists every directory, checking what the
// program relies on: lookups find the lowest equal name, every listed name is found again, totals
// add up, and the sorted list keeps its order.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "archive/catalogue.h"
#include "fuzzing/memory_source.h"
#include "platform/listbox.h"

#define CHECK(condition) \
  do {                   \
    if (!(condition)) __builtin_trap(); \
  } while (0)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  MemorySource source(data, size);
  std::int32_t count = 0;
  if (ReadArchiveHeader(source, count) != ReadResult::Loaded) return 0;
  Catalogue catalogue;
  std::int32_t directoriesSeen = 0;
  ReadResult result = ReadArchiveRecords(source, count, catalogue,
                                         [&](const CatalogueEntry&) { ++directoriesSeen; });
  CHECK(result == ReadResult::Loaded || result == ReadResult::BadIndex);
  if (result == ReadResult::Loaded) CHECK(static_cast<std::int64_t>(catalogue.entries.size()) == count);
  CHECK(static_cast<std::size_t>(directoriesSeen) == catalogue.groups.size());

  for (const DirectoryGroup& group : catalogue.groups) {
    std::string_view directory = catalogue.entries[static_cast<std::size_t>(group.firstEntry)].Directory();
    CHECK(catalogue.Group(directory) == &group);
    platform::ListBoxModel list(true, true);
    std::int64_t total = 0;
    for (std::int32_t i : group.entries) {
      const CatalogueEntry& e = catalogue.entries[static_cast<std::size_t>(i)];
      CHECK(NamesEqual(e.Directory(), directory));
      total += e.dataLength;
      list.Add(std::string(e.FileName()));
      // Every name is found, at the lowest index that carries an equal name.
      std::int32_t found = catalogue.FindName(e.Name());
      CHECK(found >= 0 && found <= i && NamesEqual(catalogue.entries[static_cast<std::size_t>(found)].Name(), e.Name()));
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
  return 0;
}
