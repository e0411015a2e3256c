// Any bytes as an archive, and a plan drawn from the input's first bytes (entries kept or dropped,
// a few files added): a rewrite that succeeds gives an archive that loads, is packed, and holds
// exactly the planned names and bytes in the planned order; one that fails leaves the file as it
// was and no temporary file behind.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/archive_file.h"
#include "archive/rewrite.h"
#include "fuzzing/scratch_archive.h"

namespace {

constexpr std::size_t kPlanBytes = 8;

struct Wanted {
  std::string name;  // all 128 bytes of the field
  std::string data;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < kPlanBytes) return 0;
  const std::string folder = ScratchFolder();
  const std::string path = ScratchArchive();
  const std::string original(reinterpret_cast<const char*>(data) + kPlanBytes, size - kPlanBytes);
  archive::Catalogue catalogue;
  files::FileState state;
  if (!LoadScratchArchive(original, catalogue, state)) return 0;

  // The plan: bit k of a repeating mask drops entry k; then up to three added entries, their data
  // taken from the input itself.
  std::uint64_t mask = 0;
  std::memcpy(&mask, data, sizeof mask);
  std::vector<bool> dropped(catalogue.entries.size());
  for (std::size_t i = 0; i < dropped.size(); ++i) dropped[i] = (mask >> (i % 61)) & 1;
  archive::RewritePlan plan;
  plan.kept = archive::KeptEntries(catalogue, dropped);
  const std::size_t added = data[7] % 4;
  for (std::size_t k = 0; k < added; ++k) {
    std::size_t length = std::min<std::size_t>(original.size(), data[k] * 3u);
    plan.added.push_back({"added\\" + std::to_string(k), original.data(), static_cast<std::int32_t>(length)});
  }

  std::vector<Wanted> wanted;
  for (std::int32_t i : plan.kept) {
    const archive::CatalogueEntry& e = catalogue.entries[static_cast<std::size_t>(i)];
    std::string bytes;
    if (e.dataLength > 0 && e.dataOffset >= 0 &&
        std::int64_t{e.dataOffset} + e.dataLength <= std::int64_t(original.size())) {
      bytes = original.substr(static_cast<std::size_t>(e.dataOffset), static_cast<std::size_t>(e.dataLength));
    }
    wanted.push_back({std::string(e.Record().name, archive::kNameSize), bytes});
  }
  for (const archive::AddedEntry& a : plan.added) {
    char field[archive::kNameSize];
    CHECK(archive::MakeStoredName(a.storedName, field));
    wanted.push_back(
        {std::string(field, archive::kNameSize), std::string(a.data, static_cast<std::size_t>(a.length))});
  }

  archive::RewriteResult result;
  {
    archive::ArchiveRewrite rewrite(path);
    CHECK(rewrite.TemporaryCreated());
    files::FileLock lock;
    CHECK(archive::BeginArchiveWrite(path, state, lock) == archive::WriteAccess::Ready);
    result = rewrite.Write(catalogue, state, plan, &lock);
  }
  // Nothing but the archive is left in the folder, whatever happened.
  std::size_t files = 0;
  for (const auto& e : std::filesystem::directory_iterator(folder)) files += e.path() == path ? 0 : 1;
  CHECK(files == 0);

  const std::string now = ReadBytes(path);
  if (result.kind != archive::RewriteResult::Kind::Replaced) {
    CHECK(result.kind == archive::RewriteResult::Kind::Unreadable ||
          result.kind == archive::RewriteResult::Kind::TooLarge);
    CHECK(now == original);
    return 0;
  }
  // Packed: the header, the index, then every entry's data back to back in index order.
  const std::size_t count = wanted.size();
  CHECK(now.size() >= archive::kIndexStart + archive::kRecordSize * count);
  CHECK(std::memcmp(now.data(), "GOB ", 4) == 0);
  CHECK(archive::ReadLE32(reinterpret_cast<const unsigned char*>(now.data()) + 4) == archive::kVersion);
  CHECK(archive::ReadLE32(reinterpret_cast<const unsigned char*>(now.data()) + 8) == archive::kIndexOffset);
  CHECK(archive::ReadLE32(reinterpret_cast<const unsigned char*>(now.data()) + 12) ==
        static_cast<std::int32_t>(count));
  std::size_t at = archive::kIndexStart + archive::kRecordSize * count;
  for (std::size_t k = 0; k < count; ++k) {
    archive::IndexEntry record = archive::DecodeIndexEntry(reinterpret_cast<const unsigned char*>(now.data()) +
                                                           archive::kIndexStart + archive::kRecordSize * k);
    CHECK(record.dataOffset == static_cast<std::int32_t>(at));
    CHECK(record.dataLength == static_cast<std::int32_t>(wanted[k].data.size()));
    CHECK(std::string(record.name, archive::kNameSize) == wanted[k].name);
    CHECK(now.compare(at, wanted[k].data.size(), wanted[k].data) == 0);
    at += wanted[k].data.size();
  }
  CHECK(at == now.size());
  archive::Catalogue reloaded;
  bool refreshed = false;
  CHECK(archive::LoadCatalogue(
            path, reloaded, state, [](const archive::CatalogueEntry&) {}, refreshed) == archive::LoadResult::Loaded);
  CHECK(reloaded.entries.size() == count);
  return 0;
}
