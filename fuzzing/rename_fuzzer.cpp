// Any bytes as an archive, one record's name field patched in place with a name drawn from the
// input: the file changes in exactly those 128 bytes or not at all, and a reload of the patched
// file into the Catalogue that held the old one gives what a fresh load gives.
#include <cstdint>
#include <cstring>
#include <string>

#include "archive/archive_file.h"
#include "fuzzing/same_catalogue.h"
#include "fuzzing/scratch_archive.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t kSpec = 2 + archive::kNameSize;
  if (size < kSpec) return 0;
  const std::string path = ScratchArchive();
  const std::string original(reinterpret_cast<const char*>(data) + kSpec, size - kSpec);
  archive::Catalogue catalogue;
  files::FileState state;
  if (!LoadScratchArchive(original, catalogue, state)) return 0;
  // -1 (no entry) now and then, as when the name is no longer found.
  const std::size_t choices = catalogue.entries.size() + 1;
  const std::int32_t index = static_cast<std::int32_t>((data[0] | (data[1] << 8)) % choices) - 1;
  char field[archive::kNameSize];
  std::memcpy(field, data + 2, archive::kNameSize);

  archive::PatchResult result = archive::PatchStoredName(path, index, field);
  const std::string now = ReadBytes(path);
  if (result != archive::PatchResult::Patched) {
    CHECK(result == archive::PatchResult::NotFound);
    CHECK(index == -1);
    CHECK(now == original);
    return 0;
  }
  std::string expected = original;
  expected.replace(static_cast<std::size_t>(archive::NameFieldOffset(index)), archive::kNameSize, field,
                   archive::kNameSize);
  CHECK(now == expected);

  archive::Catalogue fresh;
  files::FileState freshState;
  bool refreshed = false;
  CHECK(archive::LoadCatalogue(
            path, catalogue, state, [](const archive::CatalogueEntry&) {}, refreshed) == archive::LoadResult::Loaded);
  CHECK(archive::LoadCatalogue(
            path, fresh, freshState, [](const archive::CatalogueEntry&) {}, refreshed) ==
        archive::LoadResult::Loaded);
  CheckSameCatalogue(catalogue, fresh);
  return 0;
}
