// What killed rewrites left, and what killed windows kept for an undo, is cleared by the next write
// to the archive, whichever writes it: the command-line tool's add, the program's Import and its
// Delete. Files of the forms a rewrite makes
// are planted beside the archive and in the temporary folder before the write; only those that
// belong to this archive and to a process that has ended may go.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "files/file_services.h"
#include "files/journal.h"
#include "tests/support/fixtures.h"

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

// A process that has come and gone: its number names nothing now.
pid_t EndedProcess() {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  int wait = 0;
  ::waitpid(pid, &wait, 0);
  return pid;
}

// A process that runs, doing nothing, until the object goes.
class SleepingProcess {
 public:
  SleepingProcess() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(fds[1]);
      char byte;
      while (::read(fds[0], &byte, 1) < 0 && errno == EINTR) {
      }
      ::_exit(0);
    }
    ::close(fds[0]);
    wake_ = fds[1];
  }
  ~SleepingProcess() {
    ::close(wake_);
    int wait = 0;
    ::waitpid(pid_, &wait, 0);
  }
  SleepingProcess(const SleepingProcess&) = delete;
  SleepingProcess& operator=(const SleepingProcess&) = delete;
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int wake_ = -1;
};

// State: the user's state folder, where a kept journal of the archive is named for its path.
enum class Place { Beside, Temporary, State };
enum class Maker { Ended, Sleeping, ThisTest, Writer };
enum class Kind { File, Link, Folder, OtherUsersFile };

struct Leftover {
  const char* what;
  Place place;
  const char* form;  // the name, PID standing for the maker's process number
  Maker maker;
  Kind kind;
  bool removed;
};

// The archive is A.gob, as every writer below names it.
const Leftover kLeftovers[] = {
    {"beside the archive, of a run that ended", Place::Beside, ".A.gob.parcelscope-PID-1.new", Maker::Ended,
     Kind::File, true},
    {"in the temporary folder, of a run that ended", Place::Temporary, "parcelscope-A.gob-PID-7.tmp", Maker::Ended,
     Kind::File, true},
    {"beside the archive, of a run that still goes on", Place::Beside, ".A.gob.parcelscope-PID-2.new",
     Maker::Sleeping, Kind::File, false},
    {"in the temporary folder, of a run that still goes on", Place::Temporary, "parcelscope-A.gob-PID-8.tmp",
     Maker::Sleeping, Kind::File, false},
    {"of the test's own process", Place::Temporary, "parcelscope-A.gob-PID-9.tmp", Maker::ThisTest, Kind::File,
     false},
    {"beside the archive, of the writer itself", Place::Beside, ".A.gob.parcelscope-PID-3.new", Maker::Writer,
     Kind::File, false},
    {"in the temporary folder, of the writer itself", Place::Temporary, "parcelscope-A.gob-PID-10.tmp", Maker::Writer,
     Kind::File, false},
    {"beside the archive, for another archive", Place::Beside, ".B.gob.parcelscope-PID-1.new", Maker::Ended,
     Kind::File, false},
    {"in the temporary folder, for another archive", Place::Temporary, "parcelscope-B.gob-PID-1.tmp", Maker::Ended,
     Kind::File, false},
    {"for an archive whose name goes on past this one's", Place::Temporary, "parcelscope-A.gob-1-PID-2.tmp",
     Maker::Ended, Kind::File, false},
    {"a number the program does not write", Place::Temporary, "parcelscope-A.gob-0PID-3.tmp", Maker::Ended,
     Kind::File, false},
    {"the temporary form beside the archive", Place::Beside, "parcelscope-A.gob-PID-4.tmp", Maker::Ended, Kind::File,
     false},
    {"a link of the form beside the archive", Place::Beside, ".A.gob.parcelscope-PID-5.new", Maker::Ended, Kind::Link,
     false},
    {"a link of the form in the temporary folder", Place::Temporary, "parcelscope-A.gob-PID-5.tmp", Maker::Ended,
     Kind::Link, false},
    {"a folder of the form", Place::Temporary, "parcelscope-A.gob-PID-6.tmp", Maker::Ended, Kind::Folder, false},
    {"another user's file of the form", Place::Beside, ".A.gob.parcelscope-PID-6.new", Maker::Ended,
     Kind::OtherUsersFile, false},
    {"what a run that ended kept for an undo", Place::Beside, ".A.gob.parcelscope-PID-11.undo", Maker::Ended,
     Kind::File, true},
    {"what a run that ended kept in the state folder for an undo", Place::State, "PID-14.undo", Maker::Ended,
     Kind::File, true},
    {"what a run that still goes on keeps for an undo", Place::Beside, ".A.gob.parcelscope-PID-12.undo",
     Maker::Sleeping, Kind::File, false},
    {"what the writer itself keeps for an undo", Place::Beside, ".A.gob.parcelscope-PID-15.undo", Maker::Writer,
     Kind::File, false},
    {"kept for an undo of another archive", Place::Beside, ".B.gob.parcelscope-PID-13.undo", Maker::Ended, Kind::File,
     false},
};

struct Writer {
  const char* what;
  // Runs the write in dir, with TMP set to tmp; plant is called once the writer runs and before
  // it writes, with its process number when that is known.
  std::function<int(const TempDir& dir, const std::string& tmp, const std::function<void(pid_t)>& plant)> run;
  std::vector<TestEntry> after;  // the archive's entries once written
};

const std::vector<TestEntry> kEntries = {{"a.txt", "alpha"}, {"sounds\\x.wav", "xx"}};

int RunCli(const TempDir& dir, const std::string& tmp, const std::function<void(pid_t)>& plant) {
  plant(-1);
  return RunCliIn(dir.path(), {"add", "A.gob", "n1.txt"}, {{"TMP", tmp}}).status;
}

// The program is started on the archive; the rest of the script is its write.
int RunProgram(const TempDir& dir, const std::string& tmp, const std::function<void(pid_t)>& plant,
               const std::vector<std::string>& write) {
  ScriptProcess program(ScriptProcess::Runner::Fork, dir.path(), {{"TMP", tmp}});
  program.Send("start A.gob");
  const std::string why = program.WaitUntilWaiting();
  if (!why.empty()) {
    ADD_FAILURE() << why;
    return -1;
  }
  plant(program.pid());
  for (const std::string& line : write) program.Send(line);
  const ScriptRun run = program.Finish();
  EXPECT_EQ("", run.err);
  EXPECT_EQ(std::vector<std::string>{}, TranscriptLines(run.out, "box ")) << run.out;
  return run.status;
}

TEST(Leftovers, OnlyThoseOfThisArchiveAndOfAnEndedRunGoAtTheNextWrite) {
  const std::vector<TestEntry> added = {{"a.txt", "alpha"}, {"sounds\\x.wav", "xx"}, {"n1.txt", "one"}};
  const Writer writers[] = {
      {"parcelscope-cli add", RunCli, added},
      {"Import",
       [](const TempDir& dir, const std::string& tmp, const std::function<void(pid_t)>& plant) {
         return RunProgram(dir, tmp, plant, {"click 1002", "choose " + (dir / "n1.txt"), "key enter"});
       },
       added},
      {"Delete",
       [](const TempDir& dir, const std::string& tmp, const std::function<void(pid_t)>& plant) {
         return RunProgram(dir, tmp, plant, {"select 1000 sounds", "select 1001 x.wav", "click 1016"});
       },
       {{"a.txt", "alpha"}}},
  };
  SleepingProcess sleeping;
  ASSERT_GT(sleeping.pid(), 0);
  for (const Writer& writer : writers) {
    SCOPED_TRACE(writer.what);
    TempDir dir;
    const std::string tmp = dir / "tmp";
    fs::create_directories(tmp);
    WriteFile(dir / "A.gob", PackArchive(kEntries));
    WriteFile(dir / "n1.txt", "one");
    WriteFile(dir / "target.txt", "a link's target");
    const pid_t ended = EndedProcess();
    ASSERT_TRUE(::kill(ended, 0) != 0 && errno == ESRCH);

    std::vector<std::string> planted(std::size(kLeftovers));
    std::vector<bool> wanted(std::size(kLeftovers), false);
    auto plant = [&](pid_t writerPid) {
      for (std::size_t i = 0; i < std::size(kLeftovers); ++i) {
        const Leftover& l = kLeftovers[i];
        if (l.maker == Maker::Writer && writerPid < 0) continue;
        // Only the system's own administrator can give a file to another user.
        if (l.kind == Kind::OtherUsersFile && ::geteuid() != 0) continue;
        const pid_t pid = l.maker == Maker::Ended      ? ended
                          : l.maker == Maker::Sleeping ? sleeping.pid()
                          : l.maker == Maker::ThisTest ? ::getpid()
                                                       : writerPid;
        std::string name = l.form;
        name.replace(name.find("PID"), 3, std::to_string(pid));
        std::string path = l.place == Place::Beside ? dir / name : tmp + "/" + name;
        if (l.place == Place::State) {
          path = files::KeptPrefixInStateFolder(files::ResolvedPath(dir / "A.gob")) + name;
          fs::create_directories(fs::path(path).parent_path());
        }
        switch (l.kind) {
          case Kind::File:
          case Kind::OtherUsersFile:
            WriteFile(path, "left behind at full size");
            break;
          case Kind::Link:
            fs::create_symlink(dir / "target.txt", path);
            break;
          case Kind::Folder:
            fs::create_directory(path);
            break;
        }
        if (l.kind == Kind::OtherUsersFile) {
          ASSERT_EQ(0, ::chown(path.c_str(), 12345, 12345));
        }
        planted[i] = path;
        wanted[i] = true;
      }
    };
    EXPECT_EQ(0, writer.run(dir, tmp, plant));
    EXPECT_EQ(PackArchive(writer.after), ReadFile(dir / "A.gob")) << "the write was not made";
    for (std::size_t i = 0; i < std::size(kLeftovers); ++i) {
      if (!wanted[i]) continue;
      const Leftover& l = kLeftovers[i];
      EXPECT_EQ(!l.removed, fs::exists(fs::symlink_status(planted[i])))
          << l.what << (l.removed ? " was left" : " was removed");
    }
    EXPECT_EQ("a link's target", ReadFile(dir / "target.txt"));
  }
}

}  // namespace
