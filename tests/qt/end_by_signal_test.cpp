// A run ended by SIGTERM, SIGHUP or SIGINT takes along what it kept on disk for itself alone: the
// copy of a drag still under way, the program's folder of drags and the archive kept for an undo.
// The real program (parcelscope-script) gets the real signal while it waits for its user, and then
// ends by that signal, as it would have without the handler.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <filesystem>
#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/fixtures.h"

namespace {

using testing_support::PackArchive;
using testing_support::ScriptProcess;
using testing_support::TempDir;

std::vector<std::string> NamesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> Everything(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) names.push_back(entry.path());
  return names;
}

class EndBySignal : public ::testing::TestWithParam<int> {};

TEST_P(EndBySignal, LeavesNoDragCopyNorUndoFile) {
  TempDir dir;
  const std::string tmp = dir / "tmp";
  std::filesystem::create_directories(tmp);
  testing_support::WriteFile(dir / "demo.gob", PackArchive({{"a.txt", "aaa"}, {"art\\ui\\b.bmp", "bbb"}}));
  testing_support::WriteFile(dir / "new.txt", "new");
  const std::vector<std::string> before = NamesIn(dir.path());

  ScriptProcess program(ScriptProcess::Runner::Executable, dir.path(), {{"TMP", tmp}});
  program.Send("start demo.gob");
  // A change to undo, which keeps the archive as it was.
  program.Send("drop new.txt");
  // A drag of a directory's tree, still under way when the signal comes.
  program.Send("select 1000 art\\ui");
  program.Send("dragout 1000");
  ASSERT_EQ(program.WaitUntilWaiting(), "");
  EXPECT_NE(Everything(tmp), std::vector<std::string>{}) << "the drag's copy is there while it lasts";
  const std::vector<std::string> during = NamesIn(dir.path());
  EXPECT_EQ(during.size(), before.size() + 1) << "the archive kept for the undo is beside it";

  ASSERT_EQ(::kill(program.pid(), GetParam()), 0);
  const testing_support::ScriptRun run = program.Finish();
  EXPECT_TRUE(WIFSIGNALED(run.status) && WTERMSIG(run.status) == GetParam())
      << "ended by the signal, status " << run.status << "\n"
      << run.out << run.err;
  EXPECT_EQ(Everything(tmp), std::vector<std::string>{}) << "nothing of the drag is left";
  std::vector<std::string> after = NamesIn(dir.path());
  EXPECT_EQ(after, before) << "nothing is left beside the archive";
}

INSTANTIATE_TEST_SUITE_P(
    Signals, EndBySignal, ::testing::Values(SIGTERM, SIGHUP, SIGINT), [](const ::testing::TestParamInfo<int>& info) {
      return std::string(info.param == SIGTERM ? "SIGTERM" : info.param == SIGHUP ? "SIGHUP" : "SIGINT");
    });

}  // namespace
