// Helpers the tests share: a temporary folder, archives built byte by byte, and running a script
// through the program's own runner in a process of its own, so each run starts from a fresh
// Catalogue.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace testing_support {

// A folder that exists for one test and is removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

struct TestEntry {
  std::string name;  // stored name; at most 128 bytes, no zero added when it has 128
  std::string data;
};

// The bytes of a packed archive holding these entries, as the program writes them.
std::string PackArchive(const std::vector<TestEntry>& entries);
// An index record: offset, length and a name padded with zero bytes (or filler) to 128.
std::string Record(std::int32_t offset, std::int32_t length, const std::string& name, char filler = '\0');
std::string Le32(std::int32_t value);
// Deterministic bytes of a given length, different for different seeds.
std::string Pattern(std::size_t size, unsigned seed = 1);

void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);
bool FileExists(const std::string& path);

// The entries of an archive's bytes, as a reader sees them; throws on a malformed archive.
struct ParsedEntry {
  std::int32_t offset;
  std::int32_t length;
  std::string rawName;  // all 128 bytes
  std::string name;     // up to the first zero
  std::string data;
};
std::vector<ParsedEntry> ParseArchive(const std::string& bytes);
// Empty when bytes is an archive packed exactly as the program writes one; else what is wrong.
std::string PackingProblem(const std::string& bytes);

// The archive that a file the program kept beside archive for an undo holds: the file's bytes, or
// a kept journal's old bytes; "<no kept archive>" when it holds neither.
std::string KeptArchiveBytes(const std::string& kept, const std::string& archive);

// The lines of a transcript that begin with prefix ("box ", "title 102 "), in order.
std::vector<std::string> TranscriptLines(const std::string& transcript, const std::string& prefix);

// Sets each variable for this process; an empty value unsets it.
void ApplyEnvironment(const std::map<std::string, std::string>& env);
// A waitpid status as a shell shows it: the exit status, or 128 + the signal that ended it.
int ExitStatus(int wait);

// Runs body in a child process of its own (a fresh copy of every program-wide state, limits and
// faults that end with it) and hands back its exit status, 128 + the signal when a signal ended it,
// and what body put in output.
struct ChildRun {
  int status = -1;
  std::string output;
};
ChildRun RunInChild(const std::function<int(std::string& output)>& body);

// A writer in place that dies once its journal is on the disk and some of its new bytes are in the
// archive: a child process begins the journaled write, writes bytes at offset, and ends without
// finishing or undoing it, as a kill would end it. With newBytesJournaled the write is a small one
// whose journal holds its new bytes too (as a rename's does), over just the range it writes.
void DieMidWriteInPlace(const std::string& archive, const std::string& bytes, std::int64_t offset,
                        bool newBytesJournaled = false);

struct ScriptRun {
  int status = -1;
  std::string out;
  std::string err;
};
// Runs a script in a child process whose current directory is dir, with extra environment.
ScriptRun RunScriptIn(const std::string& dir, const std::string& script,
                      const std::map<std::string, std::string>& env = {}, long failFileCall = 0);

// A run of the program that is fed its script a line at a time through a pipe on its standard
// input, so that a test can act between two lines: once WaitUntilWaiting has returned, the program
// has taken every line sent so far and is blocked reading the next, and whatever the test does to
// the disk then happens between those two steps of the user.
class ScriptProcess {
 public:
  enum class Runner {
    Fork,        // the program's own runner in a child of this process, as RunScriptIn runs it
    Executable,  // parcelscope-script itself, whose transcript is flushed line by line to a file
  };
  // options are parcelscope-script's own ("--progress").
  ScriptProcess(Runner runner, const std::string& dir, const std::map<std::string, std::string>& env = {},
                const std::vector<std::string>& options = {});
  ~ScriptProcess();  // a program still running is killed
  ScriptProcess(const ScriptProcess&) = delete;
  ScriptProcess& operator=(const ScriptProcess&) = delete;

  pid_t pid() const { return pid_; }
  // One script line; the line feed is added. A program that has ended takes nothing more.
  void Send(const std::string& line);
  // Empty once every line sent has been read and the program waits in a read of its standard
  // input with nothing left in the pipe; otherwise what it was doing when the limit ran out.
  std::string WaitUntilWaiting(std::chrono::milliseconds limit = std::chrono::seconds(10));
  // SIGKILL, at whatever point the program is.
  void Kill();
  // The end of the script: standard input is closed and the program's exit awaited.
  ScriptRun Finish();
  // The transcript printed so far (Executable only: the forked runner prints when it ends).
  std::string OutputSoFar() const;

 private:
  void Reap(int status);
  TempDir scratch_;
  pid_t pid_ = -1;
  int input_ = -1;  // the write end of the program's standard input
  bool running_ = false;
  int status_ = -1;
};

// The listing `parcelscope-cli list -l` prints for an archive's bytes: "LENGTH OFFSET NAME" a line,
// in index order (names of plain ASCII only, which are printed as they are stored).
std::string LongListing(const std::string& bytes);

// parcelscope-cli run as a process of its own in dir, with extra environment (an empty value unsets
// a variable), its standard output and error caught in files. A test may start these from several
// threads at once.
class CliCommand {
 public:
  CliCommand(const std::string& dir, const std::vector<std::string>& args,
             const std::map<std::string, std::string>& env = {});
  ~CliCommand();  // a command still running is killed
  CliCommand(const CliCommand&) = delete;
  CliCommand& operator=(const CliCommand&) = delete;

  pid_t pid() const { return pid_; }
  // SIGKILL, at whatever point the command is.
  void Kill();
  // The command's exit awaited: its status (128 + the signal that ended it), output and errors.
  ScriptRun Finish();

 private:
  TempDir capture_;
  pid_t pid_ = -1;
  bool running_ = false;
  int status_ = -1;
};
ScriptRun RunCliIn(const std::string& dir, const std::vector<std::string>& args,
                   const std::map<std::string, std::string>& env = {});

}  // namespace testing_support
