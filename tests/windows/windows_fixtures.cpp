// TempDir of tests/support/fixtures.h for the tests built for Windows, which take the archive and
// file helpers from tests/support/archive_bytes.cpp; the rest of tests/support/fixtures.cpp runs scripts in
// child processes, which these tests never do.
#include "tests/support/fixtures.h"

#include <windows.h>

#include <filesystem>
#include <stdexcept>

namespace fs = std::filesystem;

namespace testing_support {

TempDir::TempDir() {
  static unsigned next = 0;
  const fs::path base = fs::temp_directory_path();
  // A folder that did not exist before, so no other run's files are in it or removed with it.
  for (int attempt = 0; attempt < 1000; ++attempt) {
    fs::path candidate = base /
                         ("parcelscope-test-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++next));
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

}  // namespace testing_support
