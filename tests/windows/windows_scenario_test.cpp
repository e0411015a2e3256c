// The scenario tables of tests/scenarios through the Windows program: every case run through
// parcelscope-script.exe under Wine, its script on standard input, with the system's own dialogs,
// controls and message boxes (only the Open and Save dialogs answered through the program's seam).
// The transcript must be the Linux one once the scenario's folder, which Windows names as a drive
// path with backslashes, is put back as $DIR with slashes; what else differs on Windows the table
// says next to the case ("windows: " lines, tests/scenarios/README.md). One case runs again with its
// script in a file named on the command line, the program's other way of reading a script.
//
// Built and run on Linux, through tests/windows/run.sh, which gives it Wine's prefix and a display.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "frontends/script/script_verbs.h"
#include "tests/support/fixtures.h"
#include "tests/support/scenarios.h"

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

using Clock = std::chrono::steady_clock;

const std::string kProgram = PARCELSCOPE_WINDOWS_BUILD "/parcelscope-script.exe";
const std::string kProbe = PARCELSCOPE_WINDOWS_BUILD "/probe.exe";

// Wine's drive Z: is the root of the Linux file system, so a Linux path is Z: and the same path
// with backslashes.
std::string WindowsPath(const std::string& linuxPath) {
  std::string out = "Z:" + linuxPath;
  for (char& c : out) {
    if (c == '/') c = '\\';
  }
  return out;
}

bool EndsPath(char c) { return c == ' ' || c == '"' || c == '\n'; }

// $DIR as the program names the folder, and the slashes of the path that goes on from it as
// backslashes.
std::string ProgramForm(std::string line, const std::string& windowsDir) {
  for (std::size_t at = 0; (at = line.find("$DIR", at)) != std::string::npos;) {
    line.replace(at, 4, windowsDir);
    at += windowsDir.size();
    for (; at < line.size() && !EndsPath(line[at]); ++at) {
      if (line[at] == '/') line[at] = '\\';
    }
  }
  return line;
}

bool SameLetters(const std::string& text, std::size_t at, const std::string& word) {
  if (text.size() - at < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[at + i])) != std::tolower(static_cast<unsigned char>(word[i]))) {
      return false;
    }
  }
  return true;
}

// The transcript's form of the folder: $DIR, and slashes in the path that goes on from it. The
// folder list shows a folder in lower case, so the folder is found in any case.
std::string LinuxForm(std::string text, const std::string& windowsDir) {
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (!SameLetters(text, at, windowsDir)) continue;
    text.replace(at, windowsDir.size(), "$DIR");
    std::size_t end = at + 4;
    for (; end < text.size() && !EndsPath(text[end]); ++end) {
      if (text[end] == '\\') text[end] = '/';
    }
    at = end - 1;
  }
  return text;
}

// A Windows program under Wine, its standard input a pipe the test writes to.
class WineProcess {
 public:
  WineProcess(const std::vector<std::string>& command, const std::string& dir,
              const std::map<std::string, std::string>& env, const std::string& out, const std::string& err) {
    std::signal(SIGPIPE, SIG_IGN);
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    std::fflush(nullptr);
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      if (::dup2(pipe[0], 0) < 0) ::_exit(96);
      if (::chdir(dir.c_str()) != 0) ::_exit(98);
      ApplyEnvironment(env);
      int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      int e = err.empty() ? ::dup(2) : ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (o < 0 || e < 0 || ::dup2(o, 1) < 0 || ::dup2(e, 2) < 0) ::_exit(95);
      std::signal(SIGPIPE, SIG_DFL);
      std::vector<char*> argv;
      argv.push_back(const_cast<char*>("wine"));
      for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
      argv.push_back(nullptr);
      ::execvp("wine", argv.data());
      ::_exit(127);
    }
    ::close(pipe[0]);
    input_ = pipe[1];
  }
  ~WineProcess() {
    CloseInput();
    if (running_) Kill();
  }
  WineProcess(const WineProcess&) = delete;
  WineProcess& operator=(const WineProcess&) = delete;

  void Send(const std::string& line) {
    if (input_ < 0) return;
    std::string text = line + "\n";
    for (std::size_t done = 0; done < text.size();) {
      ssize_t n = ::write(input_, text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;  // the program has ended and takes no more
      done += static_cast<std::size_t>(n);
    }
  }
  void CloseInput() {
    if (input_ >= 0) ::close(input_);
    input_ = -1;
  }
  bool Ended() {
    if (!running_) return true;
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid_;
  }
  void Kill() {
    if (!running_) return;
    ::kill(pid_, SIGKILL);
    Wait(std::chrono::hours(1));
  }
  // The exit status, or -1 when the program had not ended within limit (it is killed then).
  int Wait(std::chrono::milliseconds limit) {
    const Clock::time_point deadline = Clock::now() + limit;
    while (running_) {
      int wait = 0;
      pid_t done = ::waitpid(pid_, &wait, WNOHANG);
      if (done == pid_) {
        running_ = false;
        status_ = ExitStatus(wait);
        break;
      }
      if (Clock::now() > deadline) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &wait, 0);
        running_ = false;
        status_ = -1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return status_;
  }

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  bool running_ = true;
  int status_ = -1;
};

std::string ReadIfThere(const std::string& path) { return FileExists(path) ? ReadFile(path) : ""; }

// The lock as another Parcelscope on Windows holds it: probe.exe takes it with the program's own
// file layer and keeps it until its standard input ends.
class WineLock : public HeldLock {
 public:
  WineLock(const std::string& path, const std::string& scratch)
      : said_(scratch + "/lock-" + std::to_string(++count_)),
        probe_({kProbe, "hold", WindowsPath(path)}, scratch, {}, said_, "") {}
  ~WineLock() override {
    probe_.CloseInput();
    probe_.Wait(std::chrono::seconds(30));
  }
  // Empty once the lock is held; otherwise what probe.exe said.
  std::string WaitHeld() {
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(30);
    for (;;) {
      std::string said = ReadIfThere(said_);
      if (said.rfind("locked", 0) == 0) return "";
      if (probe_.Ended() || Clock::now() > deadline) return said.empty() ? "probe.exe hold said nothing" : said;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

 private:
  static inline int count_ = 0;
  std::string said_;
  WineProcess probe_;
};

// Runs the script: lines are written as the program may take them; before a run of "! " lines
// the runner waits until the program has taken every line sent and waits for the next, which
// parcelscope-script.exe tells by writing the number of lines it has taken to a file named by
// PARCELSCOPE_SCRIPT_WAITING each time it is about to wait for one.
//
// Or, with the script as a file named on the command line, the program reads it from there and
// its standard input ends at once; such a script cannot have directives.
enum class ScriptFrom { StandardInput, File };

class WindowsRun {
 public:
  WindowsRun(const TempDir& dir, const PreparedScenario& p, ScriptFrom from = ScriptFrom::StandardInput)
      : dir_(dir), from_(from) {
    std::map<std::string, std::string> env = p.env;
    env["PARCELSCOPE_SCRIPT_WAITING"] = WindowsPath(scratch_ / "waiting");
    std::vector<std::string> command{kProgram};
    command.insert(command.end(), p.options.begin(), p.options.end());
    if (from == ScriptFrom::File) {
      std::string text;
      for (const ScriptLine& line : p.script) text += line.text + "\n";
      WriteFile(scratch_ / "script", text);
      command.push_back(WindowsPath(scratch_ / "script"));
    }
    program_ = std::make_unique<WineProcess>(command, dir.path(), env, scratch_ / "out", scratch_ / "err");
    if (from == ScriptFrom::File) program_->CloseInput();
  }

  std::unique_ptr<HeldLock> Lock(const std::string& path, int line) {
    auto lock = std::make_unique<WineLock>(path, scratch_.path());
    std::string why = lock->WaitHeld();
    if (!why.empty()) {
      ADD_FAILURE() << "scenario line " << line << ": cannot lock " << path << ": " << why;
      return nullptr;
    }
    return lock;
  }

  void Feed(const std::vector<ScriptLine>& script, OtherWriter& other) {
    if (from_ == ScriptFrom::File) {
      for (const ScriptLine& line : script) {
        if (line.text.rfind("! ", 0) == 0)
          ADD_FAILURE() << "scenario line " << line.number << ": a script file has no directives";
      }
      return;
    }
    int sent = 0;
    bool waited = false;
    for (const ScriptLine& line : script) {
      if (line.text.rfind("! ", 0) != 0) {
        other.Finish();
        program_->Send(line.text);
        ++sent;
        waited = false;
        continue;
      }
      if (!waited) {
        std::string why = WaitUntilWaiting(sent);
        if (!why.empty()) {
          ADD_FAILURE() << "scenario line " << line.number << ": before " << line.text << ": " << why;
          program_->Kill();
          return;
        }
        waited = true;
      }
      other.Apply(Words(line.text.substr(2)), line.number);
    }
    other.Finish();
  }

  ScriptRun Finish() {
    program_->CloseInput();
    ScriptRun run;
    run.status = program_->Wait(std::chrono::seconds(60));
    run.out = ReadIfThere(scratch_ / "out");
    run.err = ReadIfThere(scratch_ / "err");
    if (run.status == -1) run.err += "(killed: still running 60 s after its script ended)\n";
    return run;
  }

 private:
  std::string WaitUntilWaiting(int sent) {
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(30);
    std::string last;
    for (;;) {
      std::string told = ReadIfThere(scratch_ / "waiting");
      // Only a whole line counts; the last one is the latest wait.
      if (!told.empty() && told.back() == '\n') {
        told.pop_back();
        last = told.substr(told.rfind('\n') == std::string::npos ? 0 : told.rfind('\n') + 1);
        if (last == std::to_string(sent)) return "";
      }
      if (program_->Ended()) return "the program has ended before taking its next line";
      if (Clock::now() > deadline) {
        return "after 30 s the program had taken " + (last.empty() ? std::string("no") : last) + " of the " +
               std::to_string(sent) + " lines sent, and was not waiting for the next";
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

  const TempDir& dir_;
  ScriptFrom from_;
  TempDir scratch_;
  std::unique_ptr<WineProcess> program_;
};

void RunScenario(const Scenario& s, ScriptFrom from) {
  TempDir dir;
  const std::string windowsDir = WindowsPath(dir.path());
  PreparedScenario p;
  auto programDir = [&](const std::string& line) { return ProgramForm(line, windowsDir); };
  if (!PrepareScenario(s, dir, System::Windows, programDir, p)) return;
  if (!p.notRun.empty()) GTEST_SKIP() << s.file << ".scn: " << s.name << ": " << p.notRun;

  WindowsRun program(dir, p, from);
  OtherWriter other(dir, p.fixtures, [&](const std::string& path, int line) { return program.Lock(path, line); });
  program.Feed(p.script, other);
  ScriptRun run = program.Finish();
  std::string out = LinuxForm(run.out, windowsDir);
  std::string err = LinuxForm(run.err, windowsDir);
  EXPECT_EQ(p.expected, out) << s.file << ".scn line " << s.firstLine;
  EXPECT_EQ(p.expectedStatus, run.status) << err;
  EXPECT_EQ(p.expectedErr, err);
  CheckAfter(p, dir);
}

class WindowsScenarioTest : public ::testing::TestWithParam<Scenario> {};

TEST_P(WindowsScenarioTest, Transcript) { RunScenario(GetParam(), ScriptFrom::StandardInput); }

const Scenario& NamedScenario(const std::string& file, const std::string& name) {
  static const std::vector<Scenario> all = LoadScenarios(PARCELSCOPE_SCENARIO_DIR);
  for (const Scenario& s : all) {
    if (s.file == file && s.name == name) return s;
  }
  throw std::runtime_error("no scenario " + name + " in " + file + ".scn");
}

// parcelscope-script.exe FILE: the script read from the file gives the table's transcript. The
// case waits in the main window, in three other dialogs and in popup menus, and answers with keys,
// so the reading goes on in the file from each kind of wait.
TEST(WindowsScriptFile, ReadsTheScriptNamedOnTheCommandLine) {
  RunScenario(NamedScenario("shortcuts", "the_file_lists_context_menu"), ScriptFrom::File);
}

TEST(WindowsScriptFile, AFileThatCannotBeReadEndsTheRunWithStatus2) {
  TempDir dir;
  const std::string missing = WindowsPath(dir / "missing.script");
  std::map<std::string, std::string> env;
  WineProcess program({kProgram, missing}, dir.path(), env, dir / "out", dir / "err");
  program.CloseInput();
  EXPECT_EQ(2, program.Wait(std::chrono::seconds(60)));
  EXPECT_EQ("", ReadIfThere(dir / "out"));
  EXPECT_EQ("parcelscope-script: cannot read " + missing + "\n", ReadIfThere(dir / "err"));
}

// A verb of the script language that one system's back end cannot carry out is refused there by
// its name, wherever it stands in the script, as the table of verbs says: the Windows program for
// what only the stand-in has, the Linux one for what only the system's windows have.
TEST(ScriptVerbsOnEachSystem, AVerbOneSystemCannotCarryOutIsRefusedThereByName) {
  int refused = 0;
  for (const frontends::script::ScriptVerb& verb : frontends::script::kScriptVerbs) {
    if (verb.notOn.empty()) continue;
    ++refused;
    SCOPED_TRACE(std::string(verb.name) + " on " + std::string(verb.notOn));
    std::string line(verb.name);
    for (std::size_t w = 1; w < verb.fewestWords; ++w) line += " 1000";
    const std::string script = "start\n" + line + "\n";
    TempDir dir;
    ScriptRun run;
    if (verb.notOn == frontends::script::kWindows) {
      WriteFile(dir / "script", script);
      WineProcess program({kProgram, WindowsPath(dir / "script")}, dir.path(), {}, dir / "out", dir / "err");
      program.CloseInput();
      run.status = program.Wait(std::chrono::seconds(60));
      run.out = ReadIfThere(dir / "out");
      run.err = ReadIfThere(dir / "err");
    } else {
      run = RunScriptIn(dir.path(), script);
    }
    EXPECT_EQ("dialog 102 \"Parcelscope\"\n", run.out);
    EXPECT_EQ(1, run.status);
    EXPECT_EQ(
        "script line 2: verb '" + std::string(verb.name) + "' is not available on " + std::string(verb.notOn) + "\n",
        run.err);
  }
  // The table names some (dragout and edit on Windows, selection on Linux): a loop over none tests nothing.
  EXPECT_GT(refused, 0);
}

std::string ScenarioName(const ::testing::TestParamInfo<Scenario>& info) { return ScenarioTestName(info.param); }

INSTANTIATE_TEST_SUITE_P(Scenarios, WindowsScenarioTest, ::testing::ValuesIn(LoadScenarios(PARCELSCOPE_SCENARIO_DIR)),
                         ScenarioName);

}  // namespace
