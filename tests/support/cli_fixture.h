// parcelscope-cli run as a process by the command-line tests that need more than a table of cases:
// a file size limit, a process to await later, and the folder an extraction writes into.
#pragma once

#include <sys/resource.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/cli_cases.h"
#include "tests/support/fixtures.h"

namespace cli_tests {

struct CliRun {
  int status = -1;
  std::string out;
  std::string err;
};

// The tool started in a child process whose current folder is dir; Finish awaits it. With a
// file size limit, the tool finds the disk full once a file would grow past it.
class CliProcess {
 public:
  CliProcess(const std::string& dir, const std::vector<std::string>& args, rlim_t fileSizeLimit = RLIM_INFINITY);
  CliRun Finish();

 private:
  TempDir capture_;
  pid_t pid_ = -1;
};

inline CliRun RunCli(const std::string& dir, const std::vector<std::string>& args) {
  return CliProcess(dir, args).Finish();
}

// The folder an extraction writes into, with what it holds afterwards.
inline Disk Extracted(Disk more = {}) {
  Disk disk = {{"out", "<dir>"}};
  disk.insert(more.begin(), more.end());
  return disk;
}

inline void MakeOut(const TempDir& dir) { fs::create_directory(dir / "out"); }

}  // namespace cli_tests
