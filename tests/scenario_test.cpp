// Scenarios: what a person does, as a script, and the transcript it must give, run through the
// same runner as parcelscope-script. Each file under scenarios/ holds a table of them; the format
// is described in scenarios/README.md. tests/windows runs the same tables through the Windows
// program.
#include <gtest/gtest.h>

#include "tests/support/fixtures.h"
#include "tests/support/scenarios.h"

using namespace testing_support;

namespace {

// Feeds the script to the program a line at a time; before a run of "! " lines it waits until the
// program has taken every earlier line and waits for the next, then lets the other writer act.
ScriptRun FeedScript(const std::string& dir, const std::vector<ScriptLine>& script,
                     const std::map<std::string, std::string>& env, const std::vector<std::string>& options,
                     OtherWriter& other) {
  ScriptProcess program(ScriptProcess::Runner::Fork, dir, env, options);
  bool waited = false;
  for (const ScriptLine& line : script) {
    if (line.text.rfind("! ", 0) != 0) {
      other.Finish();
      program.Send(line.text);
      waited = false;
      continue;
    }
    if (!waited) {
      std::string why = program.WaitUntilWaiting();
      if (!why.empty()) {
        ADD_FAILURE() << "scenario line " << line.number << ": before " << line.text << ": " << why;
        program.Kill();
        return program.Finish();
      }
      waited = true;
    }
    other.Apply(Words(line.text.substr(2)), line.number);
  }
  other.Finish();
  return program.Finish();
}

class ScenarioTest : public ::testing::TestWithParam<Scenario> {};

TEST_P(ScenarioTest, Transcript) {
  const Scenario& s = GetParam();
  TempDir dir;
  PreparedScenario p;
  auto programDir = [&](const std::string& line) { return Replace(line, "$DIR", dir.path()); };
  if (!PrepareScenario(s, dir, System::Linux, programDir, p)) return;

  OtherWriter other(dir, p.fixtures, FlockLock);
  ScriptRun run = FeedScript(dir.path(), p.script, p.env, p.options, other);
  std::string out = Replace(run.out, dir.path(), "$DIR");
  std::string err = Replace(run.err, dir.path(), "$DIR");
  EXPECT_EQ(p.expected, out) << s.file << ".scn line " << s.firstLine;
  EXPECT_EQ(p.expectedStatus, run.status) << err;
  EXPECT_EQ(p.expectedErr, err);
  CheckAfter(p, dir);
}

std::string ScenarioName(const ::testing::TestParamInfo<Scenario>& info) { return ScenarioTestName(info.param); }

INSTANTIATE_TEST_SUITE_P(Scenarios, ScenarioTest, ::testing::ValuesIn(LoadScenarios(PARCELSCOPE_SCENARIO_DIR)),
                         ScenarioName);

}  // namespace
