// The archive survives the program's death: killed at any moment of an import or a deletion, the
// program leaves at the archive's path either the archive as it was or the archive as the command
// makes it, byte for byte, and beside it only files whose names say they are this program's
// leftovers of that archive. Two programs changing one archive at once never lose an entry that
// neither of them removed.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <memory>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "tests/support/fixtures.h"

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

constexpr int kKillsPerCommand = 20;
const std::string kArchiveName = "demo.gob";
const std::string kChangedText = "The GOB file has been changed by another program. It is loaded again.";
const std::string kInUseText = "The GOB file is in use by another program.";

std::string StoredName(int i) {
  static const char* const directories[] = {"", "maps\\", "sounds\\", "textures\\"};
  return directories[i % 4] + ("file" + std::to_string(i) + ".bin");
}

// 300 entries, the same on every run: one in ten between 1.2 and 2.2 MB, one in ten empty, the rest
// up to 60 KB; about 60 MB in all, so that a rewrite lasts long enough for kills to land in each of
// its steps.
std::vector<TestEntry> LargeArchive() {
  std::vector<TestEntry> entries;
  std::uint32_t x = 20240601u;
  for (int i = 0; i < 300; ++i) {
    x = x * 1103515245u + 12345u;
    std::size_t size = i % 10 == 0 ? 1'200'000 + (x >> 8) % 1'000'000
                       : i % 10 == 1 ? 0
                                     : 1 + (x >> 8) % 60'000;
    entries.push_back({StoredName(i), Pattern(size, static_cast<unsigned>(i + 1))});
  }
  return entries;
}

std::vector<TestEntry> Without(const std::vector<TestEntry>& entries, const std::set<std::string>& names) {
  std::vector<TestEntry> kept;
  for (const TestEntry& e : entries) {
    if (!names.count(e.name)) kept.push_back(e);
  }
  return kept;
}

// The selection lines that pick these files of one directory, then the Delete button.
std::vector<std::string> DeleteLines(const std::string& directory, const std::vector<std::string>& files) {
  std::string select = "select 1001";
  for (const std::string& f : files) select += " " + f;
  return {"select 1000 " + directory, select, "click 1016"};
}

std::set<std::string> StoredNames(const std::string& directory, const std::vector<std::string>& files) {
  std::set<std::string> names;
  for (const std::string& f : files) names.insert(directory + "\\" + f);
  return names;
}

struct Outcomes {
  int kills = 0;
  int old = 0;
  int fresh = 0;
  int damaged = 0;
  std::vector<std::string> damage;     // what each damaged archive looked like
  std::vector<std::string> strangers;  // files left behind under a name of no known form
};

class KillLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(folder_);
    fs::create_directories(tmp_);
    fs::create_directories(dir_ / "src");
  }

  // The program started on the archive and driven up to the command's last line, which it is then
  // waiting for.
  std::unique_ptr<ScriptProcess> Prepare(const std::vector<std::string>& lines) {
    auto program = std::make_unique<ScriptProcess>(ScriptProcess::Runner::Executable, dir_.path(),
                                                   std::map<std::string, std::string>{{"TMP", tmp_}});
    program->Send("start " + archive_);
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) program->Send(lines[i]);
    std::string why = program->WaitUntilWaiting();
    EXPECT_EQ("", why) << "before " << lines.back();
    return program;
  }

  // One uninterrupted run: the command's result must be exactly the expected new archive, with
  // nothing left behind. Returns how long the command took, from its last line until the program
  // waited for the next.
  std::chrono::microseconds RunThrough(const std::vector<std::string>& lines, const std::string& fresh) {
    WriteFile(archive_, old_);
    std::unique_ptr<ScriptProcess> program = Prepare(lines);
    auto start = std::chrono::steady_clock::now();
    program->Send(lines.back());
    std::string why = program->WaitUntilWaiting(std::chrono::seconds(60));
    auto took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    EXPECT_EQ("", why) << "after " << lines.back();
    ScriptRun run = program->Finish();
    EXPECT_EQ(0, run.status) << run.err;
    EXPECT_EQ(std::vector<std::string>{}, TranscriptLines(run.out, "box ")) << run.out;
    EXPECT_TRUE(ReadFile(archive_) == fresh) << "an uninterrupted " << lines.back()
                                              << " did not give the expected archive";
    EXPECT_TRUE(fs::is_empty(tmp_)) << "an uninterrupted run left files in TMP";
    EXPECT_EQ(1, std::distance(fs::directory_iterator(folder_), fs::directory_iterator()))
        << "an uninterrupted run left files beside the archive";
    return took;
  }

  // The files a run killed as process pid may leave: "parcelscope-ARCHIVE-PID-N.tmp" in TMP (the
  // archive's name perhaps shortened) and ".ARCHIVE.parcelscope-PID-N.new" beside the archive.
  // Each is removed; any other is a stranger.
  void CheckLeftovers(pid_t pid, Outcomes& outcomes) {
    static const std::regex temporary(R"(parcelscope-(.+)-(\d+)-\d+\.tmp)");
    static const std::regex beside(R"(\.demo\.gob\.parcelscope-(\d+)-\d+\.new)");
    const std::string killed = std::to_string(pid);
    for (const auto& e : fs::directory_iterator(tmp_)) {
      std::string name = e.path().filename().string();
      std::smatch m;
      bool known = std::regex_match(name, m, temporary) && kArchiveName.rfind(m[1].str(), 0) == 0 &&
                   m[2].str() == killed;
      if (!known) outcomes.strangers.push_back("TMP/" + name);
      fs::remove_all(e.path());
    }
    for (const auto& e : fs::directory_iterator(folder_)) {
      std::string name = e.path().filename().string();
      if (name == kArchiveName) continue;
      std::smatch m;
      if (!(std::regex_match(name, m, beside) && m[1].str() == killed)) {
        outcomes.strangers.push_back("archive folder/" + name);
      }
      fs::remove_all(e.path());
    }
  }

  // Kills the program at random moments of the command and sorts what each kill left.
  Outcomes KillRepeatedly(const std::vector<std::string>& lines, const std::string& fresh,
                          std::chrono::microseconds longest, std::mt19937& random) {
    Outcomes outcomes;
    bool archiveIsOld = false;
    std::uniform_int_distribution<long long> delay(0, longest.count());
    for (int k = 0; k < kKillsPerCommand; ++k) {
      if (!archiveIsOld) WriteFile(archive_, old_);
      std::unique_ptr<ScriptProcess> program = Prepare(lines);
      pid_t pid = program->pid();
      std::chrono::microseconds wait(delay(random));
      program->Send(lines.back());
      std::this_thread::sleep_for(wait);
      program->Kill();
      ++outcomes.kills;

      std::string bytes = FileExists(archive_) ? ReadFile(archive_) : std::string();
      archiveIsOld = FileExists(archive_) && bytes == old_;
      if (archiveIsOld) {
        ++outcomes.old;
      } else if (FileExists(archive_) && bytes == fresh) {
        ++outcomes.fresh;
      } else {
        ++outcomes.damaged;
        std::ostringstream what;
        what << "killed after " << wait.count() << " us: ";
        if (!FileExists(archive_)) {
          what << "no archive at all";
        } else {
          std::string problem = PackingProblem(bytes);
          what << bytes.size() << " bytes (old " << old_.size() << ", new " << fresh.size() << ")"
               << (problem.empty() ? ", packed but neither" : ", " + problem);
        }
        outcomes.damage.push_back(what.str());
      }
      CheckLeftovers(pid, outcomes);
    }
    return outcomes;
  }

  void Report(const std::string& command, const Outcomes& o) {
    std::cout << command << ": " << o.kills << " kills, archive old " << o.old << ", new " << o.fresh
              << ", damaged " << o.damaged << "; leftovers of no known name " << o.strangers.size()
              << std::endl;
    std::string damage;
    for (const std::string& d : o.damage) damage += "\n  " + d;
    std::string strangers;
    for (std::size_t i = 0; i < o.strangers.size() && i < 10; ++i) strangers += "\n  " + o.strangers[i];
    EXPECT_EQ(0, o.damaged) << command << ": archives neither old nor new:" << damage;
    EXPECT_EQ(0u, o.strangers.size()) << command << ": files left under other names:" << strangers;
  }

  TempDir dir_;
  std::string folder_ = dir_ / "gob";
  std::string tmp_ = dir_ / "tmp";
  std::string archive_ = folder_ + "/" + kArchiveName;
  std::string old_;
};

TEST_F(KillLoopTest, ImportAndDeletionKilledAtRandomMomentsLeaveTheOldOrTheNewArchive) {
  const std::vector<TestEntry> entries = LargeArchive();
  old_ = PackArchive(entries);
  ASSERT_GE(old_.size(), 50u << 20);

  const std::string added = Pattern(2'000'000, 4242);
  WriteFile(dir_ / "src/added.bin", added);
  std::vector<TestEntry> imported = entries;
  imported.push_back({"added.bin", added});
  const std::string afterImport = PackArchive(imported);
  const std::vector<std::string> importLines = {"click 1002", "choose " + (dir_ / "src/added.bin"),
                                                "key enter"};

  // Three large files and a small one of one directory, from its start, middle and end.
  const std::vector<std::string> doomed = {"file10.bin", "file30.bin", "file150.bin", "file298.bin"};
  const std::string afterDeletion = PackArchive(Without(entries, StoredNames("sounds", doomed)));
  const std::vector<std::string> deleteLines = DeleteLines("sounds", doomed);

  unsigned seed = std::random_device{}();
  std::cout << "random seed " << seed << std::endl;
  std::mt19937 random(seed);

  std::chrono::microseconds importTakes = RunThrough(importLines, afterImport);
  std::chrono::microseconds deletionTakes = RunThrough(deleteLines, afterDeletion);
  std::cout << "uninterrupted: import " << importTakes.count() / 1000 << " ms, deletion "
            << deletionTakes.count() / 1000 << " ms" << std::endl;

  Report("import", KillRepeatedly(importLines, afterImport, importTakes, random));
  Report("deletion", KillRepeatedly(deleteLines, afterDeletion, deletionTakes, random));
}

// Two programs that loaded the same archive delete different files at the same moment. Each ends
// normally or says the archive changed or is in use; the archive afterwards holds exactly the
// entries that no successful deletion removed, with their bytes.
TEST(ConcurrentDeletionTest, TwoProgramsDeletingAtOnceLoseNothing) {
  TempDir dir;
  fs::create_directories(dir / "tmp");
  const std::string archive = dir / kArchiveName;
  std::vector<TestEntry> entries;
  for (int i = 0; i < 24; ++i) {
    std::string directory = i % 3 == 0 ? "a\\" : i % 3 == 1 ? "b\\" : "";
    std::size_t size = i % 4 == 0 ? 1'500'000 : 5'000 + 977 * static_cast<std::size_t>(i);
    entries.push_back({directory + "f" + std::to_string(i), Pattern(size, static_cast<unsigned>(100 + i))});
  }
  const std::string original = PackArchive(entries);
  struct Deleter {
    std::string directory;
    std::vector<std::string> files;
  };
  const Deleter deleters[2] = {{"a", {"f0", "f9"}}, {"b", {"f4", "f13", "f22"}}};

  const std::string outcomeNames[] = {"deleted", "told it changed", "told it is in use"};
  std::map<std::string, int> counts;
  for (int round = 0; round < 10; ++round) {
    WriteFile(archive, original);
    std::unique_ptr<ScriptProcess> programs[2];
    for (int p = 0; p < 2; ++p) {
      programs[p] = std::make_unique<ScriptProcess>(ScriptProcess::Runner::Executable, dir.path(),
                                                    std::map<std::string, std::string>{{"TMP", dir / "tmp"}});
      programs[p]->Send("start " + archive);
      std::vector<std::string> lines = DeleteLines(deleters[p].directory, deleters[p].files);
      programs[p]->Send(lines[0]);
      programs[p]->Send(lines[1]);
    }
    for (auto& program : programs) ASSERT_EQ("", program->WaitUntilWaiting());
    for (auto& program : programs) program->Send("click 1016");

    std::set<std::string> removed;
    std::string outcome;
    for (int p = 0; p < 2; ++p) {
      ScriptRun run = programs[p]->Finish();
      EXPECT_EQ(0, run.status) << run.err;
      std::vector<std::string> boxes = TranscriptLines(run.out, "box ");
      std::string said;
      if (boxes.empty()) {
        EXPECT_EQ(1u, TranscriptLines(run.out, "title 102 \"Working...\"").size()) << run.out;
        said = outcomeNames[0];
        std::set<std::string> mine = StoredNames(deleters[p].directory, deleters[p].files);
        removed.insert(mine.begin(), mine.end());
      } else if (boxes.size() == 1 && boxes[0] == "box \"Error\" error ok \"" + kChangedText + "\"") {
        said = outcomeNames[1];
      } else if (boxes.size() == 1 && boxes[0] == "box \"Error\" error ok \"" + kInUseText + "\"") {
        said = outcomeNames[2];
      } else {
        ADD_FAILURE() << "round " << round << ", program " << p << " said neither success nor one of the two boxes:\n"
                      << run.out;
        said = "something else";
      }
      outcome += (p ? " / " : "") + said;
    }
    ++counts[outcome];

    std::string bytes = ReadFile(archive);
    ASSERT_EQ("", PackingProblem(bytes)) << "round " << round << " (" << outcome << ")";
    std::vector<ParsedEntry> got = ParseArchive(bytes);
    std::vector<TestEntry> wanted = Without(entries, removed);
    std::vector<std::string> gotNames;
    for (const ParsedEntry& e : got) gotNames.push_back(e.name);
    std::vector<std::string> wantedNames;
    for (const TestEntry& e : wanted) wantedNames.push_back(e.name);
    ASSERT_EQ(wantedNames, gotNames) << "round " << round << " (" << outcome << ")";
    for (std::size_t i = 0; i < wanted.size(); ++i) {
      EXPECT_TRUE(wanted[i].data == got[i].data) << "round " << round << ": " << wanted[i].name << " has other bytes";
    }
    EXPECT_TRUE(fs::is_empty(dir / "tmp")) << "round " << round << " left files in TMP";
    for (const auto& e : fs::directory_iterator(dir / "tmp")) fs::remove_all(e.path());
  }
  for (const auto& [outcome, n] : counts) std::cout << outcome << ": " << n << " rounds" << std::endl;
}

}  // namespace
