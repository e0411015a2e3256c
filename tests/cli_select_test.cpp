// parcelscope-cli run as a process: which entries its operands take (patterns with Find's rule,
// directories with and without -r, --exclude), what -v, -n, -O and --json print, an extraction
// whose files collide, and rename of many pairs in one write.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/cli_cases.h"
#include "tests/support/fixtures.h"

using namespace cli_tests;
using testing_support::Le32;

namespace {

// An archive with directories inside directories, and one whose name begins as another's.
const std::vector<TestEntry> kTree = {
    {"a.txt", "alpha"},       {"sounds\\x.wav", "xx"}, {"sounds\\sub\\z.WAV", "zz"},
    {"sounds2\\w.wav", "ww"}, {"docs\\readme", "r"},   {"docs\\x.wav", "other x"},
};

// The tree as it must stand once the named entries are gone, the rest in their order. Names are
// compared byte for byte, unlike the tool's own matching, so they must be spelt as stored:
// sounds\sub\z.WAV drops an entry, while sounds\sub\z.wav would drop none and say nothing.
std::vector<TestEntry> TreeWithout(const std::set<std::string>& names) {
  std::vector<TestEntry> kept;
  for (const TestEntry& e : kTree) {
    if (names.count(e.name) == 0) kept.push_back(e);
  }
  return kept;
}

Case OnTree(Case c) {
  c.archive = PackArchive(kTree);
  // A case that states no archive for afterwards gets the whole tree as its expectation when its
  // command is neither list nor extract. The dry runs of delete, with status 0 or 1, go through
  // here. A case with status 2 is left without one, and a case with its own TreeWithout keeps it.
  // The command is read from args[0], so a case with arguments is needed.
  if (!c.after && c.status != 2 && c.args[0] != "list" && c.args[0] != "extract") c.after = kTree;
  return c;
}

// Setup for a case whose target folder is there before the tool starts. The OnTree extractions do
// without it and rely on -C to make the folder.
void MakeOut(const TempDir& dir) { fs::create_directory(dir / "out"); }

// Names come in index order however the operand is written. sounds2 begins as sounds does, so a
// directory must be matched up to its separator: SOUNDS/ with -r takes sounds\x.wav and
// sounds\sub\z.WAV but leaves sounds2\w.wav. A pattern and a plain name that match nothing differ
// in their message, yet both print nothing and give 2.
TEST(CliSelect, ListTakesPatternsAndWholeTrees) {
  RunCases({
      OnTree({"a pattern against the whole name, the case of letters aside",
              {"list", "A.gob", "*.wav"},
              "sounds\\x.wav\nsounds\\sub\\z.WAV\nsounds2\\w.wav\ndocs\\x.wav\n",
              "",
              0}),
      OnTree({"a star crosses backslashes, so a directory's pattern takes what is below it",
              {"list", "A.gob", "sounds/*"},
              "sounds\\x.wav\nsounds\\sub\\z.WAV\n",
              "",
              0}),
      OnTree({"a question mark is one character, and the whole name must match",
              {"list", "A.gob", "?.txt"},
              "a.txt\n",
              "",
              0}),
      OnTree({"a pattern that matches nothing",
              {"list", "A.gob", "*.mp3"},
              "",
              Err("A.gob: *.mp3: no name matches it"),
              2}),
      OnTree({"--no-recursion: only the directory's own entries",
              {"list", "--no-recursion", "A.gob", "sounds"},
              "sounds\\x.wav\n",
              "",
              0}),
      OnTree({"-r takes its subdirectories, not a directory whose name only begins the same",
              {"list", "-r", "A.gob", "SOUNDS/"},
              "sounds\\x.wav\nsounds\\sub\\z.WAV\n",
              "",
              0}),
      OnTree({"-r of the top level is everything",
              {"list", "--recursive", "A.gob", "<root>"},
              "a.txt\nsounds\\x.wav\nsounds\\sub\\z.WAV\nsounds2\\w.wav\ndocs\\readme\ndocs\\x.wav\n",
              "",
              0}),
      OnTree({"-r of a directory that is not there",
              {"list", "-r", "A.gob", "music"},
              "",
              Err("A.gob: music: no such entry or directory"),
              2}),
  });
}

// The offsets follow from the format: 16 bytes of header, 136 for each index record, then the
// data. Six entries put the first data at 16 + 6 * 136 = 832, where a.txt has 5 bytes, so
// sounds\x.wav starts at 837 and sounds\y.wav, 2 bytes on, at 839. With one entry the data start
// at 16 + 136 = 152.
TEST(CliSelect, ListJson) {
  // The bytes are q, a quote, a backslash, x, 0x01 and 0xE9. A lone 0xE9 is no valid UTF-8, so it
  // is read as Windows-1252 and printed as C3 A9. In the literal a hex escape runs on over the hex
  // digits behind it, so a letter from a to f put after the 01 would change that byte.
  const std::string odd = "q\"\\x\x01\xE9";
  RunCases({
      {"one object an entry, names as the listing shows them",
       {"list", "--json", "A.gob", "sounds"},
       "[\n{\"name\": \"sounds\\\\x.wav\", \"length\": 2, \"offset\": 837},\n"
       "{\"name\": \"sounds\\\\y.wav\", \"length\": 3, \"offset\": 839}\n]\n",
       "",
       0},
      {"quotes, backslashes and control characters escaped, Windows-1252 as UTF-8",
       {"list", "--json", "A.gob"},
       "[\n{\"name\": \"q\\\"\\\\x\\u0001\xC3\xA9\", \"length\": 1, \"offset\": 152}\n]\n",
       "",
       0,
       std::nullopt,
       std::nullopt,
       nullptr,
       PackArchive({{odd, "o"}})},
      {"an empty archive is an empty array",
       {"list", "--json", "A.gob"},
       "[]\n",
       "",
       0,
       std::nullopt,
       std::nullopt,
       nullptr,
       std::string("GOB ") + Le32(20) + Le32(12) + Le32(0)},
      {"a pattern",
       {"list", "--json", "A.gob", "A.*"},
       "[\n{\"name\": \"a.txt\", \"length\": 5, \"offset\": 832}\n]\n",
       "",
       0},
  });
}

TEST(CliSelect, ExtractTakesPatternsTreesAndExclusions) {
  RunCases({
      OnTree({"a pattern",
              {"extract", "A.gob", "-C", "out", "*/x.wav"},
              "",
              "",
              0,
              std::nullopt,
              Disk{{"out", "<dir>"},
                   {"out/sounds", "<dir>"},
                   {"out/sounds/x.wav", "xx"},
                   {"out/docs", "<dir>"},
                   {"out/docs/x.wav", "other x"}}}),
      OnTree({"-r and -v: each name written, on standard output",
              {"extract", "-rv", "A.gob", "-C", "out", "sounds"},
              "sounds\\x.wav\nsounds\\sub\\z.WAV\n",
              "",
              0,
              std::nullopt,
              Disk{{"out", "<dir>"},
                   {"out/sounds", "<dir>"},
                   {"out/sounds/x.wav", "xx"},
                   {"out/sounds/sub", "<dir>"},
                   {"out/sounds/sub/z.WAV", "zz"}}}),
      OnTree({"--exclude leaves out what it matches, given again for each pattern",
              {"extract", "A.gob", "--exclude", "*.wav", "-C", "out", "--exclude=docs/*"},
              "",
              "",
              0,
              std::nullopt,
              Disk{{"out", "<dir>"}, {"out/a.txt", "alpha"}}}),
      OnTree({"a pattern that matches nothing is refused, the rest goes on",
              {"extract", "A.gob", "-C", "out", "*.mp3", "a.txt"},
              "",
              Err("A.gob: *.mp3: no name matches it"),
              1,
              std::nullopt,
              Disk{{"out", "<dir>"}, {"out/a.txt", "alpha"}}}),
  });
}

// Standard output carries the bytes of the entries and nothing besides, so the names of -v have to
// move to standard error. Nothing separates the entries: alpha, yyy and r make alphayyyr.
TEST(CliSelect, ExtractToStandardOutput) {
  // In the last archive two records end the index at 16 + 2 * 136 = 288. The entry "fine" takes
  // bytes 288 and 289, where the file ends, while "cut" claims 50 bytes from 290. The first still
  // comes out, which makes the status 1 and not 2.
  RunCases({
      {"the bytes one after another, nothing else written anywhere",
       {"extract", "-O", "A.gob", "a.txt", "sounds/y.wav", "docs/readme"},
       "alphayyyr",
       "",
       0,
       std::nullopt,
       Disk{}},
      {"with -v the names go to standard error",
       {"extract", "--to-stdout", "-v", "A.gob", "sounds"},
       "xxyyy",
       "sounds\\x.wav\nsounds\\y.wav\n",
       0,
       std::nullopt,
       Disk{}},
      {"a name that matches nothing is said, the rest still written",
       {"extract", "-O", "A.gob", "nope", "a.txt"},
       "alpha",
       Err("A.gob: nope: no such entry or directory"),
       1,
       std::nullopt,
       Disk{}},
      {"an entry past the end of the archive",
       {"extract", "-O", "A.gob"},
       "ok",
       Err("A.gob: cut: not extracted: the archive ends before its data"),
       1,
       std::nullopt,
       Disk{},
       nullptr,
       std::string("GOB ") + Le32(20) + Le32(12) + Le32(2) + testing_support::Record(288, 2, "fine") +
           testing_support::Record(290, 50, "cut") + "ok"},
  });
}

// Directories that take turns in the index are written folder by folder, yet what is said of the
// entries, and which of two entries of one file wins, follows the index's order.
TEST(CliSelect, DirectoriesThatTakeTurnsAreToldInTheIndexOrder) {
  const std::string turns = PackArchive({{"a\\1", "a1"},
                                         {"b\\1", "b1"},
                                         {"a\\..\\x", "up"},
                                         {"b\\2", "b2"},
                                         {"a\\1", "again"},
                                         {"c\\1", "c1"},
                                         {"b\\1", "b1 again"}});
  const std::string refusal = ": not extracted: cannot be a file inside out";
  // Folder by folder, the second a\1 would come before b\1, yet the names and messages must follow
  // the index: the refusals are those of entries 2, 4 and 6. With --overwrite the twins are named
  // a second time where they stand, six names in all, and their files hold the later bytes. The
  // option does not let the name with two dots through.
  RunCases({
      {"the first entry of a file keeps it",
       {"extract", "-v", "A.gob", "-C", "out"},
       "a\\1\nb\\1\nb\\2\nc\\1\n",
       Err("A.gob: a\\..\\x" + refusal) +
           Err("A.gob: a\\1: not extracted: out/a/1 already holds a\\1; give --overwrite to replace it") +
           Err("A.gob: b\\1: not extracted: out/b/1 already holds b\\1; give --overwrite to replace it"),
       1,
       std::nullopt,
       Disk{{"out", "<dir>"},
            {"out/a", "<dir>"},
            {"out/a/1", "a1"},
            {"out/b", "<dir>"},
            {"out/b/1", "b1"},
            {"out/b/2", "b2"},
            {"out/c", "<dir>"},
            {"out/c/1", "c1"}},
       nullptr,
       turns},
      {"with --overwrite the last one does",
       {"extract", "-v", "--overwrite", "A.gob", "-C", "out"},
       "a\\1\nb\\1\nb\\2\na\\1\nc\\1\nb\\1\n",
       Err("A.gob: a\\..\\x" + refusal),
       1,
       std::nullopt,
       Disk{{"out", "<dir>"},
            {"out/a", "<dir>"},
            {"out/a/1", "again"},
            {"out/b", "<dir>"},
            {"out/b/1", "b1 again"},
            {"out/b/2", "b2"},
            {"out/c", "<dir>"},
            {"out/c/1", "c1"}},
       nullptr,
       turns},
  });
}

// Entries collide when they lead to one path in the folder. With -j the directories fall away, so
// sounds\x.wav and docs\x.wav both become out/x.wav; the first in index order keeps it unless
// --overwrite is given. A file that lay there before the run does not count: "old" gives way to
// "xx" without the option.
TEST(CliSelect, EntriesThatWouldWriteOneFileWriteItOnce) {
  const std::string twins = PackArchive({{"a.txt", "one"}, {"a.txt", "two"}});
  RunCases({
      OnTree(
          {"a flat extract refuses the second of a file name",
           {"extract", "-j", "A.gob", "-C", "out", "*.wav"},
           "",
           Err("A.gob: docs\\x.wav: not extracted: out/x.wav already holds sounds\\x.wav; give --overwrite to replace it"),
           1,
           std::nullopt,
           Disk{{"out", "<dir>"}, {"out/x.wav", "xx"}, {"out/z.WAV", "zz"}, {"out/w.wav", "ww"}}}),
      OnTree({"--overwrite lets the later one replace it",
              {"extract", "-j", "--overwrite", "A.gob", "-C", "out", "*.wav"},
              "",
              "",
              0,
              std::nullopt,
              Disk{{"out", "<dir>"}, {"out/x.wav", "other x"}, {"out/z.WAV", "zz"}, {"out/w.wav", "ww"}}}),
      {"two entries of one stored name, with their directories too",
       {"extract", "A.gob", "-C", "out"},
       "",
       Err("A.gob: a.txt: not extracted: out/a.txt already holds a.txt; give --overwrite to replace it"),
       1,
       std::nullopt,
       Disk{{"out", "<dir>"}, {"out/a.txt", "one"}},
       MakeOut,
       twins},
      {"a file that was there before is no collision",
       {"extract", "-j", "A.gob", "-C", "out", "sounds/x.wav"},
       "",
       "",
       0,
       std::nullopt,
       Disk{{"out", "<dir>"}, {"out/x.wav", "xx"}},
       [](const TempDir& d) { WriteFile(d / "out/x.wav", "old"); }},
  });
}

// Entries are named in index order, not in that of the operands: sounds is typed before a.txt, but
// a.txt is printed first. The pattern *.WAV takes four of the six entries, three of them stored in
// small letters.
TEST(CliSelect, DeleteTakesPatternsAndTreesAndShowsWhatItDoes) {
  // A dry run must end with the status of the real one. docs together with *.mp3 prints the two
  // entries of docs, reports the pattern and gives 1; *.mp3 alone gives 2, as nothing would be
  // deleted.
  RunCases({
      OnTree({"a pattern",
              {"delete", "A.gob", "*.WAV"},
              "",
              "",
              0,
              TreeWithout({"sounds\\x.wav", "sounds\\sub\\z.WAV", "sounds2\\w.wav", "docs\\x.wav"})}),
      OnTree({"-r takes the whole tree, -v names each entry in index order",
              {"delete", "-r", "--verbose", "A.gob", "sounds", "a.txt"},
              "a.txt\nsounds\\x.wav\nsounds\\sub\\z.WAV\n",
              "",
              0,
              TreeWithout({"a.txt", "sounds\\x.wav", "sounds\\sub\\z.WAV"})}),
      OnTree({"-n says what would go and changes nothing",
              {"delete", "-n", "A.gob", "docs"},
              "docs\\readme\ndocs\\x.wav\n",
              "",
              0}),
      OnTree({"-n exits as the deletion would",
              {"delete", "--dry-run", "A.gob", "docs", "*.mp3"},
              "docs\\readme\ndocs\\x.wav\n",
              Err("A.gob: *.mp3: no name matches it"),
              1}),
      OnTree({"a pattern that matches nothing changes nothing",
              {"delete", "A.gob", "*.mp3"},
              "",
              Err("A.gob: *.mp3: no name matches it"),
              2}),
  });
}

TEST(CliSelect, AddShowsWhatItDoesAndLeavesOutWhatIsExcluded) {
  auto tree = [](const TempDir& d) {
    WriteFile(d / "tree/a.txt", "ay");
    WriteFile(d / "tree/a.bak", "old");
    WriteFile(d / "tree/sub/b.txt", "bee");
  };
  RunCases({
      {"-n names what would be added, writes nothing",
       {"add", "-n", "A.gob", "tree"},
       "tree\\a.bak\ntree\\a.txt\ntree\\sub\\b.txt\n",
       "",
       0,
       std::nullopt,
       std::nullopt,
       tree},
      {"-v and --exclude",
       {"add", "-v", "--exclude", "*.bak", "A.gob", "tree"},
       "tree\\a.txt\ntree\\sub\\b.txt\n",
       "",
       0,
       BaseWith({{"tree\\a.txt", "ay"}, {"tree\\sub\\b.txt", "bee"}}),
       std::nullopt,
       tree},
      {"-n of a duplicate says so and exits as add would",
       {"add", "-n", "A.gob", "a.txt"},
       "",
       Err("Found duplicate file a.txt. Cannot add another one"),
       2,
       std::nullopt,
       std::nullopt,
       [](const TempDir& d) { WriteFile(d / "a.txt", "again"); }},
  });
}

std::vector<TestEntry> BaseRenamedAll(const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::vector<TestEntry> all = kBase;
  for (const auto& [from, to] : pairs) {
    for (TestEntry& e : all) {
      if (e.name == from) e.name = to;
    }
  }
  return all;
}

// A pair is judged against the names the earlier pairs have left. In the swap a.txt becomes t.txt,
// docs\readme takes the freed a.txt, and t.txt the freed docs\readme. The entries stay where they
// are in the index, so the first is now docs\readme with "alpha" and the fifth a.txt with "r".
TEST(CliRenameMany, PairsInOneWriteEachCheckedAfterThoseBefore) {
  // Gives a setup that writes the pairs file. The text is captured by value because the setup runs
  // after pairsFile has returned, when a reference to its parameter would dangle.
  auto pairsFile = [](std::string text) { return [text](const TempDir& d) { WriteFile(d / "pairs", text); }; };
  // With --from, a.txt goes to b.txt by the command line and then to c.txt by the file's first
  // line. A malformed line stops the whole command before anything is written: the first line of
  // that file is a good pair, yet the archive is left alone. The message counts lines from 1,
  // hence pairs:2.
  RunCases({
      {"every pair, -v saying each",
       {"rename", "-v", "A.gob", "a.txt", "b.txt", "sounds/x.wav", "music/x.wav"},
       "a.txt -> b.txt\nsounds\\x.wav -> music\\x.wav\n",
       "",
       0,
       BaseRenamedAll({{"a.txt", "b.txt"}, {"sounds\\x.wav", "music\\x.wav"}})},
      {"a swap through a third name",
       {"rename", "A.gob", "a.txt", "t.txt", "docs/readme", "a.txt", "t.txt", "docs/readme"},
       "",
       "",
       0,
       std::vector<TestEntry>{{"docs\\readme", "alpha"},
                              {"sounds\\x.wav", "xx"},
                              {"sounds\\y.wav", "yyy"},
                              {"caf\xE9.txt", "1252"},
                              {"a.txt", "r"},
                              {"docs\\na\xC3\xAFve", "utf8"}}},
      {"a refused pair is said, the others are done",
       {"rename", "A.gob", "a.txt", "sounds/y.wav", "nope", "x", "a.txt", "b.txt", "docs/readme", "r:x"},
       "",
       Err("A.gob: a.txt: not renamed: sounds\\y.wav is already there") +
           Err("A.gob: nope: not renamed: no such entry or directory") +
           Err("A.gob: docs/readme: not renamed: r:x is no valid file name"),
       1,
       BaseRenamed("a.txt", "b.txt")},
      {"the name a pair before gave away is free for the next",
       {"rename", "A.gob", "sounds/x.wav", "x.wav", "sounds/y.wav", "sounds/x.wav"},
       "",
       "",
       0,
       BaseRenamedAll({{"sounds\\x.wav", "x.wav"}, {"sounds\\y.wav", "sounds\\x.wav"}})},
      {"every pair refused changes nothing",
       {"rename", "A.gob", "nope", "x", "a.txt", "../a.txt"},
       "",
       Err("A.gob: nope: not renamed: no such entry or directory") + Leaves("..\\a.txt"),
       2},
      {"-n says what would be done", {"rename", "-n", "A.gob", "a.txt", "b.txt"}, "a.txt -> b.txt\n", "", 0},
      {"--from: a tab between, CR LF and blank lines taken, after the pairs of the command line",
       {"rename", "A.gob", "a.txt", "b.txt", "--from", "pairs"},
       "",
       "",
       0,
       BaseRenamedAll({{"a.txt", "b.txt"}, {"b.txt", "c.txt"}, {"docs\\readme", "docs\\README"}}),
       std::nullopt,
       pairsFile("b.txt\tc.txt\r\n\ndocs/readme\tdocs/README\n")},
      {"--from with a line that is no pair changes nothing",
       {"rename", "A.gob", "--from", "pairs"},
       "",
       Err("pairs:2: not OLD and NEW with one tab between them"),
       2,
       std::nullopt,
       std::nullopt,
       pairsFile("a.txt\tb.txt\njust one name\n")},
      {"--from a file that is not there",
       {"rename", "A.gob", "--from", "none"},
       "",
       Err("none: cannot read: No such file or directory"),
       2},
  });
}

}  // namespace
