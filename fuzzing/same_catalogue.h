// The fuzzers' differential check: a Catalogue refreshed in place must be what a fresh load of the
// same bytes gives, record for record, name for name and directory for directory.
#pragma once

#include <cstring>

#include "archive/catalogue.h"
#include "fuzzing/fuzz_check.h"


inline void CheckSameCatalogue(const archive::Catalogue& refreshed, const archive::Catalogue& fresh) {
  CHECK(refreshed.entries.size() == fresh.entries.size());
  for (std::size_t i = 0; i < fresh.entries.size(); ++i) {
    const archive::CatalogueEntry& a = refreshed.entries[i];
    const archive::CatalogueEntry& b = fresh.entries[i];
    const archive::IndexEntry ra = a.Record();
    const archive::IndexEntry rb = b.Record();
    CHECK(std::memcmp(&ra, &rb, sizeof(archive::IndexEntry)) == 0);
    CHECK(a.Directory() == b.Directory() && a.FileName() == b.FileName());
    CHECK(refreshed.FindName(a.Name()) == fresh.FindName(b.Name()));
    const archive::DirectoryGroup* ga = refreshed.Group(a.Directory());
    const archive::DirectoryGroup* gb = fresh.Group(b.Directory());
    CHECK(ga && gb && ga->entries == gb->entries && ga->totalBytes == gb->totalBytes &&
          ga->firstEntry == gb->firstEntry);
  }
}
