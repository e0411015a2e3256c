// parcelscope-cli run as a process with command lines it refuses, and its usage kept in step with
// the man page: what --help names is what the page documents.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/cli_cases.h"
#include "tests/support/cli_fixture.h"
#include "tests/support/fixtures.h"

namespace fs = std::filesystem;
using namespace testing_support;
using namespace cli_tests;

namespace {

// The usage each command's refusals end with.
const std::string kListUsage =
    "usage: parcelscope-cli list ARCHIVE [-l] [-r] [--no-recursion] [--json] [-T FILE] [--null] [--literal] [NAME|DIR|PATTERN ...]";
// The pieces are joined with nothing between them, so the space that ends a piece is part of the
// text the refusals are compared with.
const std::string kExtractUsage =
    "usage: parcelscope-cli extract ARCHIVE [-C FOLDER] [-j] [-O] [-r] [--no-recursion] [--overwrite] [-k] [--skip-old-files] "
    "[--strip-components N] [--exclude PATTERN] [-T FILE] [--null] [-v] [-n] [--literal] "
    "[NAME|DIR|PATTERN ...]";
const std::string kAddUsage =
    "usage: parcelscope-cli add ARCHIVE [-d DIR] [-j] [-C FOLDER] [-u] [--exclude PATTERN] [-T FILE] [--null] [-v] [-n] PATH ...";
const std::string kDeleteUsage =
    "usage: parcelscope-cli delete ARCHIVE [-r] [--no-recursion] [-T FILE] [--null] [-v] [-n] [--literal] NAME|DIR|PATTERN ...";
// The pairs stand in brackets because --from can supply them. With one name, none or three, the
// refusal is this line alone, with no reason put before it.
const std::string kRenameUsage = "usage: parcelscope-cli rename ARCHIVE [--from FILE] [-v] [-n] [OLD NEW ...]";

// A row holds its label, the arguments, the expected standard output, the expected standard error
// and the exit status. The refusals expect no output and status 2; the --version row is the
// reverse, with its text in the output, no errors and status 0.
TEST(CliUsage, BadCommandLinesDoNothingAndExitTwo) {
  RunCases({
      {"no command", {}, "", Err("no command given; try 'parcelscope-cli --help'"), 2},
      {"an unknown command", {"show", "A.gob"}, "", Err("unknown command 'show'; try 'parcelscope-cli --help'"), 2},
      {"no archive", {"list"}, "", Err("no archive given; " + kListUsage), 2},
      {"too many operands", {"check", "A.gob", "a"}, "", Err("usage: parcelscope-cli check ARCHIVE"), 2},
      {"an option of another command", {"list", "-j", "A.gob"}, "", Err("list takes no option -j; " + kListUsage), 2},
      {"an unknown letter in a group",
       {"list", "-lq", "A.gob"},
       "",
       Err("list takes no option -q; " + kListUsage),
       2},
      {"a long option of another command",
       {"delete", "A.gob", "--force", "a.txt"},
       "",
       Err("delete takes no option --force; " + kDeleteUsage),
       2},
      {"a long option with a value it does not take",
       {"delete", "A.gob", "--into=x", "a.txt"},
       "",
       Err("delete takes no option --into; " + kDeleteUsage),
       2},
      {"after -- a name may start with a dash",
       {"delete", "A.gob", "--", "-x"},
       "",
       Err("A.gob: -x: no such entry or directory"),
       2},
      {"an option without its value",
       {"extract", "A.gob", "-C"},
       "",
       Err("option -C needs a value; " + kExtractUsage),
       2},
      {"the last of a group without its value",
       {"extract", "A.gob", "-jC"},
       "",
       Err("option -C needs a value; " + kExtractUsage),
       2},
      {"a long option without its value",
       {"extract", "A.gob", "--directory"},
       "",
       Err("option --directory needs a value; " + kExtractUsage),
       2},
      {"-O with a folder",
       {"extract", "A.gob", "-O", "-C", "out"},
       "",
       Err("extract -O writes no files and takes no -C or -j; " + kExtractUsage),
       2},
      {"rename needs both names", {"rename", "A.gob", "a.txt"}, "", Err(kRenameUsage), 2},
      {"rename needs a pair or --from", {"rename", "A.gob"}, "", Err(kRenameUsage), 2},
      {"an odd number of names", {"rename", "A.gob", "a.txt", "b.txt", "c.txt"}, "", Err(kRenameUsage), 2},
      {"add needs a path", {"add", "A.gob", "-d", "x"}, "", Err(kAddUsage), 2},
      {"an entry may be named as a command",
       {"delete", "A.gob", "list"},
       "",
       Err("A.gob: list: no such entry or directory"),
       2},
      {"help of a command that is not there",
       {"help", "show"},
       "",
       Err("unknown command 'show'; try 'parcelscope-cli --help'"),
       2},
      {"help of two commands", {"help", "list", "add"}, "", Err("usage: parcelscope-cli help [COMMAND]"), 2},
      {"--version",
       {"--version"},
       std::string("Parcelscope ") + PARCELSCOPE_VERSION +
           "\nMIT licence, copyright (c) 2026 The Parcelscope authors; no warranty.\n",
       "",
       0},
  });
}

// The man page's text of a tag or a synopsis line as a person reads it: no request, no quotes, no
// font changes, a dash for each escaped one.
std::string ManText(std::string line) {
  // Traced on a tag: ".B \-C, \-\-directory \fIFOLDER" loses ".B ", then "\fI", then has its
  // dashes unescaped, and comes out as "-C, --directory FOLDER", the spelling --help uses.
  line = std::regex_replace(line, std::regex(R"(^\.[A-Z]+ ?)"), "");
  line = std::regex_replace(line, std::regex(R"(\\f[BIRP])"), "");
  line = std::regex_replace(line, std::regex(R"(\\-)"), "-");
  line = std::regex_replace(line, std::regex("\""), "");
  // Taking out requests and quotes can leave doubled spaces. Runs are squeezed to one first,
  // because the last step takes off a single space at either end.
  line = std::regex_replace(line, std::regex(" +"), " ");
  return std::regex_replace(line, std::regex("^ | $"), "");
}

// The options a usage line or a synopsis shows, as -x or --name.
std::set<std::string> OptionsShown(const std::string& text) {
  std::set<std::string> found;
  // An option must follow a space, a bracket or the start of the text, so "-cli" in the tool's
  // name and "-recursion" in --no-recursion are not taken. The closing \b consumes nothing, which
  // leaves the space after one option to introduce the next.
  const std::regex option(R"((^|[ \[])(-[A-Za-z]|--[a-z][a-z-]*)\b)");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), option); it != std::sregex_iterator(); ++it) {
    found.insert((*it)[2]);
  }
  return found;
}

// What --help names is what the man page documents, spelt the same way: the commands, every
// option with its long form and its value, and for each command the options its own --help (and
// help COMMAND) gives and the page's synopsis shows.
TEST(CliManPage, AgreesWithHelp) {
  TempDir dir;
  const CliRun help = RunCli(dir.path(), {"--help"});
  ASSERT_EQ(0, help.status);
  EXPECT_EQ(help.out, RunCli(dir.path(), {"-h"}).out);
  EXPECT_EQ(help.out, RunCli(dir.path(), {"help"}).out);
  std::set<std::string> helpOptions;
  std::set<std::string> helpCommands;
  std::istringstream helpLines(help.out);
  // Two layouts count: "-C, --directory FOLDER" after two spaces, and a long form alone after six.
  // Two spaces or the end of the line must follow, which marks off the description. An option with
  // a short form alone matches neither.
  const std::regex option(R"(^  (-[A-Za-z], --[a-z-]+(?: [A-Z]+)?|    --[a-z-]*(?: [A-Z]+)?)(  |$))");
  const std::regex command(R"(^  ([a-z]+) +(ARCHIVE|\[COMMAND\]))");
  for (std::string line; std::getline(helpLines, line);) {
    std::smatch m;
    // The match for a long form alone still carries four spaces of padding; ManText takes them off
    // so that it can equal the page's tag.
    if (std::regex_search(line, m, option)) helpOptions.insert(ManText(m[1]));
    if (std::regex_search(line, m, command)) helpCommands.insert(m[1]);
  }

  std::ifstream page(PARCELSCOPE_CLI_MAN_PAGE);
  ASSERT_TRUE(page) << PARCELSCOPE_CLI_MAN_PAGE;
  std::set<std::string> manOptions;
  std::set<std::string> manCommands;
  std::map<std::string, std::string> synopsis;  // command -> the rest of its synopsis
  // The page is read line by line with three pieces of state: the section last opened, the command
  // whose synopsis is being gathered (empty between commands), and whether the line before was
  // .TP.
  std::string section;
  std::string synopsisOf;
  bool tagNext = false;
  for (std::string line; std::getline(page, line);) {
    if (line.rfind(".SH ", 0) == 0) section = line.substr(4);
    if (section == "SYNOPSIS") {
      std::smatch m;
      // The raw pattern matches the page's escaped dash, and the command's name must end the line.
      // The lines after it belong to that command until .br or the next such line.
      if (std::regex_search(line, m, std::regex(R"(^\.B parcelscope\\-cli ([a-z]+)$)"))) {
        synopsisOf = m[1];
      } else if (line == ".br") {
        synopsisOf.clear();
      } else if (!synopsisOf.empty()) {
        // The space keeps words of neighbouring lines apart; OptionsShown would miss an option
        // glued to the word before it.
        synopsis[synopsisOf] += " " + ManText(line);
      }
    }
    if (line == ".TP") {
      tagNext = true;
      continue;
    }
    if (!tagNext) continue;
    // In man macros the line after .TP is the tag and what follows is its description, so the flag
    // lasts for one line.
    tagNext = false;
    if (section == "OPTIONS") manOptions.insert(ManText(line));
    if (section == "COMMANDS") manCommands.insert(ManText(line));
  }
  EXPECT_EQ(helpOptions, manOptions);
  EXPECT_EQ(helpCommands, manCommands);
  // Two empty sets would compare equal, so known names are looked for as well: a pattern that
  // stopped matching cannot pass unnoticed.
  EXPECT_TRUE(helpCommands.count("create") && helpCommands.count("help"));
  EXPECT_TRUE(helpOptions.count("-C, --directory FOLDER") && helpOptions.count("--json"));

  for (const std::string& c : helpCommands) {
    // The help command takes [COMMAND] and not an archive, so the check of the usage line below
    // would not fit it.
    if (c == "help") continue;
    SCOPED_TRACE(c);
    const CliRun own = RunCli(dir.path(), {c, "--help"});
    EXPECT_EQ(0, own.status);
    EXPECT_EQ(own.out, RunCli(dir.path(), {c, "-h"}).out);
    EXPECT_EQ(own.out, RunCli(dir.path(), {"help", c}).out);
    const std::string usage = own.out.substr(0, own.out.find('\n'));
    // An rfind from position 0 tests for a prefix. It has to stop the test on a mismatch: without
    // "ARCHIVE" in the line, the substr calls below would be given npos and throw.
    ASSERT_EQ(0u, usage.rfind("Usage: parcelscope-cli " + c + " ARCHIVE", 0)) << usage;
    std::set<std::string> listed;
    std::istringstream lines(own.out);
    for (std::string line; std::getline(lines, line);) {
      std::smatch m;
      if (std::regex_search(line, m, option)) {
        // Both forms of the option: the usage line shows the short one where there is one.
        const std::string spelled = ManText(m[1]);
        // "-C, --directory FOLDER" is cut at the comma to "-C"; "--exclude PATTERN" has no comma
        // and is cut at the space to "--exclude"; "--json" has neither and stays whole.
        listed.insert(spelled.substr(0, spelled.find(',')).substr(0, spelled.find(' ')));
      }
    }
    // The usage line does not show -h, so it is taken out before the two sets are compared.
    listed.erase("-h");
    EXPECT_EQ(listed, OptionsShown(usage.substr(usage.find("ARCHIVE"))));
    EXPECT_EQ(OptionsShown(usage.substr(usage.find("ARCHIVE"))), OptionsShown(synopsis[c]));
  }
}

}  // namespace
