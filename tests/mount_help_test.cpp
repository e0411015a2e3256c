// parcelscope-cli mount as its help, the man page and the shells' completion show it: the same
// options in each, and the shells offer the command, its options, the archive and then a folder to
// mount it on. No FUSE is needed, only a build with the mount.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/fixtures.h"
#include "tests/support/shell_completion.h"

using testing_support::PackArchive;
using testing_support::ReadFile;
using testing_support::RunCliIn;
using testing_support::ScriptRun;
using testing_support::TempDir;
using testing_support::WriteFile;
using namespace completion_tests;

namespace fs = std::filesystem;

namespace {

// Checks that the texts describing the mount command name the same options, by reducing each to a
// set of option names. Running mount --help in a scratch folder first tells whether this build has
// the command, and a nonzero status skips the test. One test parses the help and the man page; the
// two shell tests turn the one table of cases into a script, run it in a folder prepared to match
// the table, and hand the output to ExpectOffered.
bool BuiltWithMount() {
  TempDir dir;
  return RunCliIn(dir.path(), {"mount", "--help"}).status == 0;
}

// GTEST_SKIP returns from the function it stands in, so this must be used directly in a test's
// body. The static is separate in each test that uses it, so each runs the command once for its
// own answer.
#define SKIP_WITHOUT_MOUNT() \
  do { \
    static const bool built = BuiltWithMount(); \
    if (!built) GTEST_SKIP() << "this parcelscope-cli was built without libfuse3: no mount to test"; \
  } while (false)

// Every -x and --name in text, a man page's escapes read as a person reads them.
std::set<std::string> OptionsIn(std::string text) {
  // Hyphens are unescaped first, since the pattern below knows only plain ones: \-\-read\-only
  // becomes --read-only.
  text = std::regex_replace(text, std::regex(R"(\\-)"), "-");
  // A space replaces each font escape or quote because an option must follow a separator:
  // \fB\-r\fR ends up as " -r ".
  text = std::regex_replace(text, std::regex(R"(\\f[BIRP]|")"), " ");
  std::set<std::string> found;
  // The leading group keeps a hyphen inside a word from starting an option, so --read-only does
  // not also yield -o. Group 2 is the name without that separator.
  const std::regex option(R"((^|[ \[,(])(-[A-Za-z]|--[a-z][a-z-]*)\b)");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), option); it != std::sregex_iterator(); ++it) {
    found.insert((*it)[2]);
  }
  return found;
}

TEST(MountHelp, HelpManPageAndGeneralHelpAgree) {
  SKIP_WITHOUT_MOUNT();
  TempDir dir;
  const ScriptRun own = RunCliIn(dir.path(), {"mount", "--help"});
  ASSERT_EQ(0, own.status);
  EXPECT_EQ(own.out, RunCliIn(dir.path(), {"mount", "-h"}).out);
  EXPECT_EQ(own.out, RunCliIn(dir.path(), {"help", "mount"}).out);
  EXPECT_NE(std::string::npos, RunCliIn(dir.path(), {"--help"}).out.find("parcelscope-cli mount ARCHIVE MOUNTPOINT"));

  // The options its help lists, and those its usage line shows.
  std::set<std::string> listed;
  std::istringstream lines(own.out);
  const std::string usage = own.out.substr(0, own.out.find('\n'));
  ASSERT_EQ(0u, usage.rfind("Usage: parcelscope-cli mount ARCHIVE MOUNTPOINT", 0)) << usage;
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (std::regex_search(line, m, std::regex(R"(^  (-[A-Za-z]), (--[a-z-]+)  )"))) {
      listed.insert(m[1]);
      listed.insert(m[2]);
    }
  }
  // The man page's tags are compared with what remains, so a --help tag in its MOUNT section would
  // fail the test.
  listed.erase("-h");
  listed.erase("--help");
  EXPECT_EQ((std::set<std::string>{"-r", "--read-only", "-f", "--foreground"}), listed);
  // One way only: the usage line may leave out a listed option, but not show an unlisted one.
  for (const std::string& shown : OptionsIn(usage)) EXPECT_TRUE(listed.count(shown)) << shown;

  // The man page: the MOUNT section's tags and the synopsis line of mount.
  std::ifstream page(PARCELSCOPE_CLI_MAN_PAGE);
  ASSERT_TRUE(page) << PARCELSCOPE_CLI_MAN_PAGE;
  std::string section;
  std::set<std::string> tags;
  std::string synopsis;
  bool tagNext = false;
  bool inSynopsis = false;
  for (std::string line; std::getline(page, line);) {
    if (line.rfind(".SH ", 0) == 0) section = line.substr(4);
    if (section == "SYNOPSIS") {
      if (line == ".B parcelscope\\-cli mount") {
        inSynopsis = true;
      } else if (line == ".br" || line.rfind(".SH", 0) == 0) {
        inSynopsis = false;
      } else if (inSynopsis) {
        synopsis += " " + line;
      }
    }
    if (section != "MOUNT") continue;
    if (line == ".TP") {
      tagNext = true;
      continue;
    }
    // Only the line right after .TP is a tag; options mentioned in the description below it are
    // not collected.
    if (tagNext) {
      for (const std::string& o : OptionsIn(line)) tags.insert(o);
    }
    tagNext = false;
  }
  EXPECT_EQ(listed, tags);
  // Without this, a synopsis that was never found would pass the loop below unchecked.
  EXPECT_FALSE(synopsis.empty());
  for (const std::string& shown : OptionsIn(synopsis)) EXPECT_TRUE(listed.count(shown)) << shown;
}

// The last word of each row is the one being completed; an empty one asks what may come next. With
// archive and folder both given, nothing is expected.
const std::vector<CompletionCase> kOffers = {
    {{"mo"}, {"mount"}},
    {{"help", "mo"}, {"mount"}},
    {{"mount", "--"}, {"--read-only", "--foreground", "--help"}},
    {{"mount", "-r", "--f"}, {"--foreground"}},
    {{"mount", "A.gob", "o"}, {"out"}},
    {{"mount", "-r", "A.gob", ""}, {"out"}},
    {{"mount", "A.gob", "out", ""}, {}},
};

// The names must match the table's. notes.txt and A.gob are there as wrong answers for the mount
// point, where only out is expected.
void MakeFolder(const TempDir& dir) {
  WriteFile(dir / "A.gob", PackArchive({}));
  WriteFile(dir / "notes.txt", "not an archive");
  fs::create_directories(dir / "out");
}

TEST(MountHelp, BashOffersTheCommandItsOptionsAndAFolder) {
  SKIP_WITHOUT_MOUNT();
  TempDir dir;
  MakeFolder(dir);
  const std::string script = "source '" + CompletionScript("parcelscope-cli.bash") + "'\n" + BashTries(kOffers);
  const std::optional<std::string> out = RunShell("bash", dir.path(), script);
  ASSERT_TRUE(out) << "no bash";
  std::istringstream lines(*out);
  ExpectOffered(lines, kOffers, "--", true);
}

TEST(MountHelp, FishOffersTheCommandItsOptionsAndAFolder) {
  SKIP_WITHOUT_MOUNT();
  TempDir dir;
  MakeFolder(dir);
  std::string script = "source '" + CompletionScript("parcelscope-cli.fish") + "'\n";
  for (const CompletionCase& o : kOffers) {
    std::string line = "parcelscope-cli";
    for (const std::string& w : o.words) line += " " + w;
    // Fish prints a candidate, a tab and its description: the tab onwards is cut, then the slash
    // after a folder, so out/ becomes out. The == line ends each case's answers.
    script += "complete -C'" + line + "' | string replace -r '\\t.*' '' | string trim -r -c /; echo ==\n";
  }
  const std::optional<std::string> out = RunShell("fish", dir.path(), script);
  if (!out) GTEST_SKIP() << "no fish";
  std::istringstream lines(*out);
  ExpectOffered(lines, kOffers, "==", false);
}

}  // namespace
