/*
 * Runs the code under test in child processes and gathers each run's exit status, output and
 * errors. A whole script runs in a forked child that hands both streams back through one pipe; a
 * script fed line by line, and the command-line tool, leave theirs in files of a scratch folder
 * that the parent reads. The two process classes share a life cycle: the constructor starts the
 * child, Finish or Kill reaps it and keeps its status, and the destructor kills what still runs.
 * The last part makes a child end in the middle of a journaled write in place.
 */
#include "tests/support/fixtures.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <streambuf>
#include <thread>

#include "files/file.h"
#include "files/journal.h"
#include "frontends/script/script_frontend.h"

namespace fs = std::filesystem;

namespace testing_support {

namespace {

// The script read with plain read() calls on a descriptor, so that a program waiting for its next
// line is seen blocked in a read of that descriptor.
class DescriptorReader : public std::streambuf {
 public:
  explicit DescriptorReader(int fd) : fd_(fd) {}

 protected:
  int_type underflow() override {
    ssize_t n = 0;
    do {
      n = ::read(fd_, buffer_, sizeof buffer_);
    } while (n < 0 && errno == EINTR);
    // The end of the pipe and a failed read both end the script.
    if (n <= 0) return traits_type::eof();
    // Whatever one read returned is handed on, even half a line. Reading on to fill the buffer
    // would block while lines already sent lay unprocessed.
    setg(buffer_, buffer_, buffer_ + n);
    return traits_type::to_int_type(buffer_[0]);
  }

 private:
  int fd_;
  char buffer_[4096];
};

}  // namespace

ScriptRun RunScriptIn(const std::string& dir, const std::string& script,
                      const std::map<std::string, std::string>& env, long failFileCall) {
  // A status of 98 means the folder could not be entered; 97 comes from RunInChild when something
  // here throws.
  ChildRun child = RunInChild([&](std::string& output) {
    if (::chdir(dir.c_str()) != 0) return 98;
    ApplyEnvironment(env);
    files::CountingFaults faults(failFileCall);
    // With 0, the default, no faults are installed and file calls run undisturbed.
    if (failFileCall > 0) files::SetFileFaults(&faults);
    std::istringstream in(script);
    std::ostringstream out;
    std::ostringstream err;
    int status = frontends::script::RunScript(in, out, err);
    // The faults object is a local of this lambda, so the pointer to it is withdrawn before it
    // goes out of scope.
    files::SetFileFaults(nullptr);
    if (files::OpenFileCount() != 0) err << "files left open: " << files::OpenFileCount() << '\n';
    // The transcript's length first, so the two streams come apart again.
    output = std::to_string(out.str().size()) + "\n" + out.str() + err.str();
    return status;
  });
  ScriptRun run;
  run.status = child.status;
  std::size_t newline = child.output.find('\n');
  // Output "ab\n" with errors "x" arrives as "3\nab\nx": the first newline is at 1, the three
  // bytes from 2 are the output and the rest the errors. A child that failed before filling its
  // output sends no newline, and both streams stay empty.
  if (newline != std::string::npos) {
    std::size_t length = std::stoul(child.output.substr(0, newline));
    run.out = child.output.substr(newline + 1, length);
    run.err = child.output.substr(newline + 1 + length);
  }
  return run;
}


ScriptProcess::ScriptProcess(Runner runner, const std::string& dir, const std::map<std::string, std::string>& env,
                             const std::vector<std::string>& options) {
  frontends::script::ScriptOptions scriptOptions;
  // The forked runner understands "--progress" and passes over other options; the executable gets
  // the whole list on its command line.
  for (const std::string& option : options) {
    if (option == "--progress") scriptOptions.progress = true;
  }
  // A program that has ended has closed its end of the pipe; a line sent after that must not end
  // the test with SIGPIPE.
  std::signal(SIGPIPE, SIG_IGN);
  int pipe[2];
  // Close-on-exec keeps the write end out of programs the test starts later; a copy held by one of
  // them would keep this script from ever reaching its end. The copy dup2 makes on descriptor 0
  // does not inherit the flag, so it survives the exec.
  if (::pipe2(pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  std::string outPath = scratch_ / "out";
  std::string errPath = scratch_ / "err";
  // Buffered output is written out first, so the child does not begin with a copy of it.
  std::fflush(nullptr);
  pid_ = ::fork();
  if (pid_ < 0) {
    ::close(pipe[0]);
    ::close(pipe[1]);
    throw std::runtime_error("fork failed");
  }
  // The child gives up its own copy of the write end, or it would wait for a line from itself
  // after the parent has closed the pipe.
  if (pid_ == 0) {
    ::close(pipe[1]);
    // Each step of the setup has its own exit status: 96 for standard input, 98 for the folder, 95
    // for the output files and 127 for a failed exec.
    if (::dup2(pipe[0], 0) < 0) ::_exit(96);
    ::close(pipe[0]);
    if (::chdir(dir.c_str()) != 0) ::_exit(98);
    ApplyEnvironment(env);
    if (runner == Runner::Executable) {
      int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) ::_exit(95);
      ::close(out);
      ::close(err);
      // An ignored signal stays ignored across an exec, so the parent's setting is undone here.
      std::signal(SIGPIPE, SIG_DFL);
      std::vector<char*> argv{const_cast<char*>(PARCELSCOPE_SCRIPT_BINARY)};
      for (const std::string& option : options) argv.push_back(const_cast<char*>(option.c_str()));
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    int status = 99;
    try {
      // Reading descriptor 0 itself makes the forked runner look the same to WaitUntilWaiting as
      // the executable does.
      DescriptorReader reader(0);
      std::istream in(&reader);
      std::ostringstream out;
      std::ostringstream err;
      status = frontends::script::RunScript(in, out, err, scriptOptions);
      if (files::OpenFileCount() != 0) {
        err << "files left open: " << files::OpenFileCount() << '\n';
      }
      // Both files are written after the run has returned. If it throws, neither exists and the
      // status is 97.
      std::ofstream(outPath, std::ios::binary) << out.str();
      std::ofstream(errPath, std::ios::binary) << err.str();
    } catch (...) {
      status = 97;
    }
    ::_exit(status);
  }
  ::close(pipe[0]);
  input_ = pipe[1];
  running_ = true;
}

// Finish sets input_ to -1 and reaping clears running_, so nothing is closed or waited for twice.
// The wait after the kill keeps the child from staying behind as a zombie.
ScriptProcess::~ScriptProcess() {
  if (input_ >= 0) ::close(input_);
  if (running_) {
    ::kill(pid_, SIGKILL);
    int wait = 0;
    ::waitpid(pid_, &wait, 0);
  }
}

void ScriptProcess::Send(const std::string& line) {
  if (input_ < 0) return;
  std::string text = line + "\n";
  const char* at = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    // A pipe may take part of the text, so the loop goes on from where the last write stopped.
    ssize_t n = ::write(input_, at, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the program has ended and takes no more
    at += n;
    left -= static_cast<std::size_t>(n);
  }
}

// Looks at the child about once a millisecond until it is alive, has emptied the pipe and is
// blocked reading descriptor 0, on two looks in a row.
std::string ScriptProcess::WaitUntilWaiting(std::chrono::milliseconds limit) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + limit;
  const std::string syscallPath = "/proc/" + std::to_string(pid_) + "/syscall";
  int quiet = 0;
  for (;;) {
    if (!running_) return "the program has ended";
    siginfo_t info{};
    // WNOWAIT leaves the exit status in place for Kill or Finish to collect. With WNOHANG and a
    // child still running, si_pid keeps the zero it was given above.
    if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid_) {
      return "the program has ended before taking its next line";
    }
    int unread = 0;
    // The write end can be asked how many bytes the reader has yet to take. The -1 for a closed or
    // failing pipe cannot pass for an empty one.
    if (input_ < 0 || ::ioctl(input_, FIONREAD, &unread) != 0) unread = -1;
    // The number of the system call the program is blocked in, then its arguments; "running"
    // while it is not blocked at all.
    std::string call;
    std::getline(std::ifstream(syscallPath), call);
    std::istringstream words(call);
    long number = -1;
    std::string descriptor;
    // A child blocked in the right read shows a line such as "0 0x0 ..." on x86-64. For "running"
    // the first extraction fails and sets number to 0, which is read's own number there; the
    // descriptor left empty is what keeps that from matching.
    words >> number >> descriptor;
    bool readingInput = number == SYS_read && descriptor == "0x0";
    // Seen twice in a row, so that a program caught on its way into some other wait is not taken
    // for one that waits for the user.
    if (unread == 0 && readingInput) {
      if (++quiet == 2) return "";
    } else {
      quiet = 0;
    }
    // Tested after the look, so even a limit of zero gets one.
    if (Clock::now() > deadline) {
      return "after " + std::to_string(limit.count()) + " ms the program had " + std::to_string(unread) +
             " bytes of the script unread and was in \"" + call + "\" (" + syscallPath +
             "), not waiting for its next line";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Clearing running_ matters as much as the status: once reaped, the pid may be given to another
// process and must not be signalled or awaited again.
void ScriptProcess::Reap(int wait) {
  running_ = false;
  status_ = ExitStatus(wait);
}

void ScriptProcess::Kill() {
  if (!running_) return;
  ::kill(pid_, SIGKILL);
  int wait = 0;
  ::waitpid(pid_, &wait, 0);
  Reap(wait);
}

// Closing the input comes before the wait, since a program blocked reading its next line would
// otherwise not end. After Kill there is nothing left to await, and the stored status is 137, from
// 128 + 9.
ScriptRun ScriptProcess::Finish() {
  if (input_ >= 0) {
    ::close(input_);
    input_ = -1;
  }
  if (running_) {
    int wait = 0;
    ::waitpid(pid_, &wait, 0);
    Reap(wait);
  }
  ScriptRun run;
  run.status = status_;
  run.out = OutputSoFar();
  if (FileExists(scratch_ / "err")) run.err = ReadFile(scratch_ / "err");
  return run;
}

std::string ScriptProcess::OutputSoFar() const {
  return FileExists(scratch_ / "out") ? ReadFile(scratch_ / "out") : "";
}

std::string LongListing(const std::string& bytes) {
  std::string listing;
  for (const ParsedEntry& e : ParseArchive(bytes)) {
    listing += std::to_string(e.length) + " " + std::to_string(e.offset) + " " + e.name + "\n";
  }
  return listing;
}

CliCommand::CliCommand(const std::string& dir, const std::vector<std::string>& args,
                       const std::map<std::string, std::string>& env) {
  const std::string outPath = capture_ / "out";
  const std::string errPath = capture_ / "err";
  std::string binary = PARCELSCOPE_CLI_BINARY;
  std::vector<std::string> words = args;
  // The pointers lead into binary and words, which must stay unchanged until the spawn.
  std::vector<char*> argv{binary.data()};
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  std::vector<std::string> variables;
  // Inherited variables that env also names are left out here, and those with a value are added
  // below. No name from env appears twice, an empty value unsets, and the test's own environment
  // is not touched.
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string variable = *e;
    if (!env.count(variable.substr(0, variable.find('=')))) variables.push_back(variable);
  }
  for (const auto& [name, value] : env) {
    if (!value.empty()) variables.push_back(name + "=" + value);
  }
  std::vector<char*> envp;
  // Taken once the list is complete, because a growing vector moves its strings and would leave
  // earlier pointers dangling.
  for (std::string& v : variables) envp.push_back(v.data());
  envp.push_back(nullptr);

  // Spawned rather than forked: a test whose threads start commands all the time, while another
  // reads large files, would spend its time copying its own page tables.
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  ::posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ::posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // A signal the test ignores (SIGPIPE, for ScriptProcess) is not ignored by the tool.
  posix_spawnattr_t attributes;
  ::posix_spawnattr_init(&attributes);
  sigset_t defaults;
  ::sigemptyset(&defaults);
  ::sigaddset(&defaults, SIGPIPE);
  ::posix_spawnattr_setsigdefault(&attributes, &defaults);
  ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  std::fflush(nullptr);
  const int error = ::posix_spawn(&pid_, binary.c_str(), &actions, &attributes, argv.data(), envp.data());
  ::posix_spawnattr_destroy(&attributes);
  ::posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns the error number instead of setting errno. The throw leaves no child
  // behind to kill.
  if (error != 0) throw std::runtime_error("cannot start " + binary + ": " + std::strerror(error));
  running_ = true;
}

CliCommand::~CliCommand() { Kill(); }

void CliCommand::Kill() {
  if (!running_) return;
  ::kill(pid_, SIGKILL);
  int wait = 0;
  ::waitpid(pid_, &wait, 0);
  running_ = false;
  status_ = ExitStatus(wait);
}

// The files are read after the exit, so they hold all the command wrote. After Kill the stored
// status is returned without another wait.
ScriptRun CliCommand::Finish() {
  if (running_) {
    int wait = 0;
    ::waitpid(pid_, &wait, 0);
    running_ = false;
    status_ = ExitStatus(wait);
  }
  ScriptRun run;
  run.status = status_;
  if (FileExists(capture_ / "out")) run.out = ReadFile(capture_ / "out");
  if (FileExists(capture_ / "err")) run.err = ReadFile(capture_ / "err");
  return run;
}

ScriptRun RunCliIn(const std::string& dir, const std::vector<std::string>& args,
                   const std::map<std::string, std::string>& env) {
  return CliCommand(dir, args, env).Finish();
}

}  // namespace testing_support

namespace testing_support {

namespace {

// What file holds once bytes are written at offset.
files::InPlaceWrite::NewContents OverwrittenAt(files::File& file, const std::string& bytes, std::int64_t offset) {
  files::InPlaceWrite::NewContents next;
  // Four bytes at offset 8 of a 10-byte file make it 12 long; at offset 2 it stays 10.
  next.size = std::max(file.Size(), offset + static_cast<std::int64_t>(bytes.size()));
  // The file is held by reference and must outlive the reader, while the bytes are copied into it.
  next.read = [&file, bytes, offset](std::int64_t at, void* buffer, std::size_t n) {
    auto* out = static_cast<char*>(buffer);
    // Zeros stand for whatever lies past the old end and is not covered by the new bytes.
    std::memset(out, 0, n);
    const std::int64_t size = file.Size();
    if (at < size) {
      const auto have = static_cast<std::size_t>(std::min<std::int64_t>(size - at, static_cast<std::int64_t>(n)));
      if (file.ReadAt(at, out, have) != have) return false;
    }
    // Lays the new bytes over the old ones. With offset 8, a read of 4 at 6 gives in = -2, -1, 0,
    // 1: two old bytes, then the first two new ones.
    for (std::size_t k = 0; k < n; ++k) {
      const std::int64_t in = at + static_cast<std::int64_t>(k) - offset;
      if (in >= 0 && in < static_cast<std::int64_t>(bytes.size())) out[k] = bytes[static_cast<std::size_t>(in)];
    }
    return true;
  };
  return next;
}

}  // namespace

void DieMidWriteInPlace(const std::string& archive, const std::string& bytes, std::int64_t offset,
                        bool newBytesJournaled) {
  ChildRun child = RunInChild([&](std::string&) {
    files::File file(archive, files::File::Mode::Update);
    files::InPlaceWrite write;
    if (!file.IsOpen()) return 1;
    // The small form names just the range it writes and hands over the bytes; the other names the
    // whole file and passes a reader for its new contents.
    const auto begun = newBytesJournaled ? write.Begin(file, files::ResolvedPath(archive),
                                                       {{offset, static_cast<std::int64_t>(bytes.size())}}, {bytes})
                                         : write.Begin(file, files::ResolvedPath(archive), {{0, file.Size()}},
                                                       OverwrittenAt(file, bytes, offset));
    if (begun != files::InPlaceWrite::Begun::Ready) return 1;
    // Synced, so the new bytes have been sent to the disk before the child ends.
    if (!file.Seek(offset) || !file.Write(bytes.data(), bytes.size()) || !file.Sync()) return 2;
    // Ends the process on the spot: the destructors of write and file do not run, so neither can
    // finish or undo anything.
    std::_Exit(0);
  });
  if (child.status != 0) throw std::runtime_error("the dying writer could not begin its write");
}

}  // namespace testing_support
