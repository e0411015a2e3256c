// parcelscope-cli started in a child process of its own, its standard streams caught in files.
#include "tests/support/cli_fixture.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace cli_tests {

CliProcess::CliProcess(const std::string& dir, const std::vector<std::string>& args, rlim_t fileSizeLimit) {
  const std::string outPath = capture_ / "out";
  const std::string errPath = capture_ / "err";
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(dir.c_str()) != 0) ::_exit(127);
    const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) ::_exit(127);
    if (fileSizeLimit != RLIM_INFINITY) {
      // A write past the limit then fails as on a full disk: the tool itself keeps the signal that
      // would end it from doing so.
      const rlimit limit{fileSizeLimit, fileSizeLimit};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(127);
    }
    std::vector<char*> argv;
    std::string binary = PARCELSCOPE_CLI_BINARY;
    argv.push_back(binary.data());
    std::vector<std::string> copies = args;
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(binary.c_str(), argv.data());
    ::_exit(127);
  }
  pid_ = pid;
}

CliRun CliProcess::Finish() {
  CliRun run;
  int status = 0;
  ::waitpid(pid_, &status, 0);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.out = ReadFile(capture_ / "out");
  run.err = ReadFile(capture_ / "err");
  return run;
}

}  // namespace cli_tests
