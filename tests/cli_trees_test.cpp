// parcelscope-cli run as a process: a directory operand of list, extract and delete takes the whole
// tree below it as tar's does, --no-recursion its own entries alone; list takes several operands,
// names and directories mixed; and the help and option words the tool takes or refuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/cli_cases.h"
#include "tests/support/fixtures.h"

using namespace cli_tests;

namespace {

// Directories inside directories, and one whose name begins as another's.
const std::vector<TestEntry> kTree = {
    {"top.txt", "t"},        {"Docs\\manual.txt", "m"}, {"Images\\a.png", "a"}, {"Images\\Icons\\b.png", "b"},
    {"Images2\\c.png", "c"}, {"Sounds\\x.wav", "x"},
};

// Builds the entries a delete should leave: kTree in its own order, less the given names. Names
// are matched exactly, in stored spelling with backslashes and case, so "images/a.png" here would
// drop nothing and the expectation would stay the full tree.
std::vector<TestEntry> TreeWithout(const std::set<std::string>& names) {
  std::vector<TestEntry> kept;
  for (const TestEntry& e : kTree) {
    if (names.count(e.name) == 0) kept.push_back(e);
  }
  return kept;
}

// Gives a case the archive made from kTree, replacing one it already has. The case comes by value,
// so a braced initializer can be passed straight in and the filled copy returned. Its args must
// not be empty, since args[0] is read as the command.
Case OnTree(Case c) {
  c.archive = PackArchive(kTree);
  // Fills in the unchanged tree only where the case gave no expected entries. An empty vector
  // still counts as given, so the delete of "" keeps its expectation of no entries. Cases with
  // status 2, and list and extract, are left unset.
  if (!c.after && c.status != 2 && c.args[0] != "list" && c.args[0] != "extract") c.after = kTree;
  return c;
}

// Every name in kTree, one a line and in the same order. It is compared with whole outputs of list
// and extract -v, so a change to kTree's names or order has to be made here too.
constexpr char kAll[] =
    "top.txt\nDocs\\manual.txt\nImages\\a.png\nImages\\Icons\\b.png\nImages2\\c.png\nSounds\\x.wav\n";

// Operands match whatever their case and with either slash, as "images/" finds Images\a.png.
// Output follows the index, not the operands: Sounds comes first in the mixed case but x.wav is
// printed last, and once, though two operands reach it. An unmatched operand gives status 1 if
// another one matched, and 2 if none did.
TEST(CliTrees, ListTakesTreesNamesAndSeveralOperands) {
  // The offsets expected by -l and --json depend on kTree: each entry holds one byte and top.txt
  // starts at 832, so the sixth, Sounds\x.wav, starts at 832 + 5 = 837. Adding an entry or
  // lengthening a value moves them. The empty-archive case skips OnTree, which would overwrite its
  // archive with the full tree.
  RunCases({
      OnTree({"a directory takes everything below it, not a directory that only begins the same",
              {"list", "A.gob", "Images"},
              "Images\\a.png\nImages\\Icons\\b.png\n",
              "",
              0}),
      OnTree({"--no-recursion: its own entries alone",
              {"list", "--no-recursion", "A.gob", "images/"},
              "Images\\a.png\n",
              "",
              0}),
      OnTree({"-r is still taken, and changes nothing",
              {"list", "-r", "A.gob", "Images"},
              "Images\\a.png\nImages\\Icons\\b.png\n",
              "",
              0}),
      OnTree({"a file operand names its entry", {"list", "A.gob", "Docs/manual.txt"}, "Docs\\manual.txt\n", "", 0}),
      OnTree({"several operands, files and directories mixed, listed in index order each once",
              {"list", "A.gob", "Sounds", "Docs/manual.txt", "images/icons", "Sounds/x.wav"},
              "Docs\\manual.txt\nImages\\Icons\\b.png\nSounds\\x.wav\n",
              "",
              0}),
      OnTree({"-l of several",
              {"list", "-l", "A.gob", "Sounds", "top.txt"},
              "1 832 top.txt\n1 837 Sounds\\x.wav\n",
              "",
              0}),
      OnTree({"a pattern beside a directory",
              {"list", "A.gob", "*.wav", "Docs"},
              "Docs\\manual.txt\nSounds\\x.wav\n",
              "",
              0}),
      OnTree({"the top level as \"\" is the whole archive", {"list", "A.gob", ""}, kAll, "", 0}),
      OnTree({"and as <root>", {"list", "A.gob", "<root>"}, kAll, "", 0}),
      OnTree({"the top level's own entries with --no-recursion",
              {"list", "--no-recursion", "A.gob", "<root>"},
              "top.txt\n",
              "",
              0}),
      OnTree({"an operand that names nothing is refused, the others listed",
              {"list", "A.gob", "Music", "Docs"},
              "Docs\\manual.txt\n",
              Err("A.gob: Music: no such entry or directory"),
              1}),
      OnTree({"nothing named at all is nothing done",
              {"list", "A.gob", "Music"},
              "",
              Err("A.gob: Music: no such entry or directory"),
              2}),
      {"the top level of an empty archive is there, with nothing in it",
       {"list", "A.gob", "<root>"},
       "",
       "",
       0,
       std::nullopt,
       std::nullopt,
       nullptr,
       PackArchive({})},
      OnTree({"--json of several",
              {"list", "--json", "A.gob", "top.txt", "Sounds"},
              "[\n{\"name\": \"top.txt\", \"length\": 1, \"offset\": 832},\n"
              "{\"name\": \"Sounds\\\\x.wav\", \"length\": 1, \"offset\": 837}\n]\n",
              "",
              0}),
  });
}

// Unlike list, extract goes by operand order: images/icons before IMAGES gives b.png and then
// a.png, and the later operands repeat neither. The stored path is kept below -C, so taking only
// Images/Icons still creates out/Images above it.
TEST(CliTrees, ExtractTakesTreesAndSeveralOperands) {
  RunCases({
      OnTree({"a directory takes its subdirectories",
              {"extract", "A.gob", "-C", "out", "Images"},
              "",
              "",
              0,
              std::nullopt,
              Disk{{"out", "<dir>"},
                   {"out/Images", "<dir>"},
                   {"out/Images/a.png", "a"},
                   {"out/Images/Icons", "<dir>"},
                   {"out/Images/Icons/b.png", "b"}}}),
      OnTree({"--no-recursion: its own entries alone",
              {"extract", "--no-recursion", "A.gob", "-C", "out", "Images"},
              "",
              "",
              0,
              std::nullopt,
              Disk{{"out", "<dir>"}, {"out/Images", "<dir>"}, {"out/Images/a.png", "a"}}}),
      OnTree({"files and directories mixed",
              {"extract", "-v", "A.gob", "-C", "out", "Docs/manual.txt", "Images/Icons", "top.txt"},
              "Docs\\manual.txt\nImages\\Icons\\b.png\ntop.txt\n",
              "",
              0,
              std::nullopt,
              Disk{{"out", "<dir>"},
                   {"out/Docs", "<dir>"},
                   {"out/Docs/manual.txt", "m"},
                   {"out/Images", "<dir>"},
                   {"out/Images/Icons", "<dir>"},
                   {"out/Images/Icons/b.png", "b"},
                   {"out/top.txt", "t"}}}),
      OnTree({"a directory inside another named first, then the other in another case: each entry once, "
              "in the operands' order",
              {"extract", "-v", "A.gob", "-C", "out", "images/icons", "IMAGES", "Images/a.png"},
              "Images\\Icons\\b.png\nImages\\a.png\n",
              "",
              0}),
      OnTree({"the top level is the whole archive", {"extract", "-v", "A.gob", "-C", "out", "<root>"}, kAll, "", 0}),
  });
}

// The expected entries are what remains in the archive afterwards. Deleting "images" must leave
// Images2\c.png, and --no-recursion must leave Images\Icons\b.png. Deleting the top level leaves
// an archive with no entries.
TEST(CliTrees, DeleteTakesTrees) {
  RunCases({
      OnTree({"a directory and everything below it",
              {"delete", "-v", "A.gob", "images"},
              "Images\\a.png\nImages\\Icons\\b.png\n",
              "",
              0,
              TreeWithout({"Images\\a.png", "Images\\Icons\\b.png"})}),
      OnTree({"--no-recursion keeps its subdirectories",
              {"delete", "--no-recursion", "A.gob", "Images"},
              "",
              "",
              0,
              TreeWithout({"Images\\a.png"})}),
      OnTree({"a file beside a directory",
              {"delete", "A.gob", "Docs/manual.txt", "Sounds/"},
              "",
              "",
              0,
              TreeWithout({"Docs\\manual.txt", "Sounds\\x.wav"})}),
      OnTree({"the top level is every entry", {"delete", "A.gob", ""}, "", "", 0, std::vector<TestEntry>{}}),
  });
}

TEST(CliHelpAndOptions, HelpOfHelpPerCommandParagraphsAndStrictSwitches) {
  const std::string listUsage =
      "usage: parcelscope-cli list ARCHIVE [-l] [-r] [--no-recursion] [--json] [-T FILE] [--null] [--literal] [NAME|DIR|PATTERN ...]";
  // A value on a switch is refused with status 2 before anything is listed, and the message ends
  // with the command's usage. After -- the same word is looked up as a name, so its error is the
  // one for an unmatched operand.
  RunCases({
      {"help help is help's own usage",
       {"help", "help"},
       "Usage: parcelscope-cli help [COMMAND]\n"
       "Prints the tool's usage, or with a COMMAND that command's usage and options, as\n"
       "COMMAND --help does.\n",
       "",
       0},
      {"a switch given a value is refused, not read as given",
       {"list", "--long=1", "A.gob"},
       "",
       Err("option --long takes no value; " + listUsage),
       2},
      {"even the value that would turn it off",
       {"list", "--json=false", "A.gob"},
       "",
       Err("option --json takes no value; " + listUsage),
       2},
      {"after -- it is an operand",
       {"list", "A.gob", "--", "--long=1"},
       "",
       Err("A.gob: --long=1: no such entry or directory"),
       2},
  });

  // The paragraph on names and the one on patterns go only with the commands they concern.
  const std::string patterns = "A NAME holding * or ? is a PATTERN";
  // Only these opening words are searched for, so the rest of each paragraph can be reworded
  // freely. If the opening words change, the absence checks would pass without testing anything;
  // the presence checks for rename and the last loop are what then fail.
  const std::string names = "Names are stored names";
  for (const char* command : {"new", "check"}) {
    // Names the command in a failure message, which the loop's shared lines could not tell apart.
    SCOPED_TRACE(command);
    const ScriptRun run = RunCliIn(TempDir().path(), {command, "--help"});
    EXPECT_EQ(std::string::npos, run.out.find(patterns)) << run.out;
    EXPECT_EQ(std::string::npos, run.out.find(names)) << run.out;
  }
  {
    // rename takes stored names but no patterns, so it must show one paragraph without the other.
    const ScriptRun run = RunCliIn(TempDir().path(), {"rename", "--help"});
    EXPECT_EQ(std::string::npos, run.out.find(patterns)) << run.out;
    EXPECT_NE(std::string::npos, run.out.find(names)) << run.out;
  }
  // For these commands only the pattern paragraph is checked; whether the names paragraph appears
  // is not tested.
  for (const char* command : {"list", "extract", "delete", "add", "create"}) {
    SCOPED_TRACE(command);
    const ScriptRun run = RunCliIn(TempDir().path(), {command, "--help"});
    EXPECT_NE(std::string::npos, run.out.find(patterns)) << run.out;
  }
}

}  // namespace
