// parcelscope-cli run as a process: extract -k and --skip-old-files keep what is there, as tar's
// do; --strip-components leaves out the first directories; and -T (with --null) takes the operands
// of a file for list, extract, delete, create and add, a file naming nothing taking nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/cli_cases.h"
#include "tests/support/fixtures.h"

using namespace cli_tests;

namespace {

// Feeds parcelscope-cli tables of cases through RunCases. Each row gives the arguments, the
// expected standard output, standard error and exit status and, where they matter, the entries the
// archive should hold, the files that should be on disk and a function that prepares the folder
// before the tool starts. The first table puts files in the way of an extraction or shortens the
// names it writes. The second writes a names file and passes it with -T, so that the same way of
// giving operands is tried on five commands. OldFiles and the closures made by the lambda list are
// those preparing functions.
void OldFiles(const TempDir& d) {
  // The text differs from the entry's own "alpha", so an overwritten file would show in the Disk
  // comparison.
  WriteFile(d / "out/a.txt", "old");
  std::filesystem::create_directories(d / "out/sounds");
  // The link leads to nothing, so a test for existence that follows links would call the place
  // free. Both cases that use it expect the link itself to remain, and no file called nowhere to
  // appear beside it.
  std::filesystem::create_symlink("nowhere", d / "out/sounds/x.wav");
}

TEST(CliLists, KeepAndSkipOldFilesAndStripComponents) {
  // Only sounds\y.wav has a free place in the first two cases, so its "yyy" proves the run goes on
  // past what it keeps; -k then ends with 1, --skip-old-files with 0. With one directory stripped,
  // sounds\x.wav lands in out/x.wav while -v still prints the stored name, and a.txt, which has no
  // directory to lose, is not written.
  RunCases({
      {"-k: a file or a link already there is an error and stays; the rest are written",
       {"extract", "-k", "A.gob", "-C", "out", "a.txt", "sounds"},
       "",
       Err("A.gob: a.txt: not extracted: out/a.txt is there already, and is kept") +
           Err("A.gob: sounds\\x.wav: not extracted: out/sounds/x.wav is there already, and is kept"),
       1,
       std::nullopt,
       Disk{{"out", "<dir>"},
            {"out/a.txt", "old"},
            {"out/sounds", "<dir>"},
            {"out/sounds/x.wav", "-> nowhere"},
            {"out/sounds/y.wav", "yyy"}},
       OldFiles},
      {"--skip-old-files: passed over without a word, and not named by -v",
       {"extract", "-v", "--skip-old-files", "A.gob", "-C", "out", "a.txt", "sounds"},
       "sounds\\y.wav\n",
       "",
       0,
       std::nullopt,
       Disk{{"out", "<dir>"},
            {"out/a.txt", "old"},
            {"out/sounds", "<dir>"},
            {"out/sounds/x.wav", "-> nowhere"},
            {"out/sounds/y.wav", "yyy"}},
       OldFiles},
      {"--strip-components 1: the first directory left out, the top level's entries passed over",
       {"extract", "-v", "--strip-components", "1", "A.gob", "-C", "out"},
       "sounds\\x.wav\nsounds\\y.wav\ndocs\\readme\ndocs\\na\xC3\xAFve\n",
       "",
       0,
       std::nullopt,
       Disk{{"out", "<dir>"},
            {"out/x.wav", "xx"},
            {"out/y.wav", "yyy"},
            {"out/readme", "r"},
            {"out/na\xC3\xAFve", "utf8"}},
       [](const TempDir& d) { std::filesystem::create_directory(d / "out"); }},
      {"--strip-components=2 leaves nothing of these names",
       {"extract", "--strip-components=2", "A.gob", "-C", "out"},
       "",
       "",
       0,
       std::nullopt,
       Disk{{"out", "<dir>"}},
       [](const TempDir& d) { std::filesystem::create_directory(d / "out"); }},
      {"--strip-components needs a whole number",
       {"extract", "--strip-components", "-1", "A.gob"},
       "",
       std::string(
           "parcelscope-cli: option --strip-components needs a whole number, not '-1'; usage: "
           "parcelscope-cli extract ARCHIVE [-C FOLDER] [-j] [-O] [-r] [--no-recursion] [--overwrite] [-k] "
           "[--skip-old-files] [--strip-components N] [--exclude PATTERN] [-T FILE] [--null] [-v] [-n] [--literal] "
           "[NAME|DIR|PATTERN ...]\n"),
       2},
  });
}

TEST(CliLists, FilesFromTakesOperandsForEveryCommand) {
  auto list = [](const std::string& text) {
    // The text is captured by value because the closure runs after list has returned; a reference
    // to the parameter would dangle by then.
    return [text](const TempDir& d) {
      WriteFile(d / "names", text);
      // These two files lie in the folder in each case that uses list, whether named or not. That
      // is how the create case with an empty names file can tell an empty archive from one that
      // took the whole folder.
      WriteFile(d / "n1.txt", "one");
      WriteFile(d / "t/n2.txt", "two");
    };
  };
  // The --null text needs its explicit length of 16: docs/readme is 11 bytes, then come a zero,
  // the three bytes of a, line end and b, and a last zero. Built from the literal alone, the
  // string would stop at the first zero. In the create cases an empty vector states an archive
  // without entries, which is not the same as nullopt, and t/n2.txt without a line end shows that
  // the last line needs none.
  RunCases({
      {"list: a line each, CR LF as LF, empty lines passed over, after the command line's",
       {"list", "A.gob", "a.txt", "-T", "names"},
       "a.txt\nsounds\\x.wav\nsounds\\y.wav\ndocs\\readme\n",
       "",
       0,
       std::nullopt,
       std::nullopt,
       list("sounds\r\n\ndocs/readme\n")},
      {"--null: names end with a zero byte, and may hold a line end",
       {"list", "--null", "-T", "names", "A.gob"},
       "docs\\readme\n",
       Err("A.gob: a\\nb: no such entry or directory"),
       1,
       std::nullopt,
       std::nullopt,
       list(std::string("docs/readme\0a\nb\0", 16))},
      {"a file that names nothing lists nothing",
       {"list", "A.gob", "-T", "names"},
       "",
       "",
       0,
       std::nullopt,
       std::nullopt,
       list("")},
      {"extract",
       {"extract", "A.gob", "-C", "out", "-T", "names"},
       "",
       "",
       0,
       std::nullopt,
       Disk{{"names", "a.txt\n"},
            {"n1.txt", "one"},
            {"t", "<dir>"},
            {"t/n2.txt", "two"},
            {"out", "<dir>"},
            {"out/a.txt", "alpha"}},
       list("a.txt\n")},
      {"extract of a file that names nothing writes nothing",
       {"extract", "A.gob", "-C", "out", "-T", "names"},
       "",
       "",
       0,
       std::nullopt,
       Disk{{"names", ""}, {"n1.txt", "one"}, {"t", "<dir>"}, {"t/n2.txt", "two"}, {"out", "<dir>"}},
       list("")},
      {"delete",
       {"delete", "A.gob", "-T", "names"},
       "",
       "",
       0,
       BaseWithout({"a.txt", "docs\\readme", "docs\\na\xC3\xAFve"}),
       std::nullopt,
       list("a.txt\ndocs\n")},
      {"add, its PATHs as written",
       {"add", "-v", "A.gob", "-T", "names"},
       "n1.txt\nt\\n2.txt\n",
       "",
       0,
       BaseWith({{"n1.txt", "one"}, {"t\\n2.txt", "two"}}),
       std::nullopt,
       list("n1.txt\nt/n2.txt\n")},
      {"create from a file that names nothing is an empty archive, not the whole folder",
       {"create", "-f", "A.gob", "-T", "names"},
       "",
       "",
       0,
       std::vector<TestEntry>{},
       std::nullopt,
       list("")},
      {"create",
       {"create", "-f", "-v", "A.gob", "-T", "names"},
       "t\\n2.txt\n",
       "",
       0,
       std::vector<TestEntry>{{"t\\n2.txt", "two"}},
       std::nullopt,
       list("t/n2.txt")},
      {"a file that cannot be read",
       {"list", "A.gob", "-T", "none"},
       "",
       Err("none: cannot read: No such file or directory"),
       2},
      {"--null alone",
       {"list", "--null", "A.gob"},
       "",
       Err("option --null goes with -T; usage: parcelscope-cli list ARCHIVE [-l] [-r] [--no-recursion] [--json] "
           "[-T FILE] [--null] [--literal] [NAME|DIR|PATTERN ...]"),
       2},
      {"standard input cannot be both",
       {"list", "-", "-T", "-"},
       "",
       Err("standard input cannot hold both the archive and the operands of -T"),
       2},
  });
}

}  // namespace
