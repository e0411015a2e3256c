// The table of cases the command-line tests run parcelscope-cli through, as a process in a folder
// of its own, and what they compare its output and the folder with afterwards.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tests/support/fixtures.h"

namespace cli_tests {

namespace fs = std::filesystem;
using testing_support::FileExists;
using testing_support::PackArchive;
using testing_support::ReadFile;
using testing_support::RunCliIn;
using testing_support::ScriptRun;
using testing_support::TempDir;
using testing_support::TestEntry;
using testing_support::WriteFile;

// Everything below root but the archive, as path -> contents: a file's bytes, "<dir>" for a
// folder, "-> TARGET" for a symbolic link, "<fifo>" for a named pipe.
inline std::map<std::string, std::string> Snapshot(const std::string& root) {
  std::map<std::string, std::string> found;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const std::string relative = it->path().lexically_relative(root).string();
    if (relative == "A.gob") continue;
    const fs::file_status s = it->symlink_status();
    if (fs::is_symlink(s)) {
      found[relative] = "-> " + fs::read_symlink(it->path()).string();
    } else if (fs::is_directory(s)) {
      found[relative] = "<dir>";
    } else if (fs::is_fifo(s)) {
      found[relative] = "<fifo>";
    } else {
      found[relative] = ReadFile(it->path().string());
    }
  }
  return found;
}

inline std::string Err(const std::string& message) { return "parcelscope-cli: " + message + "\n"; }

inline std::string Leaves(const std::string& name) {
  return Err("The name '" + name + "' would leave its folder when extracted. Nothing has been changed.");
}

// The archive most cases start from: names at the top level and in two directories, one of them
// in Windows-1252 and one in UTF-8.
inline const std::vector<TestEntry> kBase = {
    {"a.txt", "alpha"},      {"sounds\\x.wav", "xx"}, {"sounds\\y.wav", "yyy"},
    {"caf\xE9.txt", "1252"}, {"docs\\readme", "r"},   {"docs\\na\xC3\xAFve", "utf8"},
};

using Disk = std::map<std::string, std::string>;

struct Case {
  const char* what;
  std::vector<std::string> args;
  std::string out;
  std::string err;
  int status;
  // The archive after the run; none means it must hold the bytes it started with.
  std::optional<std::vector<TestEntry>> after = std::nullopt;
  // Everything on disk beside the archive after the run, when the case checks it.
  std::optional<Disk> disk = std::nullopt;
  std::function<void(const TempDir&)> setup = nullptr;
  // The archive's bytes before the run; kBase packed when empty.
  std::string archive = {};
};

inline void RunCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string before = c.archive.empty() ? PackArchive(kBase) : c.archive;
    WriteFile(dir / "A.gob", before);
    if (c.setup) c.setup(dir);
    const ScriptRun run = RunCliIn(dir.path(), c.args);
    EXPECT_EQ(c.out, run.out);
    EXPECT_EQ(c.err, run.err);
    EXPECT_EQ(c.status, run.status);
    const std::string archive = FileExists(dir / "A.gob") ? ReadFile(dir / "A.gob") : "<missing>";
    if (c.after) {
      EXPECT_EQ(PackArchive(*c.after), archive);
    } else {
      EXPECT_EQ(before, archive);
    }
    if (c.disk) {
      EXPECT_EQ(*c.disk, Snapshot(dir.path()));
    }
  }
}

inline std::vector<TestEntry> BaseWith(std::vector<TestEntry> more) {
  std::vector<TestEntry> all = kBase;
  all.insert(all.end(), more.begin(), more.end());
  return all;
}

inline std::vector<TestEntry> BaseWithout(const std::set<std::string>& names) {
  std::vector<TestEntry> kept;
  for (const TestEntry& e : kBase) {
    if (names.count(e.name) == 0) kept.push_back(e);
  }
  return kept;
}

inline std::vector<TestEntry> BaseRenamed(const std::string& from, const std::string& to) {
  std::vector<TestEntry> all = kBase;
  for (TestEntry& e : all) {
    if (e.name == from) e.name = to;
  }
  return all;
}

}  // namespace cli_tests
