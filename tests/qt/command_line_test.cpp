// The two programs' options: --help and --version answer without a display, their man pages list
// the options that --help lists, and "--" makes every later argument part of the path.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "frontends/qt/command_line.h"
#include "platform/resource.h"
#include "resources/templates.h"

namespace {

using frontends::qt::CommandLine;
using frontends::qt::CommandLineTail;
using frontends::qt::ReadCommandLine;

// The tests check the two programs' options at two levels. Some start the built binaries through a
// shell with the display variables removed, and compare exit status and output with fixed texts
// and with the options parsed from the man pages. Others call ReadCommandLine and CommandLineTail
// directly with argument lists from a table. Both levels hold to the rule that the first "--" ends
// the options and that later arguments belong to the path.
struct Outcome {
  // The exit status, or -1 if the pipe could not be opened or the program did not exit normally.
  int status;
  std::string out;
};

// Runs a program with no display in its environment, standard error folded into the output.
Outcome RunWithoutDisplay(const std::string& program, const std::string& arguments) {
  // QT_QPA_PLATFORM goes too, because a platform such as offscreen would let a Qt program start
  // with no display. Only the program's path is quoted here. The arguments reach the shell as they
  // are, so a caller quotes its own paths.
  const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM '" + program + "' " + arguments +
                              " 2>&1";
  Outcome run{-1, ""};
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  std::array<char, 4096> buffer;
  std::size_t n;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) run.out.append(buffer.data(), n);
  // The output has been read to its end by now, so a program with much to say is not left blocked
  // on a full pipe while pclose waits for it. The result is a wait status, from which the exit
  // code has to be extracted.
  const int status = pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// The options a --help text lists: the words starting with "--" at the start of an indented line.
std::set<std::string> HelpOptions(const std::string& help) {
  std::set<std::string> options;
  // The line must start with exactly two blanks and then "--". Letters after that are optional, so
  // the bare "--" is listed as an option as well.
  const std::regex line(R"(^  (--[a-z-]*))");
  std::istringstream in(help);
  for (std::string l; std::getline(in, l);) {
    std::smatch m;
    if (std::regex_search(l, m, line)) options.insert(m[1]);
  }
  return options;
}

// The options a man page describes: each ".B" line right after a ".TP" in its OPTIONS section.
std::set<std::string> ManOptions(const std::string& path) {
  // A page that cannot be opened gives an empty set, which then fails the comparison with the help
  // text.
  std::ifstream in(path);
  std::set<std::string> options;
  bool inOptions = false, afterTp = false;
  for (std::string l; std::getline(in, l);) {
    // Every section heading sets this anew, so the options end at the next ".SH" line.
    if (l.rfind(".SH", 0) == 0) inOptions = l == ".SH OPTIONS";
    if (inOptions && afterTp && l.rfind(".B ", 0) == 0) {
      std::string option = l.substr(3);
      // Man pages write a dash as "\-", so "\-\-help" becomes "--help". Each pass removes one
      // backslash, which ends the loop.
      for (std::size_t at; (at = option.find("\\-")) != std::string::npos;) option.replace(at, 2, "-");
      options.insert(option);
    }
    // Updated last, so that the test above sees whether the previous line was ".TP".
    afterTp = l == ".TP";
  }
  return options;
}

struct Program {
  const char* name;
  const char* binary;
  const char* manPage;
  std::set<std::string> options;  // besides --help, --version and --
};

// A program shows as its name, not as the bytes of its pointers, which change from build to build.
void PrintTo(const Program& p, std::ostream* os) { *os << p.name; }

class Options : public ::testing::TestWithParam<Program> {};

TEST_P(Options, HelpAndVersionNeedNoDisplayAndTheManPageListsTheSameOptions) {
  const Program p = GetParam();
  const Outcome help = RunWithoutDisplay(p.binary, "--help");
  EXPECT_EQ(help.status, 0) << help.out;
  EXPECT_EQ(help.out.rfind("Usage: ", 0), 0u) << help.out;
  const std::set<std::string> listed = HelpOptions(help.out);
  std::set<std::string> expected = {"--help", "--version", "--"};
  expected.insert(p.options.begin(), p.options.end());
  // Equal sets are required, so an option missing from the help text fails just as an extra one
  // does.
  EXPECT_EQ(listed, expected);
  EXPECT_EQ(ManOptions(p.manPage), listed) << p.manPage;

  const Outcome version = RunWithoutDisplay(p.binary, "--version");
  EXPECT_EQ(version.status, 0);
  // Standard error is part of this output, so a warning printed beside the version would fail the
  // comparison too.
  EXPECT_EQ(version.out, "Parcelscope " + resources::ProgramVersion().productVersion + "\n");
  EXPECT_EQ(resources::ProgramVersion().productVersion, PARCELSCOPE_PROJECT_VERSION)
      << "the version block and the project's version, which the man pages and metainfo carry";
}

// The last argument names each instance. Test names may hold only letters, digits and underscores,
// hence "parcelscope_script" with an underscore.
INSTANTIATE_TEST_SUITE_P(
    BothPrograms, Options,
    ::testing::Values(Program{"parcelscope", PARCELSCOPE_QT_BINARY, PARCELSCOPE_DESKTOP_DIR "/parcelscope.1", {}},
                      Program{"parcelscope_script",
                              PARCELSCOPE_SCRIPT_BINARY,
                              PARCELSCOPE_DESKTOP_DIR "/parcelscope-script.1",
                              {"--progress"}}),
    [](const ::testing::TestParamInfo<Program>& info) { return std::string(info.param.name); });

// A plain test can use the name of the parameterised class, because the instances of that class
// are registered as BothPrograms/Options.
TEST(Options, WithoutADisplayTheWindowProgramSaysSoAndFails) {
  const Outcome run = RunWithoutDisplay(PARCELSCOPE_QT_BINARY, "archive.gob");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.out.find("no display"), std::string::npos) << run.out;
}

TEST(Options, TheScriptProgramReadsAFileNamedLikeAnOptionAfterTheDoubleDash) {
  // An array and not a pointer to a literal, because mkdtemp writes the final name over the X
  // characters.
  char folder[] = "/tmp/parcelscope-options-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  // The temporary stream closes at the end of this statement, so the script is on disk before the
  // program starts.
  std::ofstream(std::string(folder) + "/--help") << "start\n";
  const Outcome run = RunWithoutDisplay(PARCELSCOPE_SCRIPT_BINARY, std::string("-- '") + folder + "/--help'");
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(run.out, "dialog 102 \"Parcelscope\"\n");
  // After "--" the word "--version" is a path, so the program reports a file it cannot read
  // instead of printing its version.
  const Outcome missing = RunWithoutDisplay(PARCELSCOPE_SCRIPT_BINARY, "-- --version");
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.out, "parcelscope-script: cannot read --version\n");
  // The file goes first, because a folder must be empty to be removed.
  std::remove((std::string(folder) + "/--help").c_str());
  std::remove(folder);
}

struct LineCase {
  const char* name;
  std::vector<std::string> arguments;
  CommandLine::Action action;
  std::vector<std::string> forQt;
  std::vector<std::string> afterOptions;
  std::string tail;  // with Qt taking nothing
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class ReadingTheCommandLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(ReadingTheCommandLine, OptionsEndAtTheDoubleDash) {
  const LineCase& c = GetParam();
  const CommandLine line = ReadCommandLine(c.arguments);
  EXPECT_EQ(line.action, c.action);
  // For Help and Version the table leaves the remaining fields empty, and they are not compared.
  if (c.action != CommandLine::Action::Run) return;
  EXPECT_EQ(line.forQt, c.forQt);
  EXPECT_EQ(line.afterOptions, c.afterOptions);
  // The tail drops the program's name and joins the rest with single blanks, adding no quotes:
  // {"parcelscope", "my"} and {"--", "x.gob"} give "my -- x.gob".
  EXPECT_EQ(CommandLineTail(line.forQt, line.afterOptions), c.tail);
}

using A = CommandLine::Action;
// When both --version and --help are given, the first one decides. Only the first "--" is removed,
// and a second one stays as part of the path.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadingTheCommandLine,
    ::testing::Values(
        LineCase{"nothing", {"parcelscope"}, A::Run, {"parcelscope"}, {}, ""},
        LineCase{"help", {"parcelscope", "--help"}, A::Help, {}, {}, ""},
        LineCase{"version_after_an_archive", {"parcelscope", "a.gob", "--version"}, A::Version, {}, {}, ""},
        LineCase{"version_before_help", {"parcelscope", "--version", "--help"}, A::Version, {}, {}, ""},
        LineCase{"help_after_the_double_dash",
                 {"parcelscope", "--", "--help"},
                 A::Run,
                 {"parcelscope"},
                 {"--help"},
                 "--help"},
        LineCase{"a_second_double_dash",
                 {"parcelscope", "my", "--", "--", "x.gob"},
                 A::Run,
                 {"parcelscope", "my"},
                 {"--", "x.gob"},
                 "my -- x.gob"},
        LineCase{"a_name_with_a_blank",
                 {"parcelscope", "two words.gob"},
                 A::Run,
                 {"parcelscope", "two words.gob"},
                 {},
                 "two words.gob"}),
    [](const ::testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

}  // namespace
