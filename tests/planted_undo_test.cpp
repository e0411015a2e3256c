// Files put where the window keeps what an undo puts back: the names it would have used once
// (its process number, which anyone can see, and the next numbers), and a file swapped in for the
// one it kept. Undo works all the same, and never puts back a file it did not keep.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "tests/support/fixtures.h"

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

const std::string kBefore =
    PackArchive({{"readme.txt", "hello"}, {"sounds\\click.wav", "click"}, {"sounds\\boom.wav", Pattern(20, 2)}});
const std::string kPlanted = PackArchive({{"planted.txt", "someone else's"}});

// The names a run with this process number would have kept its undo under, counted from 1.
void PlantAtCountedNames(const std::string& dir, pid_t pid) {
  for (int n = 1; n <= 5; ++n) {
    WriteFile(dir + "/.demo.gob.parcelscope-" + std::to_string(pid) + "-" + std::to_string(n) + ".undo", kPlanted);
  }
}

struct Way {
  const char* name;
  bool secondLink;  // a second hard link sends the deletion in place, which keeps its journal
};

void PrintTo(const Way& way, std::ostream* os) { *os << way.name; }

class PlantedUndo : public ::testing::TestWithParam<Way> {};

TEST_P(PlantedUndo, NeverTakesTheUndoAway) {
  TempDir dir;
  WriteFile(dir / "demo.gob", kBefore);
  if (GetParam().secondLink) fs::create_hard_link(dir / "demo.gob", dir / "link.gob");
  ScriptProcess window(ScriptProcess::Runner::Executable, dir.path());
  window.Send("start demo.gob");
  ASSERT_EQ("", window.WaitUntilWaiting());
  PlantAtCountedNames(dir.path(), window.pid());
  window.Send("select 1000 sounds");
  window.Send("select 1001 click.wav");
  window.Send("click 1016");
  ASSERT_EQ("", window.WaitUntilWaiting());
  ASSERT_NE(kBefore, ReadFile(dir / "demo.gob"));
  window.Send("menu 40030");
  window.Send("show");
  ScriptRun run = window.Finish();
  EXPECT_EQ(0, run.status) << run.err;
  EXPECT_EQ(std::string::npos, run.out.find("box ")) << run.out;
  EXPECT_EQ(kBefore, ReadFile(dir / "demo.gob")) << run.out;
  // The planted files are as they were, and only they are left beside the archive.
  for (const auto& e : fs::directory_iterator(dir.path())) {
    const std::string name = e.path().filename().string();
    if (name == "demo.gob" || name == "link.gob") continue;
    EXPECT_EQ(kPlanted, ReadFile(e.path().string())) << name;
  }
}

// The file kept for the undo is swapped for another one under its name: the undo refuses it,
// and the archive stays as the change left it.
TEST_P(PlantedUndo, NeverPutsBackAFileItDidNotKeep) {
  TempDir dir;
  WriteFile(dir / "demo.gob", kBefore);
  if (GetParam().secondLink) fs::create_hard_link(dir / "demo.gob", dir / "link.gob");
  ScriptProcess window(ScriptProcess::Runner::Executable, dir.path());
  window.Send("start demo.gob");
  window.Send("select 1000 sounds");
  window.Send("select 1001 click.wav");
  window.Send("click 1016");
  ASSERT_EQ("", window.WaitUntilWaiting());
  const std::string changed = ReadFile(dir / "demo.gob");
  ASSERT_NE(kBefore, changed);
  std::string kept;
  for (const auto& e : fs::directory_iterator(dir.path())) {
    const std::string name = e.path().filename().string();
    if (name.size() > 5 && name.compare(name.size() - 5, 5, ".undo") == 0) kept = e.path().string();
  }
  if (kept.empty()) GTEST_SKIP() << "the undo was kept in the state folder";
  // Another file, the same bytes as what was kept: only the file itself is trusted, not its name.
  const std::string bytes = ReadFile(kept);
  fs::remove(kept);
  WriteFile(kept, bytes);
  window.Send("menu 40030");
  window.Send("show");
  ScriptRun run = window.Finish();
  EXPECT_EQ(0, run.status) << run.err;
  EXPECT_EQ(changed, ReadFile(dir / "demo.gob")) << run.out;
  EXPECT_TRUE(FileExists(kept));
}

INSTANTIATE_TEST_SUITE_P(Ways, PlantedUndo, ::testing::Values(Way{"renamed", false}, Way{"in_place", true}),
                         [](const ::testing::TestParamInfo<Way>& info) { return std::string(info.param.name); });

}  // namespace
