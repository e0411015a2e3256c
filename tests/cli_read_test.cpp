// parcelscope-cli list, check and extract run as a process on archives and folders built here:
// each command's main path, its refusals and its exit status, with the bytes of the archive and of
// the folder afterwards; the extraction's name checks shared with the program's Export.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "archive/display_text.h"
#include "operations/extraction.h"
#include "tests/support/cli_cases.h"
#include "tests/support/cli_fixture.h"
#include "tests/support/fixtures.h"
#include "tests/support/unsafe_names.h"

namespace fs = std::filesystem;
using namespace testing_support;
using namespace cli_tests;

namespace {

// Each test runs the tool on an archive in a temporary folder and compares its output, its exit
// status and, for extract, the tree left on disk. Tables go through RunCases, where nullopt or
// nullptr stands for a field the case leaves out, before the archive's own bytes in the last
// place. The tests that loop, or that check less than the exact output, write the archive, run the
// tool and compare by hand. The statuses share one scale: 0 for done, 1 for problems found or a
// part refused, 2 when nothing could be done.
TEST(CliList, NamesDirectoriesAndUnreadableArchives) {
  // The count promises 3 records but only one follows, so the index ends early. The one whole
  // record is readable, yet its name must not be printed before the index is known to be bad.
  const std::string cutIndex = std::string("GOB ") + Le32(20) + Le32(12) + Le32(3) + Record(0, 0, "only");
  // The offsets in the -l case follow from the layout: 12 bytes of header, 4 of count and 6
  // records of 136 bytes make 832, the 5 bytes of a.txt come next, so sounds\x.wav starts at 837
  // and, being 2 long, puts y.wav at 839.
  RunCases({
      {"every name in index order, shown as UTF-8",
       {"list", "A.gob"},
       "a.txt\nsounds\\x.wav\nsounds\\y.wav\ncaf\xC3\xA9.txt\ndocs\\readme\ndocs\\na\xC3\xAFve\n",
       "",
       0},
      {"-l gives length, offset and name in decimal",
       {"list", "-l", "A.gob", "sounds"},
       "2 837 sounds\\x.wav\n3 839 sounds\\y.wav\n",
       "",
       0},
      {"a directory typed with slashes and any case",
       {"list", "A.gob", "DOCS/"},
       "docs\\readme\ndocs\\na\xC3\xAFve\n",
       "",
       0},
      {"<root> is the top level", {"list", "--no-recursion", "A.gob", "<root>"}, "a.txt\ncaf\xC3\xA9.txt\n", "", 0},
      {"so is the empty text", {"list", "--no-recursion", "A.gob", ""}, "a.txt\ncaf\xC3\xA9.txt\n", "", 0},
      {"a directory that is not there",
       {"list", "A.gob", "music"},
       "",
       Err("A.gob: music: no such entry or directory"),
       2},
      {"an empty archive lists nothing",
       {"list", "A.gob"},
       "",
       "",
       0,
       std::nullopt,
       std::nullopt,
       nullptr,
       std::string("GOB ") + Le32(20) + Le32(12) + Le32(0)},
      {"an index cut short prints no line of it",
       {"list", "A.gob"},
       "",
       Err("A.gob: Bad index"),
       2,
       std::nullopt,
       std::nullopt,
       nullptr,
       cutIndex},
      {"not a GOB file",
       {"list", "A.gob"},
       "",
       Err("A.gob: Invalid GOB File"),
       2,
       std::nullopt,
       std::nullopt,
       nullptr,
       "PK\x03\x04 something else"},
      {"a header cut short",
       {"list", "A.gob"},
       "",
       Err("A.gob: Unable to read header from this GOB file"),
       2,
       std::nullopt,
       std::nullopt,
       nullptr,
       "GOB \x14"},
      {"no such file", {"list", "none.gob"}, "", Err("none.gob: cannot open: No such file or directory"), 2},
      {"a folder", {"list", "."}, "", Err(".: cannot open: Is a directory"), 2},
  });
}

// What check finds goes to standard output with status 1, while an archive it cannot open goes to
// standard error with status 2, so a script can tell a bad archive from a failed run.
TEST(CliCheck, ProblemsOneALine) {
  // Two records end at 12 + 4 + 2 * 136 = 288, where the data starts. The first entry covers 288
  // to 291 and the second 290 to 293, so they share two bytes while both stay inside the six bytes
  // of data.
  const std::string overlapping = std::string("GOB ") + Le32(20) + Le32(12) + Le32(2) + Record(288, 4, "one") +
                                  Record(290, 4, "two") + "abcdef";
  // Fixes what the problem cases have in common: standard error is empty, the status is 1 and no
  // setup runs. Only the archive and the expected lines vary.
  auto checked = [](const char* what, std::string archive, std::string out) {
    return Case{what,    {"check", "A.gob"}, std::move(out), "", 1, std::nullopt, std::nullopt,
                nullptr, std::move(archive)};
  };
  RunCases({
      {"a sound archive prints nothing", {"check", "A.gob"}, "", "", 0},
      {"no such file", {"check", "none.gob"}, "", Err("none.gob: cannot open: No such file or directory"), 2},
      checked("a version other than 20", std::string("GOB ") + Le32(21) + Le32(12) + Le32(0),
              "the header's version is 21, not 20\n"),
      checked("an index offset other than 12", std::string("GOB ") + Le32(20) + Le32(16) + Le32(0),
              "the header's index offset is 16, not 12\n"),
      checked("a name that is both a file and a directory, either way round",
              PackArchive({{"a", "1"}, {"a\\b", "2"}, {"c\\d\\e", "3"}, {"C\\D", "4"}}),
              "entry 0 (a) and entry 1 (a\\b): a is both a file and a directory\n"
              "entry 2 (c\\d\\e) and entry 3 (C\\D): C\\D is both a file and a directory\n"),
      checked("names that extract would refuse",
              PackArchive({{"..\\x", "1"}, {"C:x", "2"}, {"a\\\\b", "3"}, {"\\lead", "4"}, {"..\\", "5"}}),
              "entry 0 (..\\x): the name would leave its folder when extracted\n"
              "entry 1 (C:x): the name would leave its folder when extracted\n"
              "entry 2 (a\\\\b): the name would leave its folder when extracted\n"
              "entry 3 (\\lead): the name would leave its folder when extracted\n"
              "entry 4 (..\\): the name has no file name after its directory\n"
              "entry 4 (..\\): the name would leave its folder when extracted\n"),
  });
  // The overlapping archive runs outside the table because the wording of its report is left open
  // here: the checks ask for status 1, a quiet standard error and some text that ends its line.
  TempDir dir;
  WriteFile(dir / "A.gob", overlapping);
  const CliRun run = RunCli(dir.path(), {"check", "A.gob"});
  EXPECT_EQ(1, run.status);
  EXPECT_EQ("", run.err);
  EXPECT_NE("", run.out);
  EXPECT_EQ('\n', run.out.back());
}

// Covers where files land and what the status says about a partial run. Expected trees list
// folders as "<dir>" and files by their contents, so a leftover or a missing folder fails a case
// just as wrong bytes do.
TEST(CliExtract, FoldersFlatFilesAndNamedEntries) {
  // The names on disk are UTF-8 even where the stored name is Windows-1252, as with
  // caf\xC3\xA9.txt, while the contents come out unchanged.
  const Disk all = Extracted({{"out/a.txt", "alpha"},
                              {"out/sounds", "<dir>"},
                              {"out/sounds/x.wav", "xx"},
                              {"out/sounds/y.wav", "yyy"},
                              {"out/caf\xC3\xA9.txt", "1252"},
                              {"out/docs", "<dir>"},
                              {"out/docs/readme", "r"},
                              {"out/docs/na\xC3\xAFve", "utf8"}});
  // An unmatched name gives status 1 when another name was extracted and 2 when none was. The case
  // with an older x.wav starts with longer contents than the new ones, so writing over it without
  // cutting it short would leave a tail of old bytes behind the "xx".
  RunCases({
      {"every entry, the directories made as folders",
       {"extract", "A.gob", "-C", "out"},
       "",
       "",
       0,
       std::nullopt,
       all,
       MakeOut},
      {"into the current folder by default",
       {"extract", "A.gob", "sounds/x.wav"},
       "",
       "",
       0,
       std::nullopt,
       Disk{{"sounds", "<dir>"}, {"sounds/x.wav", "xx"}}},
      {"-j puts every file straight into the folder",
       {"extract", "A.gob", "-j", "-C", "out", "sounds", "docs/readme"},
       "",
       "",
       0,
       std::nullopt,
       Extracted({{"out/x.wav", "xx"}, {"out/y.wav", "yyy"}, {"out/readme", "r"}}),
       MakeOut},
      {"a name typed in UTF-8 finds it in Windows-1252",
       {"extract", "A.gob", "-Cout", "caf\xC3\xA9.txt"},
       "",
       "",
       0,
       std::nullopt,
       Extracted({{"out/caf\xC3\xA9.txt", "1252"}}),
       MakeOut},
      {"existing files are replaced, folders reused",
       {"extract", "A.gob", "-C", "out", "sounds"},
       "",
       "",
       0,
       std::nullopt,
       Extracted({{"out/sounds", "<dir>"}, {"out/sounds/x.wav", "xx"}, {"out/sounds/y.wav", "yyy"}}),
       [](const TempDir& d) { WriteFile(d / "out/sounds/x.wav", "old bytes, longer"); }},
      {"a name that matches nothing is refused, the rest goes on",
       {"extract", "A.gob", "-C", "out", "nope", "a.txt"},
       "",
       Err("A.gob: nope: no such entry or directory"),
       1,
       std::nullopt,
       Extracted({{"out/a.txt", "alpha"}}),
       MakeOut},
      {"nothing matched is nothing done",
       {"extract", "A.gob", "-C", "out", "nope"},
       "",
       Err("A.gob: nope: no such entry or directory"),
       2,
       std::nullopt,
       Extracted(),
       MakeOut},
      {"a folder that is not there is made, with its parents",
       {"extract", "A.gob", "-C", "missing/deeper", "sounds/x.wav"},
       "",
       "",
       0,
       std::nullopt,
       Disk{{"missing", "<dir>"},
            {"missing/deeper", "<dir>"},
            {"missing/deeper/sounds", "<dir>"},
            {"missing/deeper/sounds/x.wav", "xx"}}},
      {"a file in the folder's place",
       {"extract", "A.gob", "-C", "file"},
       "",
       Err("A.gob: not extracted: cannot open the folder file: Not a directory"),
       2,
       std::nullopt,
       Disk{{"file", "f"}},
       [](const TempDir& d) { WriteFile(d / "file", "f"); }},
      {"a file in the place of a folder above it",
       {"extract", "A.gob", "-C", "file/out"},
       "",
       Err("A.gob: not extracted: cannot open the folder file/out: Not a directory"),
       2,
       std::nullopt,
       Disk{{"file", "f"}},
       [](const TempDir& d) { WriteFile(d / "file", "f"); }},
  });
}

TEST(CliExtract, NamesAndThingsInTheWayAreNotWrittenThrough) {
  // Each stored name on the left would reach outside the folder, or onto something it must not
  // write through; "fine" must still be written.
  const std::string archive = PackArchive({{"..\\up.txt", "U"},
                                           {"d\\..\\..\\up2.txt", "U"},
                                           {"\\rooted", "R"},
                                           {"d\\\\double", "D"},
                                           {"sl/ash\\f", "S"},
                                           {"link\\f", "L"},
                                           {"file\\f", "F"},
                                           {"pipe", "P"},
                                           {"folder", "F"},
                                           {"hard", "new"},
                                           {"fine", "ok"}});
  // Puts one obstacle in the way of each entry whose name is acceptable in itself. The lambda
  // returns nothing, which ASSERT_EQ needs in order to leave it on failure.
  auto setup = [](const TempDir& d) {
    fs::create_directories(d / "out/folder");
    fs::create_directories(d / "outside");
    // The target is resolved from the link's own folder, so ../outside seen from out/link is the
    // folder beside out. Following the link would create outside/f.
    fs::create_directory_symlink("../outside", d / "out/link");
    WriteFile(d / "out/file", "plain");
    // Opening a pipe for writing normally waits for a reader, so a tool that opened this one as if
    // it were a file could hang instead of refusing it.
    ASSERT_EQ(0, ::mkfifo((d / "out/pipe").c_str(), 0600));
    WriteFile(d / "outside/hard", "old");
    // Both names share one file. The table expects out/hard to become "new" and outside/hard to
    // stay "old", which holds only if extraction puts a new file under the name instead of writing
    // into the existing one.
    fs::create_hard_link(d / "outside/hard", d / "out/hard");
  };
  // Shared by the five entries refused for their names alone. The other four refusals depend on
  // what is already on disk and say which path is occupied.
  const std::string refusal = ": not extracted: cannot be a file inside out";
  // The messages are expected in index order. The folder outside must still hold just its old
  // file, which shows that nothing went through the link, and "fine", the last entry, shows that
  // the refusals before it did not stop the run.
  RunCases(
      {{"every refusal named, the rest written",
        {"extract", "A.gob", "-C", "out"},
        "",
        Err("A.gob: ..\\up.txt" + refusal) + Err("A.gob: d\\..\\..\\up2.txt" + refusal) +
            Err("A.gob: \\rooted" + refusal) + Err("A.gob: d\\\\double" + refusal) +
            Err("A.gob: sl/ash\\f" + refusal) +
            Err("A.gob: link\\f: not extracted: cannot create the folder out/link: something else is in its place") +
            Err("A.gob: file\\f: not extracted: cannot create the folder out/file: something else is in its place") +
            Err("A.gob: pipe: not extracted: cannot create out/pipe: something else is in its place") +
            Err("A.gob: folder: not extracted: cannot create out/folder: something else is in its place"),
        1,
        std::nullopt,
        Disk{{"out", "<dir>"},
             {"out/folder", "<dir>"},
             {"out/link", "-> ../outside"},
             {"out/file", "plain"},
             {"out/pipe", "<fifo>"},
             {"out/hard", "new"},
             {"out/fine", "ok"},
             {"outside", "<dir>"},
             {"outside/hard", "old"}},
        setup,
        archive}});
}

// An extraction that runs out of disk over files of the names it writes leaves each of them byte
// for byte as it was, with its other hard links, and nothing beside them; what fits still goes.
// Entries up to the copy buffer's size and past it take different ways to the disk.
TEST(CliExtract, AFullDiskLeavesTheFilesItWouldReplaceAsTheyWere) {
  // Hides the Case that RunCases takes, inside this test only.
  struct Case {
    const char* what;
    std::size_t size;
    bool linked;  // the older file has another name outside the folder
  };
  // Both sizes exceed the limit of 100,000 set on the run below, so the big entry fails each way.
  const Case cases[] = {
      {"an entry copied through the buffer", 300'000, false},
      {"an entry copied through the buffer, over a file with another hard link", 300'000, true},
      {"an entry larger than the buffer", 3'000'000, false},
      {"an entry larger than the buffer, over a file with another hard link", 3'000'000, true},
  };
  const std::string older = Pattern(5000, 9);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    // The test process writes the archive itself, before the limited run starts, so it may be
    // larger than the limit. The small entry comes after the big one to show that extraction goes
    // on past the failure.
    WriteFile(dir / "A.gob", PackArchive({{"d\\big", Pattern(c.size, 3)}, {"d\\small", "S"}}));
    WriteFile(dir / "out/d/big", older);
    // The second name lies outside out but inside the folder that is compared, so a change made
    // through the shared file would show up under keep.
    if (c.linked) fs::create_hard_link(dir / "out/d/big", dir / "keep");
    // The last argument caps the size of a file the tool may write, which stands in for a full
    // disk: the write fails with "File too large" partway through the big entry.
    const CliRun run = CliProcess(dir.path(), {"extract", "A.gob", "-C", "out"}, 100'000).Finish();
    EXPECT_EQ(Err("A.gob: d\\big: not extracted: cannot write out/d/big: File too large"), run.err);
    EXPECT_EQ(1, run.status);
    Disk expected = {{"out", "<dir>"}, {"out/d", "<dir>"}, {"out/d/big", older}, {"out/d/small", "S"}};
    if (c.linked) expected["keep"] = older;
    // Comparing inside EXPECT_TRUE makes a failure print this message rather than two trees with
    // thousands of bytes of contents.
    EXPECT_TRUE(expected == Snapshot(dir.path())) << "the older file changed or something was left beside it";
  }
}

// One table of file names, two ways out of an archive: the program's Export takes its path from
// OutputPathFor, and the tool's extract -j writes the same file name into its folder.
TEST(CliExtract, UnsafeNamesAreRefusedAsExportRefusesThem) {
  for (const cli_tests::UnsafeNameCase& c : cli_tests::kUnsafeNames) {
    SCOPED_TRACE(c.what);
    std::string path;
    // The path check is asked directly first, then the tool is run on the same name, so the two
    // cannot drift apart unnoticed.
    EXPECT_EQ(!c.refused, OutputPathFor("/tmp/out", c.fileName, path));

    TempDir dir;
    fs::create_directories(dir / "out/sub");
    // The directory d is there for -j to drop: what reaches the folder is the file name under
    // test, and no out/d is expected.
    const std::string stored = std::string("d\\") + c.fileName;
    // The second entry is written whether or not the first is refused, which is why a refusal
    // gives status 1 here and not 2.
    WriteFile(dir / "A.gob", PackArchive({{stored, "DATA"}, {"d\\after.txt", "A"}}));
    const CliRun run = RunCli(dir.path(), {"extract", "A.gob", "-j", "-C", "out"});
    Disk expected = {{"out", "<dir>"}, {"out/sub", "<dir>"}, {"out/after.txt", "A"}};
    if (c.refused) {
      EXPECT_EQ(1, run.status);
      // The stored bytes may not be UTF-8, so the expected message goes through the same
      // conversion for display as the path expected on disk below.
      EXPECT_EQ(Err("A.gob: " + archive::DisplayText(stored) + ": not extracted: cannot be a file inside out"),
                run.err);
    } else {
      EXPECT_EQ(0, run.status);
      EXPECT_EQ("", run.err);
      expected["out/" + archive::DisplayText(c.fileName)] = "DATA";
    }
    EXPECT_EQ(expected, Snapshot(dir.path()));
  }
}

}  // namespace
