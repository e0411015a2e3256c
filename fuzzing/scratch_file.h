// A file of the fuzzer's own for the bytes under test: the writer and the patch work on files, so
// each input is written to one in a folder made for this process.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

inline const std::string& ScratchFolder() {
  static const std::string folder = [] {
    std::string pattern = (access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + std::string("/parcelscope-fuzz-XXXXXX");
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
