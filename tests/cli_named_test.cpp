// parcelscope-cli run as a process on what the user did not name: the archive is never the output
// of its own extraction nor an entry of itself, and names are taken as names.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/cli_cases.h"
#include "tests/support/fixtures.h"

using namespace cli_tests;

namespace {

const std::vector<TestEntry> kSelf = {{"A.gob", "five!"}, {"a.txt", "alpha"}, {"d\\A.gob", "deeper"}};

Case OnSelf(Case c) {
  c.archive = PackArchive(kSelf);
  return c;
}

TEST(CliNamed, ExtractNeverWritesOverTheArchive) {
  RunCases({
      OnSelf({"an entry named as the archive, into the archive's folder: refused, the rest goes out",
              {"extract", "A.gob"},
              "",
              Err("Can't create ./A.gob: that is the archive being read"),
              1,
              std::nullopt,
              Disk{{"a.txt", "alpha"}, {"d", "<dir>"}, {"d/A.gob", "deeper"}}}),
      OnSelf({"-C naming the archive's folder by another path",
              {"extract", "A.gob", "-C", "sub/.."},
              "",
              Err("Can't create sub/../A.gob: that is the archive being read"),
              1,
              std::nullopt,
              Disk{{"sub", "<dir>"}, {"a.txt", "alpha"}, {"d", "<dir>"}, {"d/A.gob", "deeper"}},
              [](const TempDir& dir) { fs::create_directory(dir / "sub"); }}),
      OnSelf({"another name of the archive (a hard link) is the archive too",
              {"extract", "A.gob", "-C", "d/..", "d\\A.gob"},
              "",
              Err("Can't create d/../d/A.gob: that is the archive being read"),
              2,
              std::nullopt,
              Disk{{"d", "<dir>"}, {"d/A.gob", PackArchive(kSelf)}},
              [](const TempDir& dir) {
                fs::create_directory(dir / "d");
                fs::create_hard_link(dir / "A.gob", dir / "d/A.gob");
              }}),
      OnSelf({"-j puts two entries on the archive's name: both refused",
              {"extract", "-j", "--overwrite", "A.gob"},
              "",
              Err("Can't create ./A.gob: that is the archive being read") +
                  Err("Can't create ./A.gob: that is the archive being read"),
              1,
              std::nullopt,
              Disk{{"a.txt", "alpha"}}}),
  });
}

// extract -O with standard output opened on the archive itself, as `>> A.gob` opens it.
TEST(CliNamed, ExtractToStandardOutputNeverWritesIntoTheArchive) {
  TempDir dir;
  const std::string archive = PackArchive(kSelf);
  WriteFile(dir / "A.gob", archive);
  const std::string command = "cd '" + dir.path() + "' && '" PARCELSCOPE_CLI_BINARY "' extract -O A.gob >> A.gob 2>err";
  const int status = testing_support::ExitStatus(std::system(command.c_str()));
  EXPECT_EQ(2, status);
  EXPECT_EQ(Err("Can't write to standard output: that is the archive being read"), ReadFile(dir / "err"));
  EXPECT_EQ(archive, ReadFile(dir / "A.gob"));
}

}  // namespace
