// parcelscope-cli mount, run as a process over a real FUSE mount, and used with the ordinary tools
// a person would use on a folder: cp, sed -i, rm, mv, mkdir, ls, find, grep. Each mount is
// unmounted, and its process waited for with a time limit, whatever a test finds, so a fault can
// fail a test but never leave it hanging or a mount behind.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/fixtures.h"

using testing_support::FileExists;
using testing_support::PackArchive;
using testing_support::ParseArchive;
using testing_support::Pattern;
using testing_support::ReadFile;
using testing_support::RunCliIn;
using testing_support::ScriptRun;
using testing_support::TempDir;
using testing_support::TestEntry;
using testing_support::WriteFile;

namespace {

using Clock = std::chrono::steady_clock;

// A shell command's standard output (standard error with it), and its exit status; it is given
// a minute at most.
struct Shell {
  int status;
  std::string out;
};
Shell Sh(const std::string& dir, const std::string& command) {
  const std::string line = "cd '" + dir + "' && timeout 60 sh -c '" + command + "' 2>&1";
  FILE* pipe = ::popen(line.c_str(), "r");
  std::string out;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  const int status = ::pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

// The processes of this user whose environment holds the line entry ("TMP=/x").
std::vector<pid_t> ProcessesWithEnvironment(const std::string& entry) {
  std::vector<pid_t> found;
  for (const auto& proc : std::filesystem::directory_iterator("/proc")) {
    const std::string name = proc.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream environ(proc.path() / "environ", std::ios::binary);
    std::string line;
    while (std::getline(environ, line, '\0')) {
      if (line == entry) {
        found.push_back(static_cast<pid_t>(std::stol(name)));
        break;
      }
    }
  }
  return found;
}

// Whether the process is still there and not only waiting to be reaped.
bool Alive(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return false;
  const std::size_t end = text.rfind(')');
  return end != std::string::npos && end + 2 < text.size() && text[end + 2] != 'Z';
}

bool IsMounted(const std::string& point) {
  std::ifstream mounts("/proc/self/mountinfo");
  std::string line;
  while (std::getline(mounts, line)) {
    std::istringstream words(line);
    std::string id, parent, device, root, where;
    words >> id >> parent >> device >> root >> where;
    if (where == point) return true;
  }
  return false;
}

// Why mounts cannot be tested here, or nothing when they can.
std::string WhyNoMounts() {
  if (::access("/dev/fuse", R_OK | W_OK) != 0) return "/dev/fuse cannot be opened here";
  if (Sh("/", "command -v fusermount3").status != 0) return "fusermount3 is not installed";
  TempDir dir;
  const ScriptRun help = RunCliIn(dir.path(), {"mount", "--help"});
  if (help.status != 0) return "this parcelscope-cli was built without libfuse3";
  return {};
}

#define SKIP_WITHOUT_MOUNTS() \
  do { \
    static const std::string why = WhyNoMounts(); \
    if (!why.empty()) GTEST_SKIP() << "no mount: " << why; \
  } while (false)

// parcelscope-cli mount ARCHIVE POINT --foreground, in a process of its own, its standard error
// kept in a file.
class Mount {
 public:
  Mount(const std::string& dir, const std::string& archive, const std::string& point, bool readOnly = false)
      : point_(dir + "/" + point), err_(dir + "/" + point + ".err") {
    ::mkdir(point_.c_str(), 0755);
    pid_ = ::fork();
    if (pid_ == 0) {
      if (::chdir(dir.c_str()) != 0) ::_exit(127);
      // The mount's private folder and the rewrite's temporary file go into the test's folder.
      const std::string tmp = dir + "/tmp";
      ::mkdir(tmp.c_str(), 0700);
      ::setenv("TMP", tmp.c_str(), 1);
      const int err = ::open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(err, 2);
      std::vector<const char*> argv = {PARCELSCOPE_CLI_BINARY, "mount", archive.c_str(), point.c_str(),
                                       "--foreground"};
      if (readOnly) argv.push_back("--read-only");
      argv.push_back(nullptr);
      ::execv(argv[0], const_cast<char* const*>(argv.data()));
      ::_exit(127);
    }
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (!IsMounted(point_) && Clock::now() < deadline && !Exited()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    mounted_ = IsMounted(point_);
  }
  ~Mount() {
    if (IsMounted(point_)) Sh("/", "fusermount3 -u -z \"" + point_ + "\"");
    if (!Wait(std::chrono::seconds(20))) {
      ::kill(pid_, SIGKILL);
      Wait(std::chrono::seconds(5));
      Sh("/", "fusermount3 -u -z \"" + point_ + "\"");
    }
  }
  Mount(const Mount&) = delete;
  Mount& operator=(const Mount&) = delete;

  bool mounted() const { return mounted_; }
  pid_t pid() const { return pid_; }
  std::string err() const { return ReadFile(err_); }

  // Unmounts as a user does and waits for the process to have written everything back; its exit
  // status, or -1 when it did not end in time.
  int Unmount() {
    Sh("/", "fusermount3 -u \"" + point_ + "\"");
    return Wait(std::chrono::seconds(30)) ? status_ : -1;
  }
  // Kills the process as a power cut or the OOM killer would, and takes the mount away.
  void Kill() {
    ::kill(pid_, SIGKILL);
    Wait(std::chrono::seconds(10));
    Sh("/", "fusermount3 -u -z \"" + point_ + "\"");
  }

 private:
  bool Exited() {
    if (done_) return true;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      done_ = true;
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return done_;
  }
  bool Wait(std::chrono::seconds limit) {
    const auto deadline = Clock::now() + limit;
    while (!Exited() && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return done_;
  }

  std::string point_;
  std::string err_;
  pid_t pid_ = -1;
  bool mounted_ = false;
  bool done_ = false;
  int status_ = -1;
};

std::string Cli(const std::string& dir, const std::vector<std::string>& args, int expected = 0) {
  const ScriptRun run = RunCliIn(dir, args);
  EXPECT_EQ(expected, run.status) << run.err;
  return run.out + run.err;
}

// Entries at the top and in folders, in UTF-8 and Windows-1252, an empty one, and a folder
// spelled two ways, which extract makes two folders of.
const std::vector<TestEntry> kClean = {
    {"a.txt", "alpha\n"},      {"sounds\\x.wav", Pattern(300000, 3)}, {"sounds\\y.wav", "yyy"},
    {"caf\xE9.txt", "1252\n"}, {"docs\\readme", "read me\n"},         {"docs\\na\xC3\xAFve", "utf8\n"},
    {"DOCS\\empty", ""},
};
// The same with names that cannot be files in a folder: up and out of it, an empty part, and one
// name twice; and one that differs from another only in case, which is a file of its own.
std::vector<TestEntry> WithBadNames() {
  std::vector<TestEntry> all = kClean;
  all.insert(all.end(), {{"..\\escape", "out"}, {"gap\\\\x", "gap"}, {"A.TXT", "twin"}, {"a.txt", "second"}});
  return all;
}

TEST(Mount, ShowsWhatExtractWritesAndWhatItLeavesOut) {
  SKIP_WITHOUT_MOUNTS();
  TempDir dir;
  WriteFile(dir / "A.gob", PackArchive(WithBadNames()));
  Cli(dir.path(), {"extract", "A.gob", "-C", "extracted"}, 1);
  Mount mount(dir.path(), "A.gob", "mnt", true);
  ASSERT_TRUE(mount.mounted()) << mount.err();
  EXPECT_EQ("", Sh(dir.path(), "cp -r mnt copied && diff -r copied extracted").out);
  EXPECT_EQ(
      "parcelscope-cli: not shown: ..\\escape: the name would leave its folder\n"
      "parcelscope-cli: not shown: gap\\\\x: the name would leave its folder\n"
      "parcelscope-cli: not shown: a.txt: another entry has the same name\n",
      mount.err());
  EXPECT_EQ(
      "mnt/A.TXT\nmnt/DOCS\nmnt/DOCS/empty\nmnt/a.txt\nmnt/caf\xC3\xA9.txt\nmnt/docs\nmnt/docs/na\xC3\xAFve\n"
      "mnt/docs/readme\nmnt/sounds\nmnt/sounds/x.wav\nmnt/sounds/y.wav\n",
      Sh(dir.path(), "find mnt -mindepth 1 | LC_ALL=C sort").out);
  EXPECT_EQ("mnt/a.txt:alpha\n", Sh(dir.path(), "grep -r alpha mnt").out);
  EXPECT_EQ("300000\n", Sh(dir.path(), "stat -c %s mnt/sounds/x.wav").out);
  // du counts what the files hold, in blocks of 512 bytes rounded up, as stat gives them.
  EXPECT_EQ("592\n", Sh(dir.path(), "du -s -B512 mnt | cut -f1").out);
  // Read only: every change is refused.
  EXPECT_NE(0, Sh(dir.path(), "touch mnt/new").status);
  EXPECT_NE(0, Sh(dir.path(), "rm mnt/a.txt").status);
  EXPECT_EQ(0, mount.Unmount());
  EXPECT_EQ(PackArchive(WithBadNames()), ReadFile(dir / "A.gob"));
}

// The stored names and contents of the archive at path, in index order.
std::vector<TestEntry> Entries(const std::string& path) {
  std::vector<TestEntry> found;
  for (const auto& e : ParseArchive(ReadFile(path))) found.push_back({e.name, e.data});
  return found;
}

std::string Names(const std::vector<TestEntry>& entries) {
  std::string names;
  for (const TestEntry& e : entries) names += e.name + "\n";
  return names;
}

TEST(Mount, CommandLinesThatMountNothing) {
  SKIP_WITHOUT_MOUNTS();
  TempDir dir;
  WriteFile(dir / "A.gob", PackArchive(kClean));
  WriteFile(dir / "file", "");
  ::mkdir((dir / "mnt").c_str(), 0755);
  const std::string usage = "usage: parcelscope-cli mount ARCHIVE MOUNTPOINT [--read-only] [--foreground]";
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"mount", "A.gob"}, usage},
      {{"mount", "A.gob", "mnt", "more"}, usage},
      {{"mount", "-x", "A.gob", "mnt"}, "mount takes no option -x; " + usage},
      {{"mount", "A.gob", "missing"}, "A.gob: cannot mount on missing: No such file or directory"},
      {{"mount", "A.gob", "file"}, "A.gob: cannot mount on file: Not a directory"},
      // It would answer its own reads of the archive and wait for itself.
      {{"mount", "A.gob", "."}, "A.gob: cannot mount on .: the archive lies inside it"},
      {{"mount", "B.gob", "mnt"}, "B.gob: cannot open: No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    const ScriptRun run = RunCliIn(dir.path(), c.args);
    EXPECT_EQ(2, run.status);
    EXPECT_NE(std::string::npos, run.err.find(c.err)) << run.err;
    EXPECT_FALSE(IsMounted(dir / "mnt"));
  }
}

TEST(Mount, ChangesMadeWithOrdinaryToolsAreWrittenBack) {
  SKIP_WITHOUT_MOUNTS();
  TempDir dir;
  WriteFile(dir / "A.gob", PackArchive(WithBadNames()));
  WriteFile(dir / "in/new.txt", "brand new\n");
  WriteFile(dir / "in/tree/one", "1");
  // Not in the tree cp -r copies: the order a folder lists its files in is the file system's, and
  // the new entries come in the order they are made.
  WriteFile(dir / "in/two", "22");
  {
    Mount mount(dir.path(), "A.gob", "mnt");
    ASSERT_TRUE(mount.mounted()) << mount.err();
    const Shell edits =
        Sh(dir.path(),
           "set -e; cp in/new.txt mnt/new.txt; sed -i s/alpha/ALPHA/ mnt/a.txt; rm mnt/sounds/y.wav; "
           "mv mnt/docs/readme mnt/docs/README; mkdir mnt/made; cp -r in/tree mnt/made/; "
           "cp in/two mnt/made/tree/two; mv mnt/made/tree/two mnt/sounds/two; echo more >> mnt/caf\xC3\xA9.txt; "
           "mkdir mnt/empty; : > mnt/sounds/x.wav.new; mv mnt/sounds/x.wav.new mnt/sounds/x.wav");
    EXPECT_EQ(0, edits.status) << edits.out;
    EXPECT_EQ("mnt/a.txt:ALPHA\n", Sh(dir.path(), "grep -r ALPHA mnt").out);
    // The new contents wait in files only the user can read, in a folder only the user can enter.
    EXPECT_EQ("700\n", Sh(dir.path(), "stat -c %a tmp/parcelscope-mount-*").out);
    const std::string modes = Sh(dir.path(), "find tmp/parcelscope-mount-* -type f -printf \"%m\\n\" | sort -u").out;
    EXPECT_TRUE(modes == "600\n" || modes.empty()) << modes;
    EXPECT_EQ(0, mount.Unmount()) << mount.err();
    EXPECT_EQ("", Sh(dir.path(), "ls tmp").out);
  }
  // The folder left empty cannot be an entry; everything else is, each in the place of the entry
  // it replaced, the new ones after every entry kept, and the entries the mount did not show are
  // kept as they were.
  const std::vector<TestEntry> expected = {
      {"a.txt", "ALPHA\n"},
      {"sounds\\x.wav", ""},
      {"caf\xE9.txt", "1252\nmore\n"},
      {"docs\\README", "read me\n"},
      {"docs\\na\xC3\xAFve", "utf8\n"},
      {"DOCS\\empty", ""},
      {"..\\escape", "out"},
      {"gap\\\\x", "gap"},
      {"A.TXT", "twin"},
      {"a.txt", "second"},
      {"new.txt", "brand new\n"},
      {"made\\tree\\one", "1"},
      {"sounds\\two", "22"},
  };
  const std::vector<TestEntry> after = Entries(dir / "A.gob");
  EXPECT_EQ(Names(expected), Names(after));
  for (std::size_t i = 0; i < expected.size() && i < after.size(); ++i) EXPECT_EQ(expected[i].data, after[i].data);
  // Sound but for the names it always had, which check names as in an archive packed of the same.
  WriteFile(dir / "expected.gob", PackArchive(expected));
  EXPECT_EQ(Cli(dir.path(), {"check", "expected.gob"}, 1), Cli(dir.path(), {"check", "A.gob"}, 1));
}

TEST(Mount, EachKindOfChangeGivesTheIndexItShould) {
  SKIP_WITHOUT_MOUNTS();
  struct Case {
    const char* what;
    std::string command;
    std::string names;  // the index afterwards, a stored name a line
  };
  const std::string all = Names(kClean);
  const std::vector<Case> cases = {
      {"nothing", "ls -R mnt > /dev/null", all},
      {"a folder made and removed again", "mkdir mnt/x && rmdir mnt/x", all},
      {"only the case of a name", "mv mnt/docs/readme mnt/docs/README",
       "a.txt\nsounds\\x.wav\nsounds\\y.wav\ncaf\xE9.txt\ndocs\\README\ndocs\\na\xC3\xAFve\nDOCS\\empty\n"},
      {"an entry renamed over another", "mv mnt/sounds/y.wav mnt/sounds/x.wav",
       "a.txt\nsounds\\x.wav\ncaf\xE9.txt\ndocs\\readme\ndocs\\na\xC3\xAFve\nDOCS\\empty\n"},
      {"two names swapped through a third",
       "cd mnt && mv a.txt t && mv caf\xC3\xA9.txt a.txt && mv t caf\xC3\xA9.txt",
       "caf\xE9.txt\nsounds\\x.wav\nsounds\\y.wav\na.txt\ndocs\\readme\ndocs\\na\xC3\xAFve\nDOCS\\empty\n"},
      {"a whole folder removed", "rm -r mnt/sounds",
       "a.txt\ncaf\xE9.txt\ndocs\\readme\ndocs\\na\xC3\xAFve\nDOCS\\empty\n"},
      {"a file made and removed again", "echo x > mnt/gone && rm mnt/gone", all},
      {"a file truncated to nothing", "truncate -s 0 mnt/a.txt", all},
      {"a folder moved into itself is refused", "mv mnt/docs mnt/docs/inner; true", all},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    WriteFile(dir / "A.gob", PackArchive(kClean));
    {
      Mount mount(dir.path(), "A.gob", "mnt");
      ASSERT_TRUE(mount.mounted()) << mount.err();
      const Shell run = Sh(dir.path(), c.command);
      EXPECT_EQ(0, run.status) << run.out;
      EXPECT_EQ(0, mount.Unmount()) << mount.err();
    }
    EXPECT_EQ(c.names, Names(Entries(dir / "A.gob")));
    EXPECT_EQ("", Cli(dir.path(), {"check", "A.gob"}));
  }
}

TEST(Mount, AFileRemovedWhileOpenCanStillBeRead) {
  SKIP_WITHOUT_MOUNTS();
  TempDir dir;
  WriteFile(dir / "A.gob", PackArchive(kClean));
  Mount mount(dir.path(), "A.gob", "mnt");
  ASSERT_TRUE(mount.mounted()) << mount.err();
  // The rewrite that drops it moves every other entry's bytes; the open file keeps its own.
  const Shell run = Sh(dir.path(),
                       "exec 3< mnt/a.txt; rm mnt/a.txt; echo new > mnt/new.txt; "
                       "dd if=/dev/null of=mnt/new.txt conv=notrunc,fsync status=none; "
                       "stat -L -c %s /dev/fd/3; cat <&3");
  EXPECT_EQ("6\nalpha\n", run.out);
  EXPECT_EQ("new.txt\n", Cli(dir.path(), {"list", "A.gob", "new*"}));
  EXPECT_EQ(0, mount.Unmount());
}

TEST(Mount, InTheBackgroundChangesAreWrittenASecondAfterTheClose) {
  SKIP_WITHOUT_MOUNTS();
  TempDir dir;
  WriteFile(dir / "A.gob", PackArchive(kClean));
  ::mkdir((dir / "mnt").c_str(), 0755);
  // Without --foreground the command ends once the folder is there, the mount going on alone.
  const ScriptRun started = RunCliIn(dir.path(), {"mount", "A.gob", "mnt"}, {{"TMP", dir.path()}});
  EXPECT_EQ(0, started.status) << started.err;
  const bool mounted = IsMounted(dir / "mnt");
  EXPECT_TRUE(mounted);
  if (mounted) {
    EXPECT_EQ(0, Sh(dir.path(), "echo later > mnt/later.txt").status);
    std::string listed;
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (listed.find("later.txt") == std::string::npos && Clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      listed = RunCliIn(dir.path(), {"list", "A.gob"}).out;
    }
    EXPECT_NE(std::string::npos, listed.find("later.txt\n")) << listed;
  }
  // fusermount3 -u returns before the mount's last write-back ends: the test waits for the mount
  // process itself (no child of its own by now), found by the TMP that only it was given.
  const std::vector<pid_t> processes = ProcessesWithEnvironment("TMP=" + dir.path());
  EXPECT_EQ(1u, processes.size());
  if (mounted) Sh(dir.path(), "fusermount3 -u mnt");
  auto deadline = Clock::now() + std::chrono::seconds(20);
  for (pid_t p : processes) {
    while (Alive(p) && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(Alive(p));
  }
  deadline = Clock::now() + std::chrono::seconds(10);
  while (IsMounted(dir / "mnt") && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (IsMounted(dir / "mnt")) Sh(dir.path(), "fusermount3 -u -z mnt");
  EXPECT_EQ("", Sh(dir.path(), "ls -d parcelscope-mount-* 2>/dev/null").out);
  EXPECT_EQ("later\n", Cli(dir.path(), {"extract", "-O", "A.gob", "later.txt"}));
}

TEST(Mount, RenamesAlonePatchTheNamesInPlaceAtOnce) {
  SKIP_WITHOUT_MOUNTS();
  TempDir dir;
  WriteFile(dir / "A.gob", PackArchive(kClean));
  struct stat before {};
  ::stat((dir / "A.gob").c_str(), &before);
  Mount mount(dir.path(), "A.gob", "mnt");
  ASSERT_TRUE(mount.mounted()) << mount.err();
  // A program that asks for its file to be on the disk has the archive written when it asks.
  EXPECT_EQ(0, Sh(dir.path(),
                  "mv mnt/sounds mnt/noises && mv mnt/a.txt mnt/noises/a.txt && "
                  "dd if=/dev/null of=mnt/noises/a.txt conv=notrunc,fsync status=none")
                   .status);
  EXPECT_EQ("noises\\a.txt\nnoises\\x.wav\nnoises\\y.wav\n", Cli(dir.path(), {"list", "A.gob", "noises"}));
  struct stat after {};
  ::stat((dir / "A.gob").c_str(), &after);
  // The same file, its size unchanged: the names were written over in place.
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_EQ(before.st_size, after.st_size);
  EXPECT_EQ(0, mount.Unmount());
  EXPECT_EQ("", Cli(dir.path(), {"check", "A.gob"}));
}

TEST(Mount, WhatTheArchiveCannotHoldIsRefusedAtTheCall) {
  SKIP_WITHOUT_MOUNTS();
  TempDir dir;
  WriteFile(dir / "A.gob", PackArchive(kClean));
  Mount mount(dir.path(), "A.gob", "mnt");
  ASSERT_TRUE(mount.mounted()) << mount.err();
  const std::string long124(124, 'n');
  const std::string long125(125, 'n');
  struct Case {
    const char* what;
    std::string command;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"a name past 127 bytes", "touch mnt/docs/" + long124, "File name too long"},
      {"a folder renamed so a name below passes 127 bytes", "mv mnt/sounds mnt/" + long125, "File name too long"},
      {"a backslash, which would make two names of one", "touch \"mnt/a\\\\b\"", "Invalid argument"},
      {"a symbolic link", "ln -s a.txt mnt/link", "Invalid argument"},
      {"a hard link", "ln mnt/a.txt mnt/second", "Invalid argument"},
      {"a pipe", "mkfifo mnt/pipe", "Invalid argument"},
      {"a file larger than an archive can hold", "truncate -s 3G mnt/a.txt", "File too large"},
      {"a name the folder has but for case", "touch mnt/A.txt", "File exists"},
      {"a folder with files in it", "rmdir mnt/docs", "Directory not empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Shell run = Sh(dir.path(), c.command);
    EXPECT_NE(0, run.status);
    EXPECT_NE(std::string::npos, run.out.find(c.error)) << run.out;
  }
  EXPECT_EQ(0, mount.Unmount());
  EXPECT_EQ(PackArchive(kClean), ReadFile(dir / "A.gob"));
}

TEST(Mount, AnotherProgramsChangeTurnsTheMountReadOnly) {
  SKIP_WITHOUT_MOUNTS();
  TempDir dir;
  WriteFile(dir / "A.gob", PackArchive(kClean));
  Mount mount(dir.path(), "A.gob", "mnt");
  ASSERT_TRUE(mount.mounted()) << mount.err();
  EXPECT_EQ(0, Sh(dir.path(), "echo mine > mnt/mine.txt").status);
  Cli(dir.path(), {"rename", "A.gob", "a.txt", "b.txt"});
  // The mount notices within a second or two, and from then on refuses every change.
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (Sh(dir.path(), "touch mnt/probe && rm mnt/probe").status == 0 && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_NE(std::string::npos, Sh(dir.path(), "touch mnt/later").out.find("Read-only file system"));
  EXPECT_NE(std::string::npos, mount.err().find("The GOB file has been changed by another program. The mount is "
                                                "read-only now"))
      << mount.err();
  // What was not written is kept, and said where.
  EXPECT_EQ(1, mount.Unmount());
  EXPECT_NE(std::string::npos, mount.err().find("not written: mine.txt is kept in ")) << mount.err();
  EXPECT_EQ("b.txt\nsounds\\x.wav\n", Cli(dir.path(), {"list", "A.gob"}).substr(0, 19));
  EXPECT_EQ("", Cli(dir.path(), {"check", "A.gob"}));
}

TEST(Mount, AKillDuringTheWriteBackLeavesTheOldArchiveOrTheNew) {
  SKIP_WITHOUT_MOUNTS();
  TempDir dir;
  std::vector<TestEntry> entries;
  for (int i = 0; i < 40; ++i) entries.push_back({"big\\" + std::to_string(i), Pattern(1 << 20, i)});
  const std::string old = PackArchive(entries);
  std::vector<TestEntry> grown = entries;
  grown.push_back({"added", Pattern(4 << 20, 99)});
  WriteFile(dir / "added", grown.back().data);
  int oldSeen = 0;
  int newSeen = 0;
  for (int delay = 0; delay <= 60; delay += 3) {
    SCOPED_TRACE("killed " + std::to_string(delay) + " ms into the write-back");
    WriteFile(dir / "A.gob", old);
    {
      Mount mount(dir.path(), "A.gob", "mnt");
      ASSERT_TRUE(mount.mounted()) << mount.err();
      ASSERT_EQ(0, Sh(dir.path(), "cp added mnt/added").status);
      // An fsync has the archive written at once; the kill comes while that goes on.
      const pid_t writer = ::fork();
      if (writer == 0) {
        ::execl("/bin/sh", "sh", "-c",
                ("exec dd if=/dev/null of='" + dir.path() + "/mnt/added' conv=notrunc,fsync status=none 2>/dev/null")
                    .c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(delay));
      mount.Kill();
      const auto deadline = Clock::now() + std::chrono::seconds(20);
      int status = 0;
      while (::waitpid(writer, &status, WNOHANG) == 0 && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
    // The next command puts back whatever a write in place left half done.
    EXPECT_EQ("", RunCliIn(dir.path(), {"check", "A.gob"}).out);
    const std::vector<TestEntry> now = Entries(dir / "A.gob");
    const bool isOld = Names(now) == Names(entries);
    EXPECT_TRUE(isOld || Names(now) == Names(grown)) << Names(now);
    for (std::size_t i = 0; i < now.size() && i < grown.size(); ++i) EXPECT_EQ(grown[i].data, now[i].data);
    (isOld ? oldSeen : newSeen)++;
  }
  std::printf("killed write-backs: %d left the old archive, %d the new\n", oldSeen, newSeen);
}

// A killed mount leaves its private folder in TMP with what it had not written; the next mount
// names it and what it holds, and leaves it there. An empty one goes; what is not such a folder of
// this user's (a link, another mode) is not looked into.
TEST(Mount, WhatAKilledMountLeftIsNamedAtTheNextMount) {
  SKIP_WITHOUT_MOUNTS();
  TempDir dir;
  WriteFile(dir / "A.gob", PackArchive(kClean));
  {
    Mount mount(dir.path(), "A.gob", "mnt");
    ASSERT_TRUE(mount.mounted()) << mount.err();
    // Killed before the quiet second is over: the new file is in the private folder only.
    ASSERT_EQ(0, Sh(dir.path(), "echo unwritten > mnt/new.txt").status);
    mount.Kill();
  }
  EXPECT_EQ(PackArchive(kClean), ReadFile(dir / "A.gob"));
  const Shell left = Sh(dir.path(), "ls -d tmp/parcelscope-mount-*");
  ASSERT_EQ(0, left.status) << left.out;
  const std::string folder = dir.path() + "/" + left.out.substr(0, left.out.size() - 1);
  EXPECT_EQ("unwritten\n", ReadFile(folder + "/1-new.txt"));
  // One killed with nothing unwritten, and what only looks like a mount's folder.
  {
    Mount mount(dir.path(), "A.gob", "mnt");
    ASSERT_TRUE(mount.mounted()) << mount.err();
    mount.Kill();
  }
  ASSERT_EQ(0, Sh(dir.path(),
                  "mkdir -m 0755 tmp/parcelscope-mount-open && echo x > tmp/parcelscope-mount-open/1-x && "
                  "mkdir -m 0700 elsewhere && echo y > elsewhere/1-y && "
                  "ln -s ../elsewhere tmp/parcelscope-mount-link")
                   .status);
  {
    Mount mount(dir.path(), "A.gob", "mnt", true);
    ASSERT_TRUE(mount.mounted()) << mount.err();
    EXPECT_EQ("parcelscope-cli: " + dir.path() +
                  "/A.gob: changes a mount had not written when it was ended are "
                  "kept: in " +
                  folder + ": 1-new.txt\n",
              mount.err());
    EXPECT_EQ(0, mount.Unmount());
  }
  EXPECT_EQ("unwritten\n", ReadFile(folder + "/1-new.txt"));
  // Each name on a line of its own, in any order: the kept folder's is random.
  const std::string listed = Sh(dir.path(), "ls -d tmp/parcelscope-mount-*").out;
  EXPECT_EQ(3, std::count(listed.begin(), listed.end(), '\n')) << listed;
  for (const std::string& name : {folder.substr(dir.path().size() + 1), std::string("tmp/parcelscope-mount-link"),
                                  std::string("tmp/parcelscope-mount-open")}) {
    EXPECT_NE(std::string::npos, listed.find(name + "\n")) << listed;
  }
  EXPECT_EQ("y\n", ReadFile(dir / "elsewhere/1-y"));
}

// Once one file of a folder is read, the others' bytes are handed to the kernel's cache ahead of
// their reads; a file changed meanwhile must still read as changed, never as the archive held it.
TEST(Mount, FilesReadAheadStillReadAsChanged) {
  SKIP_WITHOUT_MOUNTS();
  TempDir dir;
  std::vector<TestEntry> entries;
  for (int i = 0; i < 200; ++i)
    entries.push_back({"d\\f" + std::to_string(1000 + i), "old " + std::to_string(i) + "\n"});
  WriteFile(dir / "A.gob", PackArchive(entries));
  Mount mount(dir.path(), "A.gob", "mnt");
  ASSERT_TRUE(mount.mounted()) << mount.err();
  const Shell run = Sh(dir.path(),
                       "cat mnt/d/f1000 >/dev/null; echo new >> mnt/d/f1199; printf x > mnt/d/f1198; "
                       "sed -i s/old/sed/ mnt/d/f1197; cat mnt/d/f1197 mnt/d/f1198 mnt/d/f1199 mnt/d/f1001");
  EXPECT_EQ("sed 197\nxold 199\nnew\nold 1\n", run.out);
  EXPECT_EQ(0, mount.Unmount()) << mount.err();
  EXPECT_EQ("old 199\nnew\n", Cli(dir.path(), {"extract", "-O", "A.gob", "d/f1199"}));
}

TEST(Mount, AHundredThousandEntriesListAsAFolderDoes) {
  SKIP_WITHOUT_MOUNTS();
  TempDir dir;
  std::vector<TestEntry> entries;
  for (int i = 0; i < 100000; ++i)
    entries.push_back({"d" + std::to_string(i % 300) + "\\f" + std::to_string(i), "x"});
  WriteFile(dir / "A.gob", PackArchive(entries));
  Mount mount(dir.path(), "A.gob", "mnt", true);
  ASSERT_TRUE(mount.mounted()) << mount.err();
  for (const char* command : {"ls -R mnt | wc -l", "ls -R mnt | wc -l", "find mnt | wc -l", "find mnt | wc -l"}) {
    const auto start = Clock::now();
    const Shell run = Sh(dir.path(), command);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    std::printf("%s: %s in %lld ms\n", command, run.out.substr(0, run.out.size() - 1).c_str(),
                static_cast<long long>(ms));
    // ls -R: a line per entry and per folder, a heading and a blank line per folder, and the top's.
    EXPECT_EQ(std::string(command).rfind("ls", 0) == 0 ? "100901\n" : "100301\n", run.out);
  }
  EXPECT_EQ(0, mount.Unmount());
}

}  // namespace
