// The scenario tables of tests/scenarios (their format is in scenarios/README.md), read once for
// both runners: scenario_test runs them through the Linux program, windows_scenario_test through
// parcelscope-script.exe under Wine. A line starting "linux: " or "windows: " belongs to that
// system's run only.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/fixtures.h"

namespace testing_support {

struct Scenario {
  std::string file;
  std::string name;
  std::vector<std::string> lines;  // everything after the === line
  int firstLine = 0;
};

// Every scenario of every .scn file in folder, the files in name order.
std::vector<Scenario> LoadScenarios(const std::string& folder);
// Shown by gtest in test names and failures.
void PrintTo(const Scenario& s, std::ostream* os);
// The scenario as a gtest name: file_name, every other character an underscore.
std::string ScenarioTestName(const Scenario& s);

// The words of a table line, in the script's quoting.
std::vector<std::string> Words(const std::string& text);
// A data word: "text" or text, size:N[:SEED], hex:HEX, or empty.
std::string Data(const std::string& word);
std::string Replace(std::string text, const std::string& from, const std::string& to);

enum class System { Linux, Windows };

struct ScriptLine {
  int number;  // in the scenario file
  std::string text;
};

// A scenario read for one system, its setup made on the disk.
struct PreparedScenario {
  std::map<std::string, std::string> env;
  std::vector<std::string> options;             // parcelscope-script's own, before the script
  std::map<std::string, std::string> fixtures;  // path -> bytes as made
  std::vector<ScriptLine> script;
  std::string expected;  // with $DIR for the scenario's folder
  std::string expectedErr;
  int expectedStatus = 0;
  std::vector<std::string> afterChecks;
  std::string notRun;  // why the case is not run on this system, when it is not
};

// Reads s for system and makes its setup in dir. programDir maps a line given to the program (a
// script line, an environment value) to the form that names the scenario's folder for the program:
// the folder itself on Linux. Setup and directives always name it as the runner sees it. A setup
// line that cannot be read fails the test and gives false.
bool PrepareScenario(const Scenario& s, const TempDir& dir, System system,
                     const std::function<std::string(const std::string&)>& programDir, PreparedScenario& out);

// The "after" checks of the disk.
void CheckAfter(const PreparedScenario& p, const TempDir& dir);

// Holds the exclusive lock a program takes before it writes an archive, as another program that
// writes it would; released when the object goes.
class HeldLock {
 public:
  virtual ~HeldLock() = default;
};
// Takes the lock on path, or fails the test (at scenario line) and gives null.
using LockTaker = std::function<std::unique_ptr<HeldLock>(const std::string& path, int line)>;
// The lock as the Linux program takes it: flock on the file.
std::unique_ptr<HeldLock> FlockLock(const std::string& path, int line);

// What another program does to the disk between two lines of the script (the "! " lines): the
// archive the program has loaded is rewritten, replaced, touched or locked behind its back.
class OtherWriter {
 public:
  OtherWriter(const TempDir& dir, std::map<std::string, std::string>& fixtures, LockTaker lock);
  OtherWriter(const OtherWriter&) = delete;
  OtherWriter& operator=(const OtherWriter&) = delete;

  // One directive, its words after the "!".
  void Apply(const std::vector<std::string>& w, int line);
  // Writes the archive whose entries were being listed, if any.
  void Finish();

 private:
  const TempDir& dir_;
  std::map<std::string, std::string>& fixtures_;
  LockTaker lock_;
  std::string pending_;  // the archive whose entries follow
  bool backdate_ = false;
  bool inPlace_ = true;
  std::vector<TestEntry> entries_;
  std::map<std::string, std::unique_ptr<HeldLock>> locks_;  // held until unlocked or the scenario ends
};

}  // namespace testing_support
