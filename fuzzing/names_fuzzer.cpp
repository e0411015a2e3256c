// Splits and composes stored names: a split name joins back to itself, a name made for the archive
// fits its field with a zero after it, lookups agree with NamesEqual, and a name the check of new
// names lets through is one that extraction writes, component by component as the disk names them.
#include <cstdint>
#include <cstring>
#include <string>

#include "archive/catalogue.h"
#include "archive/display_text.h"
#include "archive/names.h"
#include "fuzzing/fuzz_check.h"


extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The input is a stored name field (first 128 bytes) and, after it, a text to make a name from.
  archive::IndexEntry record{};
  std::memcpy(record.name, data, std::min<std::size_t>(size, archive::kNameSize));
  archive::Catalogue single;
  single.Add(record);
  const archive::CatalogueEntry& entry = single.entries[0];
  CHECK(std::memcmp(entry.Record().name, record.name, archive::kNameSize) == 0);
  std::string_view name = entry.Name();
  CHECK(name.size() <= archive::kNameSize);
  CHECK(entry.Directory().size() + (entry.fileNameStart ? 1 : 0) + entry.FileName().size() == name.size());
  CHECK(entry.FileName().find('\\') == std::string_view::npos);
  if (entry.fileNameStart) CHECK(name[entry.fileNameStart - 1u] == '\\');

  std::string text(reinterpret_cast<const char*>(data) + std::min<std::size_t>(size, archive::kNameSize),
                   size > archive::kNameSize ? size - archive::kNameSize : 0);
  char field[archive::kNameSize];
  bool made = archive::MakeStoredName(text, field);
  CHECK(made == (text.size() <= archive::kMaxNewNameLength && text.find('\0') == std::string::npos));
  if (made) {
    CHECK(archive::StoredName(field) == text);
    for (std::size_t i = text.size(); i < archive::kNameSize; ++i) CHECK(field[i] == '\0');
  }

  archive::Catalogue catalogue;
  catalogue.Add(record);
  if (made) {
    std::int32_t found = catalogue.FindName(text);
    CHECK((found == 0) == archive::NamesEqual(text, name));
  }
  CHECK(archive::FoldedHash(name) == archive::FoldedHash(std::string(name)));

  if (!archive::StoredNameLeavesFolder(name)) {
    for (std::size_t from = 0;;) {
      const std::size_t slash = name.find('\\', from);
      const std::string_view component = name.substr(from, slash == std::string_view::npos ? slash : slash - from);
      CHECK(!archive::IsUnsafeFileName(archive::DisplayText(component)));
      if (slash == std::string_view::npos) break;
      from = slash + 1;
    }
  }
  return 0;
}
