// What other people, killed runs and stale files leave at the names the program keeps its journals
// under: the command line and the window act only on a journal that is this user's and that fits
// the archive as it is, pass over everything else with one message, and never lock the archive
// out. The cases that need a second user run as root and act as nobody; elsewhere they skip.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <sstream>
#include <thread>

#include "archive/archive_file.h"
#include "files/file.h"
#include "files/journal.h"
#include "files/replace.h"
#include "frontends/script/script_frontend.h"
#include "tests/support/fixtures.h"

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

constexpr uid_t kNobody = 65534;

const std::string kOwners = PackArchive({{"level1.dat", Pattern(3000, 1)}, {"b\\c.bin", Pattern(900, 2)}});
// Bytes someone else would like to see in the owner's archive.
const std::string kPlanted =
    PackArchive({{"level1.dat", std::string(3000, 'P')}, {"b\\c.bin", std::string(900, 'Q')}});

std::string JournalOf(const std::string& archive) { return files::JournalBeside(files::ResolvedPath(archive)); }

// A journal that would put `before` back over the archive, which holds kOwners: its writer wrote
// kOwners over `before` and died before removing it. It is as good a journal as the program ever
// writes, and names the archive's device and inode.
void LeaveJournalPuttingBack(const std::string& archive, const std::string& before) {
  WriteFile(archive, before);
  DieMidWriteInPlace(archive, kOwners, 0);
  ASSERT_EQ(kOwners, ReadFile(archive));
  ASSERT_TRUE(FileExists(JournalOf(archive)));
}

// The command line as another user, in a child that gives up root first.
ScriptRun RunCliAs(uid_t uid, const std::string& dir, const std::vector<std::string>& args,
                   const std::map<std::string, std::string>& env = {}) {
  ChildRun child = RunInChild([&](std::string& out) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0) return 97;
    ScriptRun run = RunCliIn(dir, args, env);
    out = std::to_string(run.status) + '\n' + std::to_string(run.out.size()) + '\n' + run.out + run.err;
    return 0;
  });
  ScriptRun run;
  if (child.status != 0) return run;
  const std::size_t line = child.output.find('\n');
  const std::size_t second = child.output.find('\n', line + 1);
  run.status = std::stoi(child.output.substr(0, line));
  const std::size_t length = std::stoul(child.output.substr(line + 1, second - line - 1));
  run.out = child.output.substr(second + 1, length);
  run.err = child.output.substr(second + 1 + length);
  return run;
}

class UntrustedJournal : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder is shared as /tmp is: anyone may make files in it, only their owner remove them.
    fs::permissions(dir_.path(), fs::perms::all | fs::perms::sticky_bit);
    WriteFile(archive_, kOwners);
    fs::permissions(archive_, fs::perms::owner_read | fs::perms::owner_write);
  }
  ScriptRun Cli(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {}) {
    return RunCliIn(dir_.path(), args, env);
  }
  TempDir dir_;
  std::string archive_ = dir_ / "a.gob";
};

// Another user's journal, however good, is never put back: not the first time, and not at every
// later load while its owner keeps it there.
TEST_F(UntrustedJournal, AnotherUsersJournalIsPassedOverAtEveryLoad) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to plant a journal as another user";
  LeaveJournalPuttingBack(archive_, kPlanted);
  const std::string journal = JournalOf(archive_);
  ASSERT_EQ(0, ::chown(journal.c_str(), kNobody, kNobody));
  for (int load = 0; load < 2; ++load) {
    ScriptRun run = Cli({"extract", "-O", "a.gob", "level1.dat"});
    EXPECT_EQ(0, run.status) << run.err;
    EXPECT_EQ(Pattern(3000, 1), run.out);
    EXPECT_EQ("parcelscope-cli: The file " + journal + " where a journal of a.gob" +
                  " would be is not one of this user's journals. It has been passed over.\n",
              run.err);
    EXPECT_EQ(kOwners, ReadFile(archive_));
  }
}

// Each kind of thing at the journal's name, the owner's own included: the archive is read as it
// is, whatever it was, and nothing there is followed, waited on or removed that is not the
// program's own.
struct Junk {
  const char* name;
  std::function<void(const std::string& journal, const std::string& dir)> plant;
  const char* said;  // "passed over", "left alone", or "" for nothing said
  bool stays;        // the thing is still at the journal's name after the load
};
// ctest's name of each case is its name, not the bytes of the struct.
void PrintTo(const Junk& junk, std::ostream* os) { *os << junk.name; }

void PlantBytes(const std::string& journal, const std::string& bytes) {
  WriteFile(journal, bytes);
  fs::permissions(journal, fs::perms::owner_read | fs::perms::owner_write);
}

const Junk kJunk[] = {
    {"a_folder", [](const std::string& j, const std::string&) { fs::create_directory(j); }, "passed over", true},
    {"a_fifo", [](const std::string& j, const std::string&) { ASSERT_EQ(0, ::mkfifo(j.c_str(), 0600)); },
     "passed over", true},
    {"a_link_to_a_good_journal",
     [](const std::string& j, const std::string& dir) {
       // The link leads to a journal that would put planted bytes back.
       const std::string other = dir + "/elsewhere.gob";
       LeaveJournalPuttingBack(other, kPlanted);
       fs::create_symlink(JournalOf(other), j);
     },
     "passed over", true},
    {"random_bytes", [](const std::string& j, const std::string&) { PlantBytes(j, Pattern(5000, 9)); }, "passed over",
     true},
    {"a_journal_anyone_may_write",
     [](const std::string& j, const std::string& dir) {
       LeaveJournalPuttingBack(dir + "/a.gob", kPlanted);
       fs::permissions(j, fs::perms::all);
     },
     "passed over", true},
    {"a_journal_of_another_file",
     [](const std::string& j, const std::string& dir) {
       const std::string other = dir + "/other.gob";
       LeaveJournalPuttingBack(other, kPlanted);
       fs::rename(JournalOf(other), j);
     },
     "left alone", true},
    {"a_journal_whose_tables_are_damaged",
     [](const std::string& j, const std::string& dir) {
       LeaveJournalPuttingBack(dir + "/a.gob", kPlanted);
       std::string bytes = ReadFile(j);
       bytes[bytes.size() - 3] ^= 0x55;
       PlantBytes(j, bytes);
     },
     "", false},
    {"the_beginning_of_a_journal",
     [](const std::string& j, const std::string&) { PlantBytes(j, std::string("PSJRN", 5)); }, "set aside", false},
    {"a_sparse_huge_file",
     [](const std::string& j, const std::string&) {
       PlantBytes(j, Pattern(64, 3));
       fs::resize_file(j, std::uintmax_t{20} << 30);
     },
     "passed over", true},
};

class JunkAtTheJournalsName : public ::testing::TestWithParam<Junk> {};

TEST_P(JunkAtTheJournalsName, NeverLocksTheArchiveOut) {
  const Junk& junk = GetParam();
  TempDir dir;
  const std::string archive = dir / "a.gob";
  WriteFile(archive, kOwners);
  const std::string journal = JournalOf(archive);
  junk.plant(journal, dir.path());
  if (::testing::Test::HasFatalFailure()) return;
  const std::string archiveBefore = ReadFile(archive);

  ScriptRun list = RunCliIn(dir.path(), {"list", "a.gob"});
  EXPECT_EQ(0, list.status) << list.err;
  EXPECT_EQ("level1.dat\nb\\c.bin\n", list.out);
  EXPECT_EQ(archiveBefore, ReadFile(archive));
  const std::string said = junk.said;
  if (said.empty()) {
    EXPECT_EQ("", list.err);
  } else {
    // One line, naming what was found.
    EXPECT_NE(std::string::npos, list.err.find(journal)) << list.err;
    EXPECT_NE(std::string::npos, list.err.find(said)) << list.err;
    EXPECT_EQ(1, std::count(list.err.begin(), list.err.end(), '\n')) << list.err;
  }
  std::error_code ec;
  EXPECT_EQ(junk.stays, fs::exists(fs::symlink_status(journal, ec))) << journal;
  if (said == "set aside") {
    EXPECT_TRUE(FileExists(files::TornJournalName(journal)));
  }

  // A write goes on past it too, and the archive is changed as asked.
  WriteFile(dir / "new.txt", "new");
  ScriptRun add = RunCliIn(dir.path(), {"add", "a.gob", "new.txt"});
  EXPECT_EQ(0, add.status) << add.err;
  ScriptRun after = RunCliIn(dir.path(), {"list", "a.gob"});
  EXPECT_EQ("level1.dat\nb\\c.bin\nnew.txt\n", after.out) << after.err;
}

INSTANTIATE_TEST_SUITE_P(Kinds, JunkAtTheJournalsName, ::testing::ValuesIn(kJunk),
                         [](const ::testing::TestParamInfo<Junk>& info) { return std::string(info.param.name); });

// A journal left by a rename killed once it was on the disk, and then the archive given other
// contents in place (the same inode): the journal fits neither, so it puts nothing back.
TEST_F(UntrustedJournal, AStaleJournalOverOtherContentsChangesNothing) {
  std::string field = "renamed.dat";
  field.resize(128, '\0');
  DieMidWriteInPlace(archive_, field, 24, true);
  const std::string other = PackArchive({{"x.bin", Pattern(400, 5)}, {"y.bin", Pattern(80, 6)}});
  // cp over it: the same file, cut and written again.
  WriteFile(archive_, other);
  ScriptRun run = Cli({"list", "a.gob"});
  EXPECT_EQ(0, run.status) << run.err;
  EXPECT_EQ("x.bin\ny.bin\n", run.out);
  EXPECT_EQ("parcelscope-cli: The journal " + JournalOf(archive_) +
                " of an interrupted change does not belong to a.gob as it is now. It has been left alone.\n",
            run.err);
  EXPECT_EQ(other, ReadFile(archive_));
}

// An interrupted write in place is found through every name of the file: its other hard link, and
// the name it was moved to.
TEST_F(UntrustedJournal, AnInterruptedWriteIsFoundThroughTheFilesOtherNames) {
  for (const std::string way : {"link", "move"}) {
    SCOPED_TRACE(way);
    const std::string other = dir_ / "b.gob";
    WriteFile(archive_, kPlanted);
    DieMidWriteInPlace(archive_, kOwners, 0);
    if (way == "link") {
      fs::create_hard_link(archive_, other);
    } else {
      fs::rename(archive_, other);
    }
    ScriptRun run = Cli({"extract", "-O", "b.gob", "level1.dat"});
    EXPECT_EQ(0, run.status) << run.err;
    EXPECT_EQ(std::string(3000, 'P'), run.out);
    EXPECT_NE(std::string::npos, run.err.find("It has been undone.")) << run.err;
    EXPECT_EQ(kPlanted, ReadFile(other));
    // Nothing is left to undo a later write through the first name.
    WriteFile(dir_ / "later.txt", "later");
    ASSERT_EQ(0, Cli({"add", "b.gob", "later.txt"}).status);
    if (way == "link") {
      ScriptRun again = Cli({"list", "a.gob"});
      EXPECT_EQ("level1.dat\nb\\c.bin\nlater.txt\n", again.out) << again.err;
      EXPECT_EQ("", again.err);
    }
    fs::remove(archive_);
    fs::remove(other);
  }
}

// A rewrite in place killed at random moments, read meanwhile through the other hard link by a
// user who cannot put the journal back: that reader gets the old bytes, the new ones, or a
// refusal, never wrong bytes with success; the owner's next load finishes the job.
TEST_F(UntrustedJournal, AReaderWhoCannotPutTheJournalBackNeverGetsWrongBytes) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to read as another user";
  fs::permissions(dir_.path(), fs::perms::all);
  const std::string big = PackArchive({{"level1.dat", Pattern(6 << 20, 1)}, {"b\\c.bin", Pattern(900, 2)}});
  const std::string link = dir_ / "link.gob";
  const std::string added = Pattern(4 << 20, 7);
  WriteFile(dir_ / "later.bin", added);
  std::mt19937 random(std::random_device{}());
  const std::string nobodyState = dir_ / "nobody-state";
  fs::create_directory(nobodyState);
  ASSERT_EQ(0, ::chown(nobodyState.c_str(), kNobody, kNobody));
  int wrong = 0, refused = 0, read = 0;
  for (int k = 0; k < 12; ++k) {
    fs::remove(link);
    WriteFile(archive_, big);
    fs::permissions(archive_, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
    fs::create_hard_link(archive_, link);
    {
      CliCommand add(dir_.path(), {"add", "a.gob", "later.bin"});
      std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 60000)(random)));
      add.Kill();
      add.Finish();
    }
    ScriptRun look = RunCliAs(kNobody, dir_.path(), {"extract", "-O", "link.gob", "level1.dat"},
                              {{"XDG_STATE_HOME", nobodyState}});
    if (look.status == 0) {
      ++read;
      if (look.out != Pattern(6 << 20, 1)) ++wrong;
    } else {
      ++refused;
    }
    // The owner's load through the other name puts it right.
    ScriptRun owner = Cli({"list", "link.gob"});
    EXPECT_EQ(0, owner.status) << owner.err;
    const std::string now = ReadFile(archive_);
    EXPECT_TRUE(now == big || owner.out == "level1.dat\nb\\c.bin\nlater.bin\n") << owner.out << owner.err;
    EXPECT_FALSE(files::HasJournal(archive_)) << owner.err;
  }
  EXPECT_EQ(0, wrong) << read << " reads, " << refused << " refusals";
}

// A state folder that is a link, or that others may write, is not used, and nothing is done
// through it: its mode stays, no journal is looked for or made in it, and it is said once.
TEST_F(UntrustedJournal, AStateFolderThatIsALinkIsNotUsed) {
  const std::string state = dir_ / "state";
  const std::string elsewhere = dir_ / "elsewhere";
  fs::create_directory(state);
  fs::create_directory(elsewhere);
  fs::permissions(elsewhere, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
  fs::create_directory_symlink(elsewhere, state + "/parcelscope");
  const std::map<std::string, std::string> env{{"XDG_STATE_HOME", state}};
  // A journal planted where the state folder's journal of the archive would be.
  LeaveJournalPuttingBack(dir_ / "planted.gob", kPlanted);
  const std::string planted = files::ResolvedPath(archive_);
  ::setenv("XDG_STATE_HOME", state.c_str(), 1);
  const std::string stateJournal = files::JournalInStateFolder(planted);
  ::unsetenv("XDG_STATE_HOME");
  fs::rename(JournalOf(dir_ / "planted.gob"), stateJournal);
  WriteFile(archive_, kOwners);

  // A second link sends the add in place, which would put its journal in the state folder.
  fs::create_hard_link(archive_, dir_ / "link.gob");
  WriteFile(dir_ / "new.txt", "new");
  ScriptRun add = Cli({"add", "a.gob", "new.txt"}, env);
  EXPECT_EQ(0, add.status) << add.err;
  EXPECT_EQ("parcelscope-cli: The state folder " + state +
                "/parcelscope is not used: it is a symbolic link. Interrupted changes are kept beside each archive "
                "instead.\n",
            add.err);
  ScriptRun extract = Cli({"extract", "-O", "a.gob", "level1.dat"}, env);
  EXPECT_EQ(Pattern(3000, 1), extract.out) << extract.err;
  EXPECT_EQ((fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
             fs::perms::others_exec),
            fs::status(elsewhere).permissions());
  std::vector<std::string> inElsewhere;
  for (const auto& e : fs::directory_iterator(elsewhere)) inElsewhere.push_back(e.path().filename().string());
  EXPECT_EQ(std::vector<std::string>{fs::path(stateJournal).filename().string()}, inElsewhere);
}

// A state folder made by the program, or one whose mode lets others look in, is its owner's alone.
TEST_F(UntrustedJournal, TheStateFolderIsMadeTheOwnersAlone) {
  const std::string state = dir_ / "state";
  fs::create_directory(state);
  fs::create_directory(state + "/parcelscope");
  fs::permissions(state + "/parcelscope", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  fs::create_hard_link(archive_, dir_ / "link.gob");
  // The folder beside the archive keeps nothing (a tmpfs) or takes nothing: either way the state
  // folder is where the journal goes, and the write is done.
  WriteFile(dir_ / "new.txt", "new");
  ScriptRun add = Cli({"add", "a.gob", "new.txt"}, {{"XDG_STATE_HOME", state}});
  EXPECT_EQ(0, add.status) << add.err;
  EXPECT_EQ(fs::perms::owner_all, fs::status(state + "/parcelscope").permissions());
}

// The archive's folder is full: the journal of a deletion in place cannot be written beside the
// archive, and goes to the state folder instead; the deletion is done.
TEST_F(UntrustedJournal, AJournalThatDoesNotFitBesideTheArchiveGoesToTheStateFolder) {
  const std::string archive = dir_ / "demo.gob";
  WriteFile(archive, PackArchive({{"readme.txt", "hello"}, {"sounds\\click.wav", Pattern(5000, 3)}}));
  fs::create_hard_link(archive, dir_ / "link.gob");
  const std::string state = dir_ / "state";
  const std::string beside = JournalOf(archive);
  ChildRun child = RunInChild([&](std::string& out) {
    if (::chdir(dir_.path().c_str()) != 0) return 98;
    ::setenv("XDG_STATE_HOME", state.c_str(), 1);
    // Every write of the journal beside the archive finds the disk full.
    class FullBeside : public files::FileFaults {
     public:
      explicit FullBeside(std::string path) : path_(std::move(path)) {}
      bool ShouldFail(files::FileOp op, const std::string& path) override {
        return path == path_ && (op == files::FileOp::Write || op == files::FileOp::Sync);
      }
      std::string path_;
    } faults(beside);
    files::SetFileFaults(&faults);
    std::istringstream in("start demo.gob\nselect 1000 sounds\nselect 1001 click.wav\nclick 1016\nshow\n");
    std::ostringstream transcript, errors;
    const int result = frontends::script::RunScript(in, transcript, errors);
    files::SetFileFaults(nullptr);
    out = transcript.str() + errors.str();
    return result;
  });
  EXPECT_EQ(0, child.status) << child.output;
  EXPECT_EQ(std::string::npos, child.output.find("box ")) << child.output;
  EXPECT_EQ(PackArchive({{"readme.txt", "hello"}}), ReadFile(archive)) << child.output;
  EXPECT_FALSE(FileExists(beside));
}

// A rewrite in place through one name, its writer dying at each step of it in turn, read meanwhile
// through the other hard link by a user who cannot put its journal back: the reader gets the old
// entry's bytes or a refusal ("Invalid GOB File"), never other bytes with success.
TEST_F(UntrustedJournal, EachStepOfARewriteInPlaceLeavesTheOtherNameRefusedOrWhole) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to read as another user";
  fs::permissions(dir_.path(), fs::perms::all);
  const std::string old = PackArchive({{"level1.dat", Pattern(6 << 20, 1)}, {"b\\c.bin", Pattern(900, 2)}});
  const std::string fresh = PackArchive(
      {{"added.bin", Pattern(5000, 4)}, {"level1.dat", Pattern(6 << 20, 1)}, {"b\\c.bin", Pattern(900, 2)}});
  const std::string link = dir_ / "link.gob";
  const std::string nobodyState = dir_ / "nobody-state";
  fs::create_directory(nobodyState);
  ASSERT_EQ(0, ::chown(nobodyState.c_str(), kNobody, kNobody));
  WriteFile(dir_ / "fresh.gob", fresh);
  int wrong = 0, refused = 0, whole = 0;
  for (long step = 1;; ++step) {
    fs::remove(link);
    WriteFile(archive_, old);
    fs::permissions(archive_, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
    fs::create_hard_link(archive_, link);
    // The writer dies at its step-th call of the file seam on the archive.
    ChildRun writer = RunInChild([&](std::string&) {
      class DieAt : public files::FileFaults {
       public:
        DieAt(std::string path, long step) : path_(std::move(path)), step_(step) {}
        bool ShouldFail(files::FileOp, const std::string& path) override {
          if (path == path_ && ++calls_ == step_) std::_Exit(42);
          return false;
        }
        std::string path_;
        long step_;
        long calls_ = 0;
      } dying(files::ResolvedPath(archive_), step);
      files::File source(dir_ / "fresh.gob", files::File::Mode::Read);
      files::SetFileFaults(&dying);
      files::ReplaceInPlace(source, static_cast<std::int64_t>(fresh.size()), files::ResolvedPath(archive_), nullptr);
      files::SetFileFaults(nullptr);
      return 0;
    });
    if (writer.status == 0) break;  // every step has been died at
    ASSERT_EQ(42, writer.status);
    ScriptRun look = RunCliAs(kNobody, dir_.path(), {"extract", "-O", "link.gob", "level1.dat"},
                              {{"XDG_STATE_HOME", nobodyState}});
    if (look.status != 0) {
      ++refused;
    } else if (look.out == Pattern(6 << 20, 1)) {
      ++whole;
    } else {
      ++wrong;
    }
    // The owner's load through the other name puts the old archive back, or finds the new one whole.
    ScriptRun owner = Cli({"list", "link.gob"});
    EXPECT_EQ(0, owner.status) << owner.err;
    const std::string now = ReadFile(archive_);
    EXPECT_TRUE(now == old || now == fresh) << "step " << step << ": " << now.size() << " bytes";
  }
  EXPECT_EQ(0, wrong) << whole << " whole, " << refused << " refused";
  EXPECT_GT(refused, 0);
  std::printf("steps died at: %d read whole, %d refused, %d wrong\n", whole, refused, wrong);
}

// The note that finds a journal by the file's device and inode outlived its file, whose inode this
// archive has since been given: the journal it names is another file's, and is passed over without
// a word, and the note goes.
TEST_F(UntrustedJournal, ANoteOfAFileWhoseInodeWasGivenAgainIsPassedOverSilently) {
  const std::string other = dir_ / "other.gob";
  LeaveJournalPuttingBack(other, kPlanted);
  const files::FileState mine = files::StateOfPath(archive_);
  ASSERT_TRUE(mine.known);
  const std::string note = files::JournalNoteFor(mine.device, mine.inode);
  ASSERT_FALSE(note.empty());
  fs::create_directories(fs::path(note).parent_path());
  WriteFile(note, std::string("PSJNOTE\1", 8) + JournalOf(other));
  fs::permissions(note, fs::perms::owner_read | fs::perms::owner_write);
  ScriptRun run = Cli({"list", "a.gob"});
  EXPECT_EQ(0, run.status) << run.err;
  EXPECT_EQ("level1.dat\nb\\c.bin\n", run.out);
  EXPECT_EQ("", run.err);
  EXPECT_EQ(kOwners, ReadFile(archive_));
  EXPECT_FALSE(FileExists(note));
  EXPECT_TRUE(FileExists(JournalOf(other)));
}

// A load of an archive whose journal does not fit it reads that journal's head and tables once, as
// the program loads (the recovery, then the look under the readers' lock), and never its old bytes.
TEST_F(UntrustedJournal, ALoadReadsAJournalThatDoesNotFitOnce) {
  DieMidWriteInPlace(archive_, std::string(3000, 'X'), 40);
  const std::string other = PackArchive({{"x.bin", Pattern(400, 5)}, {"y.bin", Pattern(80, 6)}});
  WriteFile(archive_, other + std::string(kOwners.size() - other.size(), '\0'));
  const std::string journal = JournalOf(archive_);
  ChildRun child = RunInChild([&](std::string& out) {
    class CountReads : public files::FileFaults {
     public:
      explicit CountReads(std::string path) : path_(std::move(path)) {}
      bool ShouldFail(files::FileOp op, const std::string& path) override {
        if (path == path_ && op == files::FileOp::Read) ++reads;
        return false;
      }
      std::string path_;
      int reads = 0;
    } counting(journal);
    files::SetFileFaults(&counting);
    archive::Catalogue catalogue;
    files::FileState state;
    bool refreshed = false;
    archive::LoadResult result = archive::LoadResult::Interrupted;
    std::string said;
    archive::ReadAfterRecovery(
        archive_,
        [&](const archive::RecoveryMessage& m) {
          said += m.text;
          return m.kind != archive::RecoveryMessage::Kind::Refusal;
        },
        [&] {
          result = archive::LoadCatalogue(
              archive_, catalogue, state, [](const archive::CatalogueEntry&) {}, refreshed);
          return result == archive::LoadResult::Interrupted;
        });
    files::SetFileFaults(nullptr);
    out = std::to_string(counting.reads) + " " + std::to_string(static_cast<int>(result)) + " " + said;
    return 0;
  });
  ASSERT_EQ(0, child.status);
  // Its first eight bytes before the writers' lock is taken (is it one of ours at all?), then the
  // head, the path and ranges, and the table: four reads, and none of them of its old bytes.
  EXPECT_EQ(0u, child.output.rfind("4 ", 0)) << child.output;
  EXPECT_NE(std::string::npos, child.output.find("does not belong to")) << child.output;
}

}  // namespace
