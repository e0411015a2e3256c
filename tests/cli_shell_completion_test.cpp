// The completion scripts of bash, fish and zsh that the build keeps beside parcelscope-cli, run by
// the shells themselves on a folder and an archive built here.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/cli_cases.h"
#include "tests/support/fixtures.h"
#include "tests/support/shell_completion.h"

namespace fs = std::filesystem;
using namespace testing_support;
using namespace cli_tests;
using namespace completion_tests;

namespace {

void MakeCompletionFolder(const TempDir& dir) {
  WriteFile(dir / "A.gob", PackArchive(kBase));
  WriteFile(dir / "other.gob", PackArchive({}));
  WriteFile(dir / "notes.txt", "not an archive");
  WriteFile(dir / "pairs", "");
  fs::create_directories(dir / "out");
}

const std::vector<CompletionCase> kCompletions = {
    {{"ex"}, {"extract"}},
    {{"help", "c"}, {"create", "check"}},
    {{"list", "--"},
     {"--long", "--recursive", "--no-recursion", "--json", "--files-from", "--null", "--literal", "--help"}},
    {{"extract", ""}, {"out", "A.gob", "other.gob"}},
    {{"extract", "-C", ""}, {"out"}},
    {{"extract", "A.gob", "s"}, {"sounds/"}},
    {{"extract", "A.gob", "sounds/"}, {"sounds/x.wav", "sounds/y.wav"}},
    {{"delete", "-r", "A.gob", ""}, {"a.txt", "sounds/", "caf\xC3\xA9.txt", "docs/"}},
    {{"rename", "--from", "pairs", "A.gob", "d"}, {"docs/"}},
    {{"list", "A.gob", ""}, {"sounds/", "docs/"}},
    {{"add", "A.gob", "-d", "s"}, {"sounds/"}},
    {{"extract", "--s"}, {"--skip-old-files", "--strip-components"}},
    {{"extract", "-T", "n"}, {"notes.txt"}},
    {{"rename", "A.gob", "docs/n"}, {"docs/na\xC3\xAFve"}},
};

// bash: the completion function as bash calls it, with the words of the line in COMP_WORDS.
TEST(CliCompletion, BashOffersCommandsOptionsFilesAndStoredNames) {
  TempDir dir;
  MakeCompletionFolder(dir);
  const std::string script = "source '" + CompletionScript("parcelscope-cli.bash") +
                             "'\n"
                             "complete -p parcelscope-cli\n" +
                             BashTries(kCompletions);
  const std::optional<std::string> out = RunShell("bash", dir.path(), script);
  ASSERT_TRUE(out) << "no bash";
  std::istringstream lines(*out);
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ("complete -F _parcelscope_cli parcelscope-cli", line);
  ExpectOffered(lines, kCompletions, "--", true);
}

// fish: the candidates fish itself lists for each line (fish's own completion of files adds a
// slash to a folder's name and leaves out none of the others, so only the tool's are compared).
TEST(CliCompletion, FishOffersCommandsOptionsAndStoredNames) {
  TempDir dir;
  MakeCompletionFolder(dir);
  std::string script = "source '" + CompletionScript("parcelscope-cli.fish") + "'\n";
  std::vector<CompletionCase> cases;
  for (const CompletionCase& c : kCompletions) {
    if (c.words.size() > 1 &&
        (c.words[c.words.size() - 2] == "-C" || c.words == std::vector<std::string>{"extract", ""})) {
      continue;
    }
    cases.push_back(c);
    std::string line = "parcelscope-cli";
    for (const std::string& w : c.words) line += " " + w;
    script += "complete -C'" + line + "' | string replace -r '\\t.*' ''; echo ==\n";
  }
  const std::optional<std::string> out = RunShell("fish", dir.path(), script);
  if (!out) GTEST_SKIP() << "no fish";
  std::istringstream lines(*out);
  ExpectOffered(lines, cases, "==", false);
}

// zsh: the completion function reads as zsh reads it, and defines itself when autoloaded.
TEST(CliCompletion, ZshFunctionLoads) {
  TempDir dir;
  const std::string script = "fpath=('" + fs::path(CompletionScript("_parcelscope-cli")).parent_path().string() +
                             "' $fpath)\n"
                             "autoload -Uz compinit && compinit -u -d '" +
                             (dir / "zcompdump") +
                             "'\n"
                             "print -r -- ${_comps[parcelscope-cli]}\n";
  const std::optional<std::string> out = RunShell("zsh", dir.path(), script);
  if (!out) GTEST_SKIP() << "no zsh";
  EXPECT_EQ("_parcelscope-cli\n", *out);
  EXPECT_EQ(0, std::system(("zsh -n '" + CompletionScript("_parcelscope-cli") + "'").c_str()));
}

}  // namespace
