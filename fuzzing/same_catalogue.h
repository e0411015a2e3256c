// The fuzzers' differential check: a Catalogue refreshed in place must be what a fresh load of the
// same bytes gives, record for record, name for name and directory for directory.
#pragma once

#include <cstring>

#include "archive/catalogue.h"
#include "fuzzing/fuzz_check.h"


inline void CheckSameCatalogue(const Catalogue& refreshed, const Catalogue& fresh) {
  CHECK(refreshed.entries.size() == fresh.entries.size());
  for (std::size_t i = 0; i < fresh.entries.size(); ++i) {
    const CatalogueEntry& a = refreshed.entries[i];
    const CatalogueEntry& b = fresh.entries[i];
    const IndexEntry ra = a.Record();
    const IndexEntry rb = b.Record();
    CHECK(std::memcmp(&ra, &rb, sizeof(IndexEntry)) == 0);
    CHECK(a.Directory() == b.Directory() && a.FileName() == b.FileName());
    CHECK(refreshed.FindName(a.Name()) == fresh.FindName(b.Name()));
    const DirectoryGroup* ga = refreshed.Group(a.Directory());
    const DirectoryGroup* gb = fresh.Group(b.Directory());
    CHECK(ga && gb && ga->entries == gb->entries && ga->totalBytes == gb->totalBytes &&
          ga->firstEntry == gb->firstEntry);
  }
}
