// The lock parcelscope-cli shares with the program: a writer waits for a held one, and the tool and
// the program writing one archive at the same moment lose nothing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/cli_cases.h"
#include "tests/support/cli_fixture.h"
#include "tests/support/fixtures.h"

namespace fs = std::filesystem;
using namespace testing_support;
using namespace cli_tests;

namespace {

// A running Parcelscope holds this lock from its check of the archive to the end of its reload: a
// writer here must wait for it, and give up without touching the archive when it is not released.
TEST(CliLock, AHeldLockMakesWritersSayTheArchiveIsInUse) {
  // Said once the wait has lasted a second, and again when it gives up: which file, and what the
  // program that holds it is doing.
  const std::string inUse = Err("A.gob: waiting: another program is changing it (--wait SECONDS to give up sooner)") +
                            Err("A.gob: not changed: in use by another program, which is changing it");
  const std::vector<std::vector<std::string>> commands = {{"add", "A.gob", "n1.txt"},
                                                          {"delete", "A.gob", "a.txt"},
                                                          {"rename", "A.gob", "a.txt", "b.txt"},
                                                          {"new", "-f", "A.gob"}};
  for (const auto& args : commands) {
    SCOPED_TRACE(args[0]);
    TempDir dir;
    const std::string before = PackArchive(kBase);
    WriteFile(dir / "A.gob", before);
    WriteFile(dir / "n1.txt", "one");
    const int held = ::open((dir / "A.gob").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(0, ::flock(held, LOCK_EX));
    const CliRun run = RunCli(dir.path(), args);
    ::close(held);
    EXPECT_EQ(2, run.status);
    EXPECT_EQ(inUse, run.err);
    EXPECT_EQ(before, ReadFile(dir / "A.gob"));
  }
}

// The program deletes two files while the tool adds three, both at the same moment on an archive
// both had loaded. Each either does its work, or says the archive changed, or says it is in use;
// the archive afterwards holds exactly what the successful ones leave, with its bytes.
TEST(CliLock, AnAddWhileTheProgramDeletesLosesNothing) {
  TempDir dir;
  fs::create_directories(dir / "tmp");
  std::vector<TestEntry> entries;
  for (int i = 0; i < 24; ++i) {
    const std::string directory = i % 3 == 0 ? "a\\" : i % 3 == 1 ? "b\\" : "";
    const std::size_t size = i % 4 == 0 ? 1'500'000 : 5'000 + 977 * static_cast<std::size_t>(i);
    entries.push_back({directory + "f" + std::to_string(i), Pattern(size, static_cast<unsigned>(100 + i))});
  }
  const std::vector<TestEntry> added = {{"c\\n1", Pattern(300'000, 7)}, {"c\\n2", ""}, {"c\\n3", Pattern(2'000, 8)}};
  for (const TestEntry& e : added) WriteFile(dir / ("new/" + e.name.substr(2)), e.data);
  const std::string original = PackArchive(entries);
  const std::string archive = dir / "A.gob";

  std::map<std::string, int> outcomes;
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    WriteFile(archive, original);
    ScriptProcess program(ScriptProcess::Runner::Executable, dir.path(), {{"TMP", dir / "tmp"}});
    program.Send("start " + archive);
    program.Send("select 1000 a");
    program.Send("select 1001 f0 f9");
    ASSERT_EQ("", program.WaitUntilWaiting());
    // Either starts first, by turns.
    std::unique_ptr<CliProcess> tool;
    const std::vector<std::string> add = {"add", "-j", "A.gob", "-d", "c", "new/n1", "new/n2", "new/n3"};
    if (round % 2 == 1) tool = std::make_unique<CliProcess>(dir.path(), add);
    program.Send("click 1016");
    if (!tool) tool = std::make_unique<CliProcess>(dir.path(), add);

    const ScriptRun shown = program.Finish();
    const CliRun told = tool->Finish();
    EXPECT_EQ(0, shown.status) << shown.err;
    const std::vector<std::string> boxes = TranscriptLines(shown.out, "box ");
    const bool deleted = boxes.empty();
    if (!deleted) {
      ASSERT_EQ(1u, boxes.size()) << shown.out;
      EXPECT_TRUE(
          boxes[0] ==
              "box \"Error\" error ok \"The GOB file has been changed by another program. It is loaded again.\"" ||
          boxes[0] == "box \"Error\" error ok \"The GOB file " + archive +
                          " is in use by another program, which is changing it.\"")
          << boxes[0];
    }
    const bool addedAll = told.status == 0;
    if (!addedAll) {
      EXPECT_EQ(2, told.status);
      EXPECT_TRUE(told.err.find(Err("A.gob: not changed: in use by another program, which is changing it")) !=
                      std::string::npos ||
                  told.err == Err("The GOB file has been changed by another program."))
          << told.err;
    } else {
      EXPECT_EQ("", told.err);
    }
    ++outcomes[std::string(deleted ? "deleted" : "not deleted") + (addedAll ? " / added" : " / not added")];

    std::vector<TestEntry> wanted;
    for (const TestEntry& e : entries) {
      if (!deleted || (e.name != "a\\f0" && e.name != "a\\f9")) wanted.push_back(e);
    }
    if (addedAll) wanted.insert(wanted.end(), added.begin(), added.end());
    const std::string bytes = ReadFile(archive);
    ASSERT_EQ("", PackingProblem(bytes));
    ASSERT_TRUE(PackArchive(wanted) == bytes) << "the archive holds other entries or other bytes";
  }
  for (const auto& [outcome, count] : outcomes) std::cout << outcome << ": " << count << "\n";
}

}  // namespace
