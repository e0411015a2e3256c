// What the fuzzers that work on files share: a folder of the process's own, the archive under test
// written there and loaded, and the check that stops at the first broken promise.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "archive/archive_file.h"
#include "fuzzing/fuzz_check.h"


inline const std::string& ScratchFolder() {
  static const std::string folder = [] {
    std::string pattern = (access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") +
                          std::string("/parcelscope-fuzz-XXXXXX");
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    // The writer's temporary files go there too, so nothing else is touched.
    setenv("TMP", pattern.c_str(), 1);
    return pattern;
  }();
  return folder;
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline std::string ScratchArchive() { return ScratchFolder() + "/a.gob"; }

// Writes bytes as the scratch archive and loads it; false when it does not load whole.
inline bool LoadScratchArchive(const std::string& bytes, archive::Catalogue& catalogue, files::FileState& state) {
  WriteBytes(ScratchArchive(), bytes);
  bool refreshed = false;
  return archive::LoadCatalogue(
             ScratchArchive(), catalogue, state, [](const archive::CatalogueEntry&) {}, refreshed) ==
         archive::LoadResult::Loaded;
}
