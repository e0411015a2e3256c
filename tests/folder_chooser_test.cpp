// The Choose Directory dialog where a scenario cannot reach: the top of the disk, and listings or
// folder creation that the system refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "tests/support/fixtures.h"

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

TEST(FolderChooser, TheTopFolderHasNoParentEntry) {
  TempDir dir;
  WriteFile(dir / "t.gob", PackArchive({{"one.txt", "1"}}));
  ScriptRun run = RunScriptIn("/", "start " + dir.path() + "/t.gob\nclick 1004\nshow\nclick 2\n");
  EXPECT_EQ(0, run.status) << run.err;
  EXPECT_NE(std::string::npos, run.out.find("text 1006 \"/\"\n")) << run.out;
  EXPECT_EQ(std::string::npos, run.out.find("\"[..]\"")) << run.out;
}

// Runs the script with each file call failing in turn and returns the transcripts that show text.
std::vector<std::string> FaultedRunsShowing(const std::string& dir, const std::string& script,
                                            const std::string& text) {
  std::vector<std::string> out;
  for (long k = 1; k <= 40; ++k) {
    fs::remove(fs::path(dir) / "made");
    ScriptRun run = RunScriptIn(dir, script, {}, k);
    if (run.out.find(text) != std::string::npos) out.push_back(run.out);
  }
  return out;
}

TEST(FolderChooser, AFolderThatCannotBeListedKeepsThePreviousOne) {
  TempDir dir;
  WriteFile(dir / "t.gob", PackArchive({{"one.txt", "1"}}));
  fs::create_directories(dir / "sub");
  std::vector<std::string> runs = FaultedRunsShowing(
      dir.path(), "start t.gob\nclick 1004\ndblclick 1000 \"[sub]\"\nshow\nclick 2\n", "\"Directory not available\"");
  ASSERT_EQ(1u, runs.size());
  EXPECT_NE(std::string::npos, runs[0].find("box \"Error\" error ok \"Directory not available\"\nwindow 104 \"Choose "
                                            "Directory\"\nlist 1000 \"[..]\" \"[sub]\"*\ntext 1006 \"" +
                                            dir.path() + "\"\n"))
      << runs[0];
}

TEST(FolderChooser, AFolderThatCannotBeCreatedLeavesTheListingAsItWas) {
  TempDir dir;
  WriteFile(dir / "t.gob", PackArchive({{"one.txt", "1"}}));
  std::vector<std::string> runs =
      FaultedRunsShowing(dir.path(), "start t.gob\nclick 1004\nclick 1007\ntype 1008 made\nclick 1\nshow\nclick 2\n",
                         "\"Unable to create new directory\"");
  // The refused creation itself; a failed first listing fails the creation too, in no folder.
  const std::string kept =
      "box \"Error\" error ok \"Unable to create new directory\"\nwindow 104 "
      "\"Choose Directory\"\nlist 1000 \"[..]\"\ntext 1006 \"" +
      dir.path() + "\"\n";
  EXPECT_EQ(1, std::count_if(runs.begin(), runs.end(),
                             [&](const std::string& r) { return r.find(kept) != std::string::npos; }));
}

}  // namespace
