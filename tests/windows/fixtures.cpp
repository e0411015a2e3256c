// The helpers of tests/support/fixtures.h that the archive tests use, for the tests built for
// Windows; the rest of that file runs scripts in child processes, which these tests never do.
#include "tests/support/fixtures.h"

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace testing_support {

TempDir::TempDir() {
  static unsigned next = 0;
  const fs::path base = fs::temp_directory_path();
  // A folder that did not exist before, so no other run's files are in it or removed with it.
  for (int attempt = 0; attempt < 1000; ++attempt) {
    fs::path candidate =
        base / ("parcelscope-test-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++next));
    if (CreateDirectoryA(candidate.string().c_str(), nullptr)) {
      path_ = candidate.string();
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

std::string Le32(std::int32_t value) {
  auto v = static_cast<std::uint32_t>(value);
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}

std::string Record(std::int32_t offset, std::int32_t length, const std::string& name, char filler) {
  std::string field = name.substr(0, 128);
  if (field.size() < 128) {
    field += '\0';
    field.resize(128, filler);
  }
  return Le32(offset) + Le32(length) + field;
}

std::string PackArchive(const std::vector<TestEntry>& entries) {
  std::string index;
  std::string data;
  auto offset = static_cast<std::int32_t>(16 + 136 * entries.size());
  for (const TestEntry& e : entries) {
    index += Record(offset, static_cast<std::int32_t>(e.data.size()), e.name);
    offset += static_cast<std::int32_t>(e.data.size());
    data += e.data;
  }
  return std::string("GOB ") + Le32(20) + Le32(12) + Le32(static_cast<std::int32_t>(entries.size())) +
         index + data;
}

std::string Pattern(std::size_t size, unsigned seed) {
  std::string s(size, '\0');
  std::uint32_t x = seed * 2654435761u + 12345u;
  for (std::size_t i = 0; i < size; ++i) {
    x = x * 1103515245u + 12345u;
    s[i] = static_cast<char>((x >> 16) & 0xFF);
  }
  return s;
}

void WriteFile(const std::string& path, const std::string& bytes) {
  fs::path p(path);
  if (p.has_parent_path()) fs::create_directories(p.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace testing_support
