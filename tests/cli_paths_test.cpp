// parcelscope-cli add run as a process: a relative PATH is stored with its folders as written, as
// tar stores it ("." steps naming nothing, leading ".." steps left out and said once), an absolute
// one under its own name and what lies below it, -j every one under its own name, -d before all.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/cli_cases.h"
#include "tests/support/fixtures.h"

using namespace cli_tests;

namespace {

void MakeTree(const TempDir& d) {
  WriteFile(d / "t/a/x.txt", "ax");
  WriteFile(d / "t/c/x.txt", "cx");
  WriteFile(d / "t/c/deep/y.txt", "y");
  WriteFile(d / "top.txt", "top");
}

TEST(CliPaths, AddKeepsThePathsAsWritten) {
  const std::vector<TestEntry> none = {};
  RunCases({
      {"two files of one name in two folders both go in, each under its path",
       {"add", "-v", "A.gob", "t/a/x.txt", "t/c/x.txt"},
       "t\\a\\x.txt\nt\\c\\x.txt\n",
       "",
       0,
       std::vector<TestEntry>{{"t\\a\\x.txt", "ax"}, {"t\\c\\x.txt", "cx"}},
       std::nullopt,
       MakeTree,
       PackArchive(none)},
      {"a folder under its path, everything below it after",
       {"add", "A.gob", "t/c"},
       "",
       "",
       0,
       std::vector<TestEntry>{{"t\\c\\deep\\y.txt", "y"}, {"t\\c\\x.txt", "cx"}},
       std::nullopt,
       MakeTree,
       PackArchive(none)},
      {"./ and doubled slashes name nothing; -d still comes first",
       {"add", "A.gob", "-d", "new", "./t//a/./x.txt"},
       "",
       "",
       0,
       std::vector<TestEntry>{{"new\\t\\a\\x.txt", "ax"}},
       std::nullopt,
       MakeTree,
       PackArchive(none)},
      {"-j: each under its own name, as before",
       {"add", "-j", "A.gob", "t/a/x.txt", "t/c"},
       "",
       "",
       0,
       std::vector<TestEntry>{{"x.txt", "ax"}, {"c\\deep\\y.txt", "y"}, {"c\\x.txt", "cx"}},
       std::nullopt,
       MakeTree,
       PackArchive(none)},
      {"a .. inside a path would leave the folder: nothing is added",
       {"add", "A.gob", "t/../top.txt"},
       "",
       Leaves("t\\..\\top.txt"),
       2,
       std::nullopt,
       std::nullopt,
       MakeTree,
       PackArchive(none)},
  });
}

// Leading ../ steps need a current folder below the files: run from "here", inside the tree.
TEST(CliPaths, LeadingUpStepsFromAFolderBelow) {
  TempDir dir;
  MakeTree(dir);
  std::filesystem::create_directory(dir / "here");
  WriteFile(dir / "A.gob", PackArchive({}));
  const std::string own = std::filesystem::path(dir.path()).filename().string();
  const ScriptRun run =
      RunCliIn(dir / "here", {"add", "-v", "../A.gob", "../top.txt", "../../" + own + "/t/a/x.txt"});
  EXPECT_EQ(0, run.status) << run.err;
  EXPECT_EQ("top.txt\n" + own + "\\t\\a\\x.txt\n", run.out);
  EXPECT_EQ(Err("../A.gob: leading ../ left out of the stored names"), run.err);
}

TEST(CliPaths, AnAbsolutePathIsStoredUnderItsOwnName) {
  TempDir dir;
  MakeTree(dir);
  WriteFile(dir / "A.gob", PackArchive({}));
  const ScriptRun run = RunCliIn(dir.path(), {"add", "-v", "A.gob", dir / "t/c", dir / "top.txt"});
  EXPECT_EQ(0, run.status) << run.err;
  EXPECT_EQ("c\\deep\\y.txt\nc\\x.txt\ntop.txt\n", run.out);
  EXPECT_EQ("", run.err);
}

}  // namespace
