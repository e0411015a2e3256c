// After a command has changed the archive, the Catalogue must describe the file on disk. When the
// reload fails, the old Catalogue (other offsets, or only part of the records) would let the next
// command write a damaged archive over the good one: the archive is closed instead.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/fixtures.h"

using namespace testing_support;

namespace {

struct Command {
  const char* name;
  const char* script;  // changes the archive, then tries a command that would rewrite it again
  const char* before;  // a transcript line that comes before the reload
};

// A command shows as its name, not as the bytes of its pointers, which change from build to build.
void PrintTo(const Command& c, std::ostream* os) { *os << c.name; }

class ReloadFailure : public ::testing::TestWithParam<Command> {};

TEST_P(ReloadFailure, ClosesTheArchive) {
  TempDir dir;
  WriteFile(dir / "t.gob", PackArchive({{"d\\one.txt", "first"}, {"two.txt", "second"}}));
  WriteFile(dir / "new.txt", "added");
  const std::string script = GetParam().script;
  const std::string failedReload = "box \"Error\" error ok \"Unable to open the file '" + dir.path() + "/t.gob'\"";
  const std::string after = "window 102 \"Parcelscope\"\nlist 1000\nlist 1001\n";
  int seen = 0;
  // The reload is the last open of the archive; find it by failing each file call in turn.
  for (long k = 1; k <= 60; ++k) {
    WriteFile(dir / "t.gob", PackArchive({{"d\\one.txt", "first"}, {"two.txt", "second"}}));
    ScriptRun run = RunScriptIn(dir.path(), script, {{"TMP", dir.path()}}, k);
    // Only the first command's reload: its box comes before the window is shown.
    std::size_t box = run.out.find(failedReload);
    std::size_t shown = run.out.find("window 102");
    if (box == std::string::npos || box > shown || run.out.find(GetParam().before) > box) continue;
    ++seen;
    EXPECT_EQ(shown, run.out.find(after, box)) << "call " << k << "\n" << run.out;
    EXPECT_EQ(std::string::npos, run.out.find("Working...", shown)) << "call " << k << ": a command ran\n" << run.out;
  }
  EXPECT_GE(seen, 1) << "no run failed the reload";
}

INSTANTIATE_TEST_SUITE_P(
    Commands, ReloadFailure,
    ::testing::Values(Command{"import",
                              "start t.gob\nclick 1002\nchoose new.txt\nkey enter\nshow\nclick 1016\nanswer yes\n",
                              "title 102 \"Working...\""},
                      Command{"deletion",
                              "start t.gob\nselect 1001 two.txt\nclick 1016\nshow\nclick 1016\nanswer yes\n",
                              "title 102 \"Working...\""},
                      Command{"rename",
                              "start t.gob\nselect 1001 two.txt\nclick 1017\ntype 1014 three.txt\nclick 1\nshow\n"
                              "click 1016\nanswer yes\n",
                              "end 108 1"}),
    [](const ::testing::TestParamInfo<Command>& info) { return std::string(info.param.name); });

}  // namespace
