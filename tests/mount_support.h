// What the mount's tests share: parcelscope-cli mount run as a process over a real FUSE mount,
// shell commands run in a folder, and the archives the tests start from. Each mount is
// unmounted, and its process waited for with a time limit, whatever a test finds, so a fault can
// fail a test but never leave it hanging or a mount behind.
#pragma once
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
inline Shell Sh(const std::string& dir, const std::string& command) {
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
inline std::vector<pid_t> ProcessesWithEnvironment(const std::string& entry) {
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
inline bool Alive(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return false;
  const std::size_t end = text.rfind(')');
  return end != std::string::npos && end + 2 < text.size() && text[end + 2] != 'Z';
}

inline bool IsMounted(const std::string& point) {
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
inline std::string WhyNoMounts() {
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

inline std::string Cli(const std::string& dir, const std::vector<std::string>& args, int expected = 0) {
  const ScriptRun run = RunCliIn(dir, args);
  EXPECT_EQ(expected, run.status) << run.err;
  return run.out + run.err;
}

// Entries at the top and in folders, in UTF-8 and Windows-1252, an empty one, and a folder
// spelled two ways, which extract makes two folders of.
inline const std::vector<TestEntry> kClean = {
    {"a.txt", "alpha\n"},      {"sounds\\x.wav", Pattern(300000, 3)}, {"sounds\\y.wav", "yyy"},
    {"caf\xE9.txt", "1252\n"}, {"docs\\readme", "read me\n"},         {"docs\\na\xC3\xAFve", "utf8\n"},
    {"DOCS\\empty", ""},
};
// The same with names that cannot be files in a folder: up and out of it, an empty part, and one
// name twice; and one that differs from another only in case, which is a file of its own.
inline std::vector<TestEntry> WithBadNames() {
  std::vector<TestEntry> all = kClean;
  all.insert(all.end(), {{"..\\escape", "out"}, {"gap\\\\x", "gap"}, {"A.TXT", "twin"}, {"a.txt", "second"}});
  return all;
}

// The stored names and contents of the archive at path, in index order.
inline std::vector<TestEntry> Entries(const std::string& path) {
  std::vector<TestEntry> found;
  for (const auto& e : ParseArchive(ReadFile(path))) found.push_back({e.name, e.data});
  return found;
}

inline std::string Names(const std::vector<TestEntry>& entries) {
  std::string names;
  for (const TestEntry& e : entries) names += e.name + "\n";
  return names;
}

}  // namespace
