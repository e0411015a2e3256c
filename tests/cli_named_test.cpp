// parcelscope-cli run as a process on what the user did not name: the archive is never the output
// of its own extraction nor an entry of itself, and names are taken as names.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "tests/support/cli_cases.h"
#include "tests/support/fixtures.h"

using namespace cli_tests;

namespace {

// Tries parcelscope-cli where a name can be mistaken for something else: the archive for an
// ordinary file, a stored name for a pattern, a drive prefix for a plain name, control bytes for
// harmless text. Most tests are tables run by RunCases. OnSelf and OnStars wrap a row to give it a
// special archive, while other rows pass theirs as the last field or do without. Expected archives
// are built from the same entry lists as the starting ones, so a changed list moves both. The last
// test needs the shell, because it opens the archive as the tool's standard output.
const std::vector<TestEntry> kSelf = {{"A.gob", "five!"}, {"a.txt", "alpha"}, {"d\\A.gob", "deeper"}};

// Sets the archive on a copy of the row, so a row can stop at its last field of interest and need
// not fill the ones before archive.
Case OnSelf(Case c) {
  c.archive = PackArchive(kSelf);
  return c;
}

TEST(CliNamed, ExtractNeverWritesOverTheArchive) {
  // The archive must be recognised as a file, not by its path: sub/.. and d/.. are other spellings
  // of its folder, and d/A.gob is a second name for it. With -j both A.gob and d\A.gob become
  // ./A.gob, and --overwrite does not lift the refusal. The status is 1 when other entries were
  // written, 2 when the only one asked for was refused.
  RunCases({
      OnSelf({"an entry named as the archive, into the archive's folder: refused, the rest goes out",
              {"extract", "A.gob"},
              "",
              Err("A.gob: A.gob: not extracted: cannot create ./A.gob: that is the archive being read"),
              1,
              std::nullopt,
              Disk{{"a.txt", "alpha"}, {"d", "<dir>"}, {"d/A.gob", "deeper"}}}),
      OnSelf({"-C naming the archive's folder by another path",
              {"extract", "A.gob", "-C", "sub/.."},
              "",
              Err("A.gob: A.gob: not extracted: cannot create sub/../A.gob: that is the archive being read"),
              1,
              std::nullopt,
              Disk{{"sub", "<dir>"}, {"a.txt", "alpha"}, {"d", "<dir>"}, {"d/A.gob", "deeper"}},
              [](const TempDir& dir) { fs::create_directory(dir / "sub"); }}),
      OnSelf({"another name of the archive (a hard link) is the archive too",
              {"extract", "A.gob", "-C", "d/..", "d\\A.gob"},
              "",
              Err("A.gob: d\\A.gob: not extracted: cannot create d/../d/A.gob: that is the archive being read"),
              2,
              std::nullopt,
              Disk{{"d", "<dir>"}, {"d/A.gob", PackArchive(kSelf)}},
              [](const TempDir& dir) {
                // The folder has to exist before the link can be made in it, and the path d/..
                // given to -C also leads through it.
                fs::create_directory(dir / "d");
                // A hard link needs an existing file, so this setup relies on A.gob having been
                // written before it runs.
                fs::create_hard_link(dir / "A.gob", dir / "d/A.gob");
              }}),
      OnSelf({"-j puts two entries on the archive's name: both refused",
              {"extract", "-j", "--overwrite", "A.gob"},
              "",
              Err("A.gob: A.gob: not extracted: cannot create ./A.gob: that is the archive being read") +
                  Err("A.gob: d\\A.gob: not extracted: cannot create ./A.gob: that is the archive being read"),
              1,
              std::nullopt,
              Disk{{"a.txt", "alpha"}}}),
  });
}

// Entries whose names hold what a pattern is made of, beside the names such a pattern matches.
const std::vector<TestEntry> kStars = {
    {"star*.txt", "1"}, {"star-long.txt", "2"}, {"what?.txt", "3"},
    {"whatX.txt", "4"}, {"d\\b?", "5"},         {"d\\bb", "6"},
};

// Puts the row on the kStars archive and, for a delete that should change nothing, fills in the
// untouched entries as the expected result. An expectation written in the row is kept. Reads
// args[0], so a row must name a command.
Case OnStars(Case c) {
  c.archive = PackArchive(kStars);
  if (!c.after && c.args[0] == "delete" && c.status == 2) c.after = kStars;
  // With -n the tool only shows what it would delete: "star*" prints two names, yet all the
  // entries must still be there afterwards.
  if (!c.after && c.args[0] == "delete" && std::find(c.args.begin(), c.args.end(), "-n") != c.args.end()) {
    c.after = kStars;
  }
  return c;
}

// The names are compared exactly, so "star*.txt" here removes one entry and leaves star-long.txt.
// The order of the rest is kept.
std::vector<TestEntry> StarsWithout(const std::set<std::string>& names) {
  std::vector<TestEntry> kept;
  for (const TestEntry& e : kStars) {
    if (names.count(e.name) == 0) kept.push_back(e);
  }
  return kept;
}

TEST(CliNamed, AnOperandThatIsAStoredNameIsThatEntryAlone) {
  // An operand is looked up as a stored name first and is a pattern only if there is none. As a
  // pattern, star*.txt would also take star-long.txt, and d/b? would print "56" instead of "5".
  // The data of what?.txt is at 834 because that of the first entry starts at 832 and two one-byte
  // entries come before it.
  RunCases({
      OnStars({"delete of a stored name holding a star deletes that entry, not its matches",
               {"delete", "A.gob", "star*.txt"},
               "",
               "",
               0,
               StarsWithout({"star*.txt"})}),
      OnStars({"the name as Find compares names, the case of letters aside",
               {"delete", "-v", "A.gob", "STAR*.TXT"},
               "star*.txt\n",
               "",
               0,
               StarsWithout({"star*.txt"})}),
      OnStars({"a pattern that is no stored name still matches",
               {"delete", "-n", "A.gob", "star*"},
               "star*.txt\nstar-long.txt\n",
               "",
               0}),
      OnStars({"extract -O of a name holding a question mark gives its bytes alone",
               {"extract", "-O", "A.gob", "what?.txt"},
               "3",
               "",
               0}),
      OnStars({"in a directory, typed with a slash", {"extract", "-O", "A.gob", "d/b?"}, "5", "", 0}),
      OnStars({"list of a stored name holding a star lists that name",
               {"list", "-l", "A.gob", "star*.txt"},
               "1 832 star*.txt\n",
               "",
               0}),
      OnStars({"list --json likewise",
               {"list", "--json", "A.gob", "what?.txt"},
               "[\n{\"name\": \"what?.txt\", \"length\": 1, \"offset\": 834}\n]\n",
               "",
               0}),
      OnStars({"list of a pattern that is no name", {"list", "A.gob", "what*"}, "what?.txt\nwhatX.txt\n", "", 0}),
  });
}

TEST(CliNamed, LiteralTurnsPatternsOff) {
  // As a pattern, w* would match what?.txt and whatX.txt, so its refusal proves that patterns are
  // off. The last row has them on: what?.txt is taken by name and again by w*, but is printed
  // once. Its empty Disk says that no file was written.
  RunCases({
      OnStars({"--literal: a star is a star, and a name that is not there is refused",
               {"delete", "--literal", "A.gob", "star*", "what?.txt"},
               "",
               Err("A.gob: star*: no such entry or directory"),
               1,
               StarsWithout({"what?.txt"})}),
      OnStars({"--no-wildcards is the same",
               {"extract", "--no-wildcards", "-O", "A.gob", "w*", "what?.txt"},
               "3",
               Err("A.gob: w*: no such entry or directory"),
               1}),
      OnStars({"list --literal",
               {"list", "--literal", "A.gob", "star*"},
               "",
               Err("A.gob: star*: no such entry or directory"),
               2}),
      OnStars({"extract -n shows what each operand takes and writes nothing",
               {"extract", "-n", "A.gob", "what?.txt", "w*", "d/*"},
               "what?.txt\nwhatX.txt\nd\\b?\nd\\bb\n",
               "",
               0,
               std::nullopt,
               Disk{}}),
  });
}

TEST(CliNamed, AddAndCreateNeverStoreTheArchive) {
  const auto fileBeside = [](const TempDir& dir) { WriteFile(dir / "f.txt", "new"); };
  // Leaving the archive out does not count as a failure while something else is stored: those rows
  // print the message and still expect 0. Status 2 comes only where the archive was the sole
  // operand. The hard link sub/B.gob and the symbolic link L.gob show that neither another name
  // nor a link named on the command line gets it stored.
  RunCases({
      {"add of the archive alone: said, nothing done",
       {"add", "A.gob", "A.gob"},
       "",
       Err("A.gob is the archive; not added"),
       2},
      {"add -C of the archive's folder: the archive is left out, the rest added",
       {"add", "A.gob", "-C", "."},
       "",
       Err("./A.gob is the archive; not added"),
       0,
       BaseWith({{"f.txt", "new"}}),
       std::nullopt,
       fileBeside},
      {"a folder holding another name of the archive (a hard link)",
       {"add", "-v", "A.gob", "sub"},
       "sub\\c.txt\n",
       Err("sub/B.gob is the archive; not added"),
       0,
       BaseWith({{"sub\\c.txt", "c"}}),
       std::nullopt,
       [](const TempDir& dir) {
         fs::create_directory(dir / "sub");
         WriteFile(dir / "sub/c.txt", "c");
         fs::create_hard_link(dir / "A.gob", dir / "sub/B.gob");
       }},
      {"add -d of a link named on the command line that leads to the archive",
       {"add", "A.gob", "-d", "here", "L.gob", "f.txt"},
       "",
       Err("L.gob is the archive; not added"),
       0,
       BaseWith({{"here\\f.txt", "new"}}),
       std::nullopt,
       [](const TempDir& dir) {
         WriteFile(dir / "f.txt", "new");
         // The target is relative to the link's own folder, so L.gob leads to the A.gob beside it.
         fs::create_symlink("A.gob", dir / "L.gob");
       }},
      {"create -f over the archive of its own folder",
       {"create", "-f", "A.gob", "-C", "."},
       "",
       Err("./A.gob is the archive; not added"),
       0,
       std::vector<TestEntry>{{"f.txt", "new"}},
       std::nullopt,
       fileBeside},
      {"create -f of the archive alone writes nothing",
       {"create", "-f", "A.gob", "A.gob"},
       "",
       Err("./A.gob is the archive; not added"),
       2},
  });
}

TEST(CliNamed, DrivePrefixesAreRefusedAsCheckReportsThem) {
  // On Windows the first name is an absolute path and the second is relative to the current folder
  // of drive C. Neither begins with .. or a separator, so looking for those alone would let both
  // through.
  const std::string drives = PackArchive({{"C:\\evil.txt", "e1"}, {"c:evil2.txt", "e2"}, {"ok.txt", "ok"}});
  // The archive is the last field of a row, hence the nullopt and nullptr that fill the places
  // before it. -j does not help c:evil2.txt, which has no directory to drop and keeps its prefix.
  // Even then the folder out is created, though nothing goes into it.
  RunCases({
      {"check names both",
       {"check", "A.gob"},
       "entry 0 (C:\\evil.txt): the name would leave its folder when extracted\n"
       "entry 1 (c:evil2.txt): the name would leave its folder when extracted\n",
       "",
       1,
       std::nullopt,
       std::nullopt,
       nullptr,
       drives},
      {"extract refuses both and writes the rest",
       {"extract", "A.gob", "-C", "out"},
       "",
       Err("A.gob: C:\\evil.txt: not extracted: cannot be a file inside out") +
           Err("A.gob: c:evil2.txt: not extracted: cannot be a file inside out"),
       1,
       std::nullopt,
       Disk{{"out", "<dir>"}, {"out/ok.txt", "ok"}},
       nullptr,
       drives},
      {"and with -j as well",
       {"extract", "-j", "A.gob", "-C", "out", "c:evil2.txt"},
       "",
       Err("A.gob: c:evil2.txt: not extracted: cannot be a file inside out"),
       2,
       std::nullopt,
       Disk{{"out", "<dir>"}},
       nullptr,
       drives},
  });
}

// Names that would break a listing's lines or send the terminal commands.
const std::vector<TestEntry> kControls = {
    {"two\nlines.txt", "1"}, {"\x1b[31mred", "2"}, {"tab\there", "3"}, {"del\x7f", "4"}, {"c1\xC2\x85x", "5"},
};

TEST(CliNamed, ControlCharactersAreEscapedForTheTerminal) {
  const std::string controls = PackArchive(kControls);
  // Line end and tab get their short escapes, other control bytes three octal digits: 0x1b is \033
  // and 0x7f is \177. The bytes C2 85 are one control character in UTF-8, written as \302\205.
  const std::string listed = "two\\nlines.txt\n\\033[31mred\ntab\\there\ndel\\177\nc1\\302\\205x\n";
  // JSON lets the byte 0x7f stand in a string as it is, so --json prints it raw where the plain
  // listing escapes it. With -O the entry's bytes fill standard output, so -v sends the names to
  // standard error.
  RunCases({
      {"list", {"list", "A.gob"}, listed, "", 0, std::nullopt, std::nullopt, nullptr, controls},
      {"list -l",
       {"list", "-l", "A.gob", "two*"},
       "1 696 two\\nlines.txt\n",
       "",
       0,
       std::nullopt,
       std::nullopt,
       nullptr,
       controls},
      {"--json stays exact JSON",
       {"list", "--json", "A.gob", "del*"},
       "[\n{\"name\": \"del\x7f\", \"length\": 1, \"offset\": 699}\n]\n",
       "",
       0,
       std::nullopt,
       std::nullopt,
       nullptr,
       controls},
      {"extract -v, and -O -v on standard error",
       {"extract", "-Ov", "A.gob", "*red"},
       "2",
       "\\033[31mred\n",
       0,
       std::nullopt,
       std::nullopt,
       nullptr,
       controls},
      {"delete -n",
       {"delete", "-n", "A.gob", "t*"},
       "two\\nlines.txt\ntab\\there\n",
       "",
       0,
       std::nullopt,
       std::nullopt,
       nullptr,
       controls},
      {"a message naming what was typed",
       {"delete", "A.gob", "no\x1b]0;pe"},
       "",
       Err("A.gob: no\\033]0;pe: no such entry or directory"),
       2,
       std::nullopt,
       std::nullopt,
       nullptr,
       controls},
  });
}

TEST(CliNamed, AddUpdateWritesAPackedArchiveInRecordOrder) {
  std::vector<TestEntry> replaced = kBase;
  // These indexes rely on the order of kBase: 4 must be docs\readme and 2 sounds\y.wav, or the
  // expected archive no longer fits the files written below.
  replaced[4].data = "a longer readme";
  replaced[2].data = "";
  RunCases({
      {"entries replaced in the middle and emptied: each one's new bytes where its record is",
       {"add", "-u", "A.gob", "-C", "upd", "docs/readme", "sounds/y.wav", "z.txt"},
       "",
       "",
       0,
       [&] {
         // The operands name docs/readme before sounds/y.wav, but the expected entries stay in
         // their old order; only the new z.txt goes to the end.
         std::vector<TestEntry> all = replaced;
         all.push_back({"z.txt", "zz"});
         return all;
       }(),
       std::nullopt,
       [](const TempDir& dir) {
         WriteFile(dir / "upd/docs/readme", "a longer readme");
         WriteFile(dir / "upd/sounds/y.wav", "");
         WriteFile(dir / "upd/z.txt", "zz");
       }},
  });
}

// extract -O with standard output opened on the archive itself, as `>> A.gob` opens it.
TEST(CliNamed, ExtractToStandardOutputNeverWritesIntoTheArchive) {
  TempDir dir;
  const std::string archive = PackArchive(kSelf);
  WriteFile(dir / "A.gob", archive);
  // Opening with >> leaves the archive's bytes in place; a single > would have the shell empty it
  // before the tool started.
  const std::string command = "cd '" + dir.path() +
                              "' && '" PARCELSCOPE_CLI_BINARY "' extract -O A.gob >> A.gob 2>err";
  // No echo follows the tool here, so its own status comes back through std::system and has to be
  // extracted from that result.
  const int status = testing_support::ExitStatus(std::system(command.c_str()));
  EXPECT_EQ(2, status);
  EXPECT_EQ(Err("A.gob: cannot write to standard output: it is the archive being read"), ReadFile(dir / "err"));
  EXPECT_EQ(archive, ReadFile(dir / "A.gob"));
}

}  // namespace
