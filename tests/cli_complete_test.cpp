// parcelscope-cli list --complete, the hidden listing the shells' completion runs: the next level
// of the stored names that begin with the word typed, with / for \, each once; the shells then
// have no loop over the whole archive of their own to run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/cli_cases.h"
#include "tests/support/fixtures.h"

using namespace cli_tests;

namespace {

TEST(CliComplete, TheNextLevelOfTheNamesThatBeginWithTheWord) {
  RunCases({
      {"the top level: files, and each directory once",
       {"list", "--complete", "A.gob"},
       "a.txt\nsounds/\ncaf\xC3\xA9.txt\ndocs/\n",
       "",
       0},
      {"an empty word is the top level",
       {"list", "--complete", "--", "A.gob", ""},
       "a.txt\nsounds/\ncaf\xC3\xA9.txt\ndocs/\n",
       "",
       0},
      {"a word inside a directory",
       {"list", "--complete", "A.gob", "sounds/"},
       "sounds/x.wav\nsounds/y.wav\n",
       "",
       0},
      {"part of a name", {"list", "--complete", "A.gob", "sounds/y"}, "sounds/y.wav\n", "", 0},
      {"the case of letters counts, as in a shell", {"list", "--complete", "A.gob", "S"}, "", "", 0},
      {"directories alone", {"list", "--complete-dirs", "A.gob"}, "sounds/\ndocs/\n", "", 0},
      {"a name stored in Windows-1252 found by its UTF-8 spelling",
       {"list", "--complete", "A.gob", "caf\xC3\xA9"},
       "caf\xC3\xA9.txt\n",
       "",
       0},
      {"a name stored in UTF-8", {"list", "--complete", "A.gob", "docs/na"}, "docs/na\xC3\xAFve\n", "", 0},
      {"one word at most",
       {"list", "--complete", "A.gob", "a", "b"},
       "",
       Err("usage: parcelscope-cli list --complete ARCHIVE [PREFIX]"),
       2},
  });
  // It is the shells' and no user's: no help shows it.
  const ScriptRun help = RunCliIn(TempDir().path(), {"list", "--help"});
  EXPECT_EQ(std::string::npos, help.out.find("--complete"));
}

}  // namespace
