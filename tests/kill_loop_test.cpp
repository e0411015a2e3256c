// The archive survives the program's death: killed at any moment of an import, a deletion or the
// undo of one, the program leaves at the archive's path either the archive as it was or the archive
// as the command makes it, byte for byte, and beside it only files whose names say they are this
// program's leftovers of that archive (what it kept for an undo holding the archive it replaced).
// The same holds where the archive is rewritten in place, and for a rename and its undo, once the
// next program to load the archive has put right what the killed one left. Two programs changing
// one archive at once never lose an entry that neither of them removed.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "tests/support/fixtures.h"
#include "tests/support/kill_loop.h"

namespace fs = std::filesystem;
using namespace testing_support;
using namespace kill_loop;

namespace {

constexpr int kKillsPerCommand = 20;
// Where the archive is written in place: per rewrite (four ways, 48 in all) and for the rename.
constexpr int kKillsPerRewriteInPlace = 12;
constexpr int kKillsPerRename = 10;
const std::string kChangedText = "The GOB file has been changed by another program. It is loaded again.";
// "The GOB file PATH is in use by another program, which is changing it." (or reading it).
bool IsInUseBox(const std::string& box) {
  return box.rfind("box \"Error\" error ok \"The GOB file ", 0) == 0 &&
         box.find(" is in use by another program, which is ") != std::string::npos;
}

std::string StoredName(int i) {
  static const char* const directories[] = {"", "maps\\", "sounds\\", "textures\\"};
  return directories[i % 4] + ("file" + std::to_string(i) + ".bin");
}

// count entries, the same on every run: one in ten between 1.2 and 2.2 MB, one in ten empty, the
// rest up to 60 KB; about 60 MB for 300, so that a rewrite lasts long enough for kills to land in
// each of its steps.
std::vector<TestEntry> LargeArchive(int count = 300) {
  std::vector<TestEntry> entries;
  std::uint32_t x = 20240601u;
  for (int i = 0; i < count; ++i) {
    x = x * 1103515245u + 12345u;
    std::size_t size = i % 10 == 0 ? 1'200'000 + (x >> 8) % 1'000'000 : i % 10 == 1 ? 0 : 1 + (x >> 8) % 60'000;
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

std::string UndoneText(const std::string& archive) {
  return "parcelscope-cli: The last change to " + archive + " was interrupted. It has been undone.\n";
}

// A rename's journal holds the new name too: killed once the name was written, the next load
// finds it there and says the change is complete.
std::string CompletedText(const std::string& archive) {
  return "parcelscope-cli: The last change to " + archive + " was interrupted. It has been completed.\n";
}

// One command that the loop runs and kills: either the script front end, driven up to the command's
// last line, which is the command, or parcelscope-cli, whose command begins with its process.
struct Command {
  std::string label;
  std::vector<std::string> lines;  // the script's lines; empty for parcelscope-cli
  std::vector<std::string> args;   // parcelscope-cli's arguments
  std::string fresh;               // the archive the command makes
  int kills;                       // how many times the loop kills it
  // The archive the command starts from, when the lines before it change it (the change that an
  // undo takes back); otherwise the archive every run starts from.
  std::string before = {};
};

// Three large files and a small one of one directory, from its start, middle and end, of an archive
// of count entries.
std::vector<std::string> Doomed(int count) {
  return {"file10.bin", "file30.bin", "file150.bin", "file" + std::to_string(count - 2) + ".bin"};
}

// The seed of the kills' random moments: PARCELSCOPE_KILL_SEED when it is set, so that a run can be
// repeated, else a new one; printed either way.
unsigned KillSeed() {
  const char* given = std::getenv("PARCELSCOPE_KILL_SEED");
  unsigned seed = given != nullptr && *given != '\0' ? static_cast<unsigned>(std::strtoul(given, nullptr, 10))
                                                     : std::random_device{}();
  std::cout << "random seed " << seed << " (PARCELSCOPE_KILL_SEED=" << seed << " repeats it)" << std::endl;
  return seed;
}

class KillLoopTest : public KillLoopFixture {
 protected:
  // The program started on the archive and driven up to the command's last line, which it is then
  // waiting for.
  std::unique_ptr<ScriptProcess> Prepare(const std::vector<std::string>& lines) {
    auto program = std::make_unique<ScriptProcess>(ScriptProcess::Runner::Executable, dir_.path(), env_);
    program->Send("start " + archive_);
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) program->Send(lines[i]);
    std::string why = program->WaitUntilWaiting();
    EXPECT_EQ("", why) << "before " << lines.back();
    return program;
  }

  // A command under way: the script program that has been sent the command's line, or the
  // parcelscope-cli process.
  struct Running {
    std::unique_ptr<ScriptProcess> program;
    std::unique_ptr<CliCommand> cli;
    pid_t pid() const { return program ? program->pid() : cli->pid(); }
    void Kill() { program ? program->Kill() : cli->Kill(); }
  };

  // Everything before the command itself: the script program started and waiting for the command's
  // line; nothing for parcelscope-cli.
  std::unique_ptr<ScriptProcess> Ready(const Command& command) {
    return command.lines.empty() ? nullptr : Prepare(command.lines);
  }

  Running Begin(const Command& command, std::unique_ptr<ScriptProcess> ready) {
    Running running;
    if (ready) {
      ready->Send(command.lines.back());
      running.program = std::move(ready);
    } else {
      running.cli = std::make_unique<CliCommand>(dir_.path(), command.args, env_);
    }
    return running;
  }

  // One uninterrupted run: the command's result must be exactly the expected new archive, with
  // nothing left behind. Returns how long the command took: from its last line until the program
  // waited for the next, or the whole parcelscope-cli process.
  std::chrono::microseconds RunThrough(const Command& command) {
    WriteFile(archive_, old_);
    std::unique_ptr<ScriptProcess> ready = Ready(command);
    auto start = std::chrono::steady_clock::now();
    Running running = Begin(command, std::move(ready));
    ScriptRun run;
    std::chrono::microseconds took{};
    if (running.program) {
      std::string why = running.program->WaitUntilWaiting(std::chrono::seconds(60));
      took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
      EXPECT_EQ("", why) << "after " << command.lines.back();
      run = running.program->Finish();
      EXPECT_EQ(std::vector<std::string>{}, TranscriptLines(run.out, "box ")) << run.out;
    } else {
      run = running.cli->Finish();
      took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
      EXPECT_EQ("", run.err) << command.label;
    }
    EXPECT_EQ(0, run.status) << command.label << ": " << run.err;
    EXPECT_TRUE(ReadFile(archive_) == command.fresh)
        << "an uninterrupted " << command.label << " did not give the expected archive";
    EXPECT_TRUE(fs::is_empty(tmp_)) << "an uninterrupted run left files in TMP";
    EXPECT_EQ(1, std::distance(fs::directory_iterator(folder_), fs::directory_iterator()))
        << "an uninterrupted run left files beside the archive";
    EXPECT_EQ(std::vector<std::string>{}, StateFiles()) << "an uninterrupted run left files in XDG_STATE_HOME";
    if (!link_.empty()) {
      EXPECT_EQ("", LinkProblem()) << "an uninterrupted " << command.label << " did not write in place";
    }
    return took;
  }

  // A fresh process loads the archive after a kill, as the next user of it would: `check`, or
  // `list -l`, taken in turn. On a whole archive it must end normally with what that command prints
  // for the archive now at the path, and say nothing but, when it found an interrupted change and
  // undid it, that it did so (an archive it undid a change to must be the old one), or, when it
  // found the change finished, that it is complete (the archive must be the new one).
  void LoadAfterKill(const Command& command, int k, Outcomes& outcomes, std::string& said) {
    const bool listing = k % 2 == 1;
    std::vector<std::string> args = listing ? std::vector<std::string>{"list", archive_, "-l"}
                                            : std::vector<std::string>{"check", archive_};
    ScriptRun run = RunCliIn(dir_.path(), args, env_);
    said = args[0] + " exited " + std::to_string(run.status) + ", said \"" + run.err + "\"";
    const bool undone = run.err == UndoneText(archive_);
    const bool completed = run.err == CompletedText(archive_);
    if (undone) ++outcomes.undone;
    if (!FileExists(archive_)) return;
    const std::string bytes = ReadFile(archive_);
    const std::string& before = Before(command);
    if (bytes != before && bytes != command.fresh) return;  // damage, described with the archive
    const std::string expected = listing ? LongListing(bytes) : "";
    std::string wrong;
    if (run.status != 0) wrong += ", exit status " + std::to_string(run.status);
    if (!run.err.empty() && !undone && !completed) wrong += ", said \"" + run.err + "\"";
    if (undone && bytes != before) wrong += ", said it undid the change but the archive is the new one";
    if (completed && bytes != command.fresh) wrong += ", said the change is complete but the archive is the old one";
    if (run.out != expected) wrong += ", printed other than the " + args[0] + " of the archive";
    if (!wrong.empty()) outcomes.misloads.push_back(args[0] + " after kill " + std::to_string(k) + wrong.substr(1));
  }

  const std::string& Before(const Command& command) const { return command.before.empty() ? old_ : command.before; }

  // Kills the program at random moments of the command (KillMoments) and sorts what each kill left.
  // Where the archive has a second link, so that the command writes in place, a fresh process
  // loads it first. Where none of the command's kills landed inside the write, up to seven times as
  // many again may still find it: a rename's write of one name field lasts a millisecond or two,
  // less than the start of the process it is in varies by on a busy machine.
  Outcomes KillRepeatedly(const Command& command, std::chrono::microseconds longest, std::mt19937& random) {
    Outcomes outcomes;
    bool archiveIsOld = false;
    KillMoments moments(longest);
    for (int k = 0; k < command.kills || (outcomes.inside() == 0 && k < 8 * command.kills); ++k) {
      if (!archiveIsOld) WriteFile(archive_, old_);
      if (!link_.empty()) {
        std::string problem = LinkProblem();
        EXPECT_EQ("", problem) << "before kill " << k;
        if (!problem.empty()) break;
      }
      std::unique_ptr<ScriptProcess> ready = Ready(command);
      const std::chrono::microseconds wait = moments.Next(k, random);
      Running running = Begin(command, std::move(ready));
      pid_t pid = running.pid();
      std::this_thread::sleep_for(wait);
      running.Kill();
      ++outcomes.kills;
      const Landed landed = WhereTheKillLanded(command.fresh, pid);
      moments.Tell(landed, wait);
      switch (landed) {
        case Landed::Before:
          ++outcomes.before;
          break;
        case Landed::Making:
          ++outcomes.making;
          break;
        case Landed::Replacing:
          ++outcomes.replacing;
          break;
        case Landed::After:
          ++outcomes.after;
          break;
      }

      std::string loadSaid;
      if (!link_.empty()) LoadAfterKill(command, k, outcomes, loadSaid);
      std::string bytes = FileExists(archive_) ? ReadFile(archive_) : std::string();
      archiveIsOld = FileExists(archive_) && bytes == old_;
      std::string linkProblem = link_.empty() ? "" : LinkProblem();
      if (FileExists(archive_) && bytes == Before(command) && linkProblem.empty()) {
        ++outcomes.old;
      } else if (FileExists(archive_) && bytes == command.fresh && linkProblem.empty()) {
        ++outcomes.fresh;
      } else {
        ++outcomes.damaged;
        archiveIsOld = false;
        std::ostringstream what;
        what << "killed after " << wait.count() << " us: ";
        if (!FileExists(archive_)) {
          what << "no archive at all";
        } else {
          std::string problem = PackingProblem(bytes);
          what << bytes.size() << " bytes (old " << Before(command).size() << ", new " << command.fresh.size() << ")"
               << (bytes == Before(command) || bytes == command.fresh ? ""
                   : problem.empty()                                  ? ", packed but neither"
                                                                      : ", " + problem);
        }
        if (!linkProblem.empty()) what << "; " << linkProblem;
        if (!loadSaid.empty()) what << "; then " << loadSaid;
        outcomes.damage.push_back(what.str());
      }
      CheckLeftovers(pid, outcomes);
      if (!link_.empty()) {
        for (const std::string& f : StateFiles()) outcomes.strangers.push_back(f);
        fs::remove_all(state_);
        fs::create_directories(state_);
      }
    }
    return outcomes;
  }

  // src/added.bin, 2 MB, imported at the top level: the lines that import it through the window,
  // and the archive that makes of these entries.
  std::vector<std::string> ImportLines() const {
    return {"click 1002", "choose " + (dir_ / "src/added.bin"), "key enter"};
  }
  std::string Imported(const std::vector<TestEntry>& entries) {
    const std::string added = Pattern(2'000'000, 4242);
    WriteFile(dir_ / "src/added.bin", added);
    std::vector<TestEntry> imported = entries;
    imported.push_back({"added.bin", added});
    return PackArchive(imported);
  }

  void Report(const std::string& command, const Outcomes& o) {
    std::cout << command << ": " << o.kills << " kills, " << o.before << " before the write, " << o.making
              << " while the new archive was made, " << o.replacing << " while it took the archive's place, "
              << o.after << " after; archive old " << o.old << ", new " << o.fresh << ", damaged " << o.damaged
              << "; leftovers of no known name " << o.strangers.size();
    if (!link_.empty())
      std::cout << "; loads that undid the change " << o.undone << ", went wrong " << o.misloads.size();
    std::cout << std::endl;
    std::string damage;
    for (const std::string& d : o.damage) damage += "\n  " + d;
    std::string strangers;
    for (std::size_t i = 0; i < o.strangers.size() && i < 10; ++i) strangers += "\n  " + o.strangers[i];
    EXPECT_GT(o.inside(), 0) << command
                             << ": no kill landed inside the write, so none tried what a kill there leaves";
    EXPECT_EQ(0, o.damaged) << command << ": archives neither old nor new:" << damage;
    EXPECT_EQ(0u, o.strangers.size()) << command << ": files left under other names:" << strangers;
    std::string misloads;
    for (std::size_t i = 0; i < o.misloads.size() && i < 10; ++i) misloads += "\n  " + o.misloads[i];
    EXPECT_EQ(0u, o.misloads.size()) << command << ": loads after the kill that went wrong:" << misloads;
  }
};

TEST_F(KillLoopTest, ImportAndDeletionKilledAtRandomMomentsLeaveTheOldOrTheNewArchive) {
  const std::vector<TestEntry> entries = LargeArchive();
  old_ = PackArchive(entries);
  ASSERT_GE(old_.size(), 50u << 20);
  const std::vector<std::string> doomed = Doomed(300);

  const Command import = {"import", ImportLines(), {}, Imported(entries), kKillsPerCommand};
  const std::string afterDeletion = PackArchive(Without(entries, StoredNames("sounds", doomed)));
  const Command deletion = {"deletion", DeleteLines("sounds", doomed), {}, afterDeletion, kKillsPerCommand};
  // Edit > Undo of that deletion: the archive it kept renamed back over the one it made.
  std::vector<std::string> undoLines = DeleteLines("sounds", doomed);
  undoLines.push_back("menu 40030");
  const Command undo = {"undo of the deletion", undoLines, {}, old_, kKillsPerCommand, afterDeletion};

  std::mt19937 random(KillSeed());

  std::chrono::microseconds importTakes = RunThrough(import);
  std::chrono::microseconds deletionTakes = RunThrough(deletion);
  std::chrono::microseconds undoTakes = RunThrough(undo);
  std::cout << "uninterrupted: import " << importTakes.count() / 1000 << " ms, deletion "
            << deletionTakes.count() / 1000 << " ms, undo " << undoTakes.count() / 1000 << " ms" << std::endl;

  Report("import", KillRepeatedly(import, importTakes, random));
  Report("deletion", KillRepeatedly(deletion, deletionTakes, random));
  Report("undo", KillRepeatedly(undo, undoTakes, random));
}

// With a second hard link the archive cannot be replaced by a rename without the other name keeping
// the old archive, so an import, a deletion (in the window and with parcelscope-cli) and a rename
// all write over the archive itself. Killed at any moment, they leave it, once a fresh process has
// loaded it, old or new under both names.
TEST_F(KillLoopTest, InPlaceRewritesAndRenamesKilledAtRandomMomentsLeaveTheOldOrTheNewArchive) {
  // Smaller than the other test's: each rewrite in place first copies the bytes it will overwrite
  // into its journal, and each kill is followed by a load.
  const std::vector<TestEntry> entries = LargeArchive(200);
  const std::vector<std::string> doomed = Doomed(200);
  old_ = PackArchive(entries);
  WriteFile(archive_, old_);
  link_ = dir_ / "links/demo.gob";
  fs::create_directories(dir_ / "links");
  fs::create_hard_link(archive_, link_);
  ASSERT_EQ("", LinkProblem());

  const std::string afterImport = Imported(entries);
  const std::string afterDeletion = PackArchive(Without(entries, StoredNames("sounds", doomed)));
  std::vector<TestEntry> renamed = entries;
  for (TestEntry& e : renamed) {
    if (e.name == "sounds\\file150.bin") e.name = "sounds\\moved150.bin";
  }
  std::vector<std::string> deleteArgs = {"delete", archive_};
  for (const std::string& f : doomed) deleteArgs.push_back("sounds/" + f);
  // Edit > Undo of a deletion (the journal it kept copied back in place) and of a rename (the old
  // name patched back).
  std::vector<std::string> undoDeletion = DeleteLines("sounds", doomed);
  undoDeletion.push_back("menu 40030");
  const std::vector<std::string> undoRename = {
      "select 1000 sounds", "select 1001 file150.bin", "click 1017", "type 1014 moved150.bin", "click 1",
      "menu 40030"};
  const Command commands[] = {
      {"import in place", ImportLines(), {}, afterImport, kKillsPerRewriteInPlace},
      {"deletion in place", DeleteLines("sounds", doomed), {}, afterDeletion, kKillsPerRewriteInPlace},
      {"undo of a deletion in place", undoDeletion, {}, old_, kKillsPerRewriteInPlace, afterDeletion},
      {"undo of a rename in place", undoRename, {}, old_, kKillsPerRename, PackArchive(renamed)},
      {"cli add in place", {}, {"add", archive_, dir_ / "src/added.bin"}, afterImport, kKillsPerRewriteInPlace},
      {"cli delete in place", {}, deleteArgs, afterDeletion, kKillsPerRewriteInPlace},
      {"cli rename in place",
       {},
       {"rename", archive_, "sounds/file150.bin", "sounds/moved150.bin"},
       PackArchive(renamed),
       kKillsPerRename},
  };

  std::mt19937 random(KillSeed());

  std::vector<std::chrono::microseconds> takes;
  std::cout << "uninterrupted:";
  for (const Command& command : commands) {
    takes.push_back(RunThrough(command));
    std::cout << " " << command.label << " " << takes.back().count() / 1000 << " ms;";
  }
  std::cout << std::endl;
  ASSERT_EQ("", LinkProblem());

  for (std::size_t i = 0; i < std::size(commands); ++i) {
    Report(commands[i].label, KillRepeatedly(commands[i], takes[i], random));
  }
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
      } else if (boxes.size() == 1 && IsInUseBox(boxes[0])) {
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
