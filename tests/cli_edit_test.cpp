// parcelscope-cli add, delete, rename and new run as a process on archives and folders built here:
// each command's main path, its refusals and its exit status, with the bytes of the archive
// afterwards.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/cli_cases.h"
#include "tests/support/fixtures.h"

namespace fs = std::filesystem;
using namespace testing_support;
using namespace cli_tests;

namespace {

// The exit status tells three outcomes apart: 0 when everything named goes in, 1 when some names
// are refused and the rest are still added, 2 when the archive stays as it was. A missing path, a
// duplicate, a name that is too long or a link inside a folder costs just that one file. A name
// that would leave its folder stops the whole command, even with good files named beside it, so
// those cases give no list of entries. BaseWith takes the entries expected on top of the base
// archive, in order.
TEST(CliAdd, FilesFoldersAndRefusals) {
  // The two names differ in case so that the first case also shows each one stored in the spelling
  // it has on disk.
  auto files = [](const TempDir& d) {
    WriteFile(d / "n1.txt", "one");
    WriteFile(d / "N2.TXT", "two");
  };
  // b.txt is written before a.txt, so that the sorted order the cases expect is not simply the
  // order in which the files were made.
  auto tree = [](const TempDir& d) {
    WriteFile(d / "tree/b.txt", "bee");
    WriteFile(d / "tree/a.txt", "ay");
    WriteFile(d / "tree/sub/deep/c.txt", "sea");
    // A folder without files has no entry to stand for it, so the expected lists leave this one
    // out and no error is expected for it.
    fs::create_directories(d / "tree/empty");
    // On disk the last letter is the two UTF-8 bytes C3 A9; the entry expected in the archive ends
    // in the single Windows-1252 byte E9.
    WriteFile(d / "tree/caf\xC3\xA9", "utf8 on disk");
  };
  const std::string longName(124, 'n');
  RunCases({
      {"files into the top level, in the order given",
       {"add", "A.gob", "n1.txt", "N2.TXT"},
       "",
       "",
       0,
       BaseWith({{"n1.txt", "one"}, {"N2.TXT", "two"}}),
       std::nullopt,
       files},
      {"into a directory, typed with a slash",
       {"add", "A.gob", "-d", "new/dir", "n1.txt"},
       "",
       "",
       0,
       BaseWith({{"new\\dir\\n1.txt", "one"}}),
       std::nullopt,
       files},
      {"a folder comes in whole under its own name, sorted, names stored in Windows-1252",
       {"add", "A.gob", "-d", "new", "tree"},
       "",
       "",
       0,
       BaseWith({{"new\\tree\\a.txt", "ay"},
                 {"new\\tree\\b.txt", "bee"},
                 {"new\\tree\\caf\xE9", "utf8 on disk"},
                 {"new\\tree\\sub\\deep\\c.txt", "sea"}}),
       std::nullopt,
       tree},
      {"with -j a folder goes in under its own name alone",
       {"add", "-j", "A.gob", "tree/sub/"},
       "",
       "",
       0,
       BaseWith({{"sub\\deep\\c.txt", "sea"}}),
       std::nullopt,
       tree},
      {"a name equal but for case is refused, the rest go in",
       {"add", "A.gob", "-d", "SOUNDS", "x.WAV", "n1.txt"},
       "",
       Err("Found duplicate file SOUNDS\\x.WAV. Cannot add another one"),
       1,
       BaseWith({{"SOUNDS\\n1.txt", "one"}}),
       std::nullopt,
       [](const TempDir& d) {
         // With -d SOUNDS this becomes SOUNDS\x.WAV, which differs from the base archive's
         // sounds\x.wav in case alone. The error shows the new spelling, not the stored one.
         WriteFile(d / "x.WAV", "dup");
         // This file goes in although the one named before it is refused. Its directory is stored
         // as typed, SOUNDS\n1.txt, and does not take over the spelling sounds that the archive
         // already has.
         WriteFile(d / "n1.txt", "one");
       }},
      {"two of the new names equal but for case",
       {"add", "-j", "A.gob", "n1.txt", "sub/N1.TXT"},
       "",
       Err("Found duplicate file N1.TXT. Cannot add another one"),
       1,
       BaseWith({{"n1.txt", "one"}}),
       std::nullopt,
       [](const TempDir& d) {
         // Named first on the command line, so this is the one that goes in; the clash is reported
         // for the later file.
         WriteFile(d / "n1.txt", "one");
         // The clash depends on -j, which drops sub from the stored name and leaves N1.TXT beside
         // n1.txt. The contents differ, so the expected entry also shows which of the two files
         // was stored.
         WriteFile(d / "sub/N1.TXT", "other");
       }},
      {"a name over 127 characters",
       {"add", "A.gob", "-d", "dir", longName, "n1.txt"},
       "",
       Err("The name dir\\" + longName + " is too long for a GOB archive"),
       1,
       BaseWith({{"dir\\n1.txt", "one"}}),
       std::nullopt,
       [longName](const TempDir& d) {
         // The file has to be there under its long name, so that the refusal comes from the length
         // of the stored name and not from a missing path.
         WriteFile(d / longName, "long");
         WriteFile(d / "n1.txt", "one");
       }},
      {"a path that is not there",
       {"add", "A.gob", "none", "n1.txt"},
       "",
       Err("Unable to read none: No such file or directory"),
       1,
       BaseWith({{"n1.txt", "one"}}),
       std::nullopt,
       files},
      {"every name refused changes nothing",
       {"add", "A.gob", "a.txt"},
       "",
       Err("Found duplicate file a.txt. Cannot add another one"),
       2,
       std::nullopt,
       std::nullopt,
       [](const TempDir& d) { WriteFile(d / "a.txt", "again"); }},
      {"a link inside a folder is refused, one named on the command line followed",
       {"add", "A.gob", "tree", "named"},
       "",
       Err("not added: tree/link is a symbolic link"),
       1,
       BaseWith({{"tree\\a.txt", "ay"}, {"named", "ay"}}),
       std::nullopt,
       [](const TempDir& d) {
         WriteFile(d / "tree/a.txt", "ay");
         // A link's target is resolved from the folder that holds the link, so this one leads to
         // tree/a.txt. It works, and is refused for being a link found inside a folder, not for
         // being broken.
         fs::create_symlink("a.txt", d / "tree/link");
         // This link is an operand itself, so it is followed: the entry keeps the link's own name,
         // named, and holds the target's data, "ay".
         fs::create_symlink("tree/a.txt", d / "named");
       }},
      {"an archive that cannot be read is not touched",
       {"add", "A.gob", "n1.txt"},
       "",
       Err("A.gob: Invalid GOB File"),
       2,
       std::nullopt,
       std::nullopt,
       files,
       "not an archive"},
      // A stored name that would leave its folder stops the whole add before the archive is read.
      {"a directory of \"..\"",
       {"add", "A.gob", "-d", "..", "n1.txt", "N2.TXT"},
       "",
       Leaves("..\\n1.txt"),
       2,
       std::nullopt,
       std::nullopt,
       files},
      {"a directory of \".\"",
       {"add", "A.gob", "-d", "x/.", "n1.txt"},
       "",
       Leaves("x\\.\\n1.txt"),
       2,
       std::nullopt,
       std::nullopt,
       files},
      {"an empty component",
       {"add", "A.gob", "-d", "a//b", "n1.txt"},
       "",
       Leaves("a\\\\b\\n1.txt"),
       2,
       std::nullopt,
       std::nullopt,
       files},
      {"a drive",
       {"add", "A.gob", "-d", "C:x", "n1.txt"},
       "",
       Leaves("C:x\\n1.txt"),
       2,
       std::nullopt,
       std::nullopt,
       files},
      {"a slash first, which stands for a backslash",
       {"add", "A.gob", "-d", "/abs", "n1.txt"},
       "",
       Leaves("\\abs\\n1.txt"),
       2,
       std::nullopt,
       std::nullopt,
       files},
      {"a backslash first",
       {"add", "A.gob", "-d", "\\lead", "tree"},
       "",
       Leaves("\\lead\\tree"),
       2,
       std::nullopt,
       std::nullopt,
       tree},
      {"a file named on the command line whose own name holds a backslash",
       {"add", "A.gob", "n1.txt", "we\\ird.txt"},
       "",
       Leaves("we\\ird.txt"),
       2,
       std::nullopt,
       std::nullopt,
       [](const TempDir& d) {
         WriteFile(d / "n1.txt", "one");
         // The file's name holds one real backslash, which is an ordinary character on disk but
         // separates directories in a stored name. Stored as it is, the file would turn into
         // ird.txt in a directory we, so it is refused.
         WriteFile(d / "we\\ird.txt", "w");
       }},
      {"a backslash in a name deep in a folder stops the folder and everything else",
       {"add", "A.gob", "n1.txt", "tree", "N2.TXT"},
       "",
       Leaves("sub\\dir"),
       2,
       std::nullopt,
       std::nullopt,
       [](const TempDir& d) {
         // n1.txt is named before the bad folder and N2.TXT after it; neither may go in, which
         // shows that the names are checked before anything is written.
         WriteFile(d / "n1.txt", "one");
         WriteFile(d / "N2.TXT", "two");
         WriteFile(d / "tree/a.txt", "ay");
         // Here the backslash is in the name of a folder, sub\dir, below the operand tree. The
         // expected message gives that one name and not the whole path to it.
         WriteFile(d / "tree/sub\\dir/x.txt", "x");
       }},
  });
}

// BaseWithout lists the stored names that must be gone, so a directory has to be spelled out as
// its entries: sounds/ stands for sounds\x.wav and sounds\y.wav. With --no-recursion, <root> means
// the entries that have no directory, here a.txt and caf\xE9.txt. The status is 1 when one name
// fails and another is deleted, and 2 when nothing matched.
TEST(CliDelete, EntriesAndDirectoriesInOneRewrite) {
  RunCases({
      {"a name and a directory",
       {"delete", "A.gob", "a.txt", "sounds/"},
       "",
       "",
       0,
       BaseWithout({"a.txt", "sounds\\x.wav", "sounds\\y.wav"})},
      {"any case, and a name typed in UTF-8 for one stored in Windows-1252",
       {"delete", "A.gob", "DOCS/README", "caf\xC3\xA9.txt"},
       "",
       "",
       0,
       BaseWithout({"docs\\readme", "caf\xE9.txt"})},
      {"the top level's own entries",
       {"delete", "--no-recursion", "A.gob", "<root>"},
       "",
       "",
       0,
       BaseWithout({"a.txt", "caf\xE9.txt"})},
      {"a name that matches nothing is an error, the rest are deleted",
       {"delete", "A.gob", "nope", "a.txt"},
       "",
       Err("A.gob: nope: no such entry or directory"),
       1,
       BaseWithout({"a.txt"})},
      {"nothing matched leaves the archive alone",
       {"delete", "A.gob", "nope"},
       "",
       Err("A.gob: nope: no such entry or directory"),
       2},
  });
}

// Two kinds of refusal are kept apart. A bad file name, such as a:b or a.b.c, is reported as "not
// renamed" with the new name as it was typed, slashes included. A path that would leave its
// folder, such as ../a.txt or C:/a.txt, gets the Leaves message, which shows it with backslashes.
// The length limit is tested from both sides: d/ and 126 letters make 128 and are refused, while
// 125 letters make 127 and fit. An entry does not clash with itself, so changing the case of its
// own letters is allowed.
TEST(CliRename, PatchInPlaceWithTheDialogsChecks) {
  RunCases({
      {"into another directory",
       {"rename", "A.gob", "a.txt", "new/b.txt"},
       "",
       "",
       0,
       BaseRenamed("a.txt", "new\\b.txt")},
      {"only the case of its own letters",
       {"rename", "A.gob", "sounds/x.wav", "sounds/X.WAV"},
       "",
       "",
       0,
       BaseRenamed("sounds\\x.wav", "sounds\\X.WAV")},
      {"a new name typed in UTF-8 is stored in Windows-1252",
       {"rename", "A.gob", "a.txt", "\xC3\xA0.txt"},
       "",
       "",
       0,
       BaseRenamed("a.txt", "\xE0.txt")},
      {"the name of another entry",
       {"rename", "A.gob", "a.txt", "SOUNDS/x.wav"},
       "",
       Err("A.gob: a.txt: not renamed: sounds\\x.wav is already there"),
       2},
      {"a character the dialog refuses",
       {"rename", "A.gob", "a.txt", "a:b"},
       "",
       Err("A.gob: a.txt: not renamed: a:b is no valid file name"),
       2},
      {"two dots",
       {"rename", "A.gob", "a.txt", "a.b.c"},
       "",
       Err("A.gob: a.txt: not renamed: a.b.c is no valid file name"),
       2},
      {"no file name",
       {"rename", "A.gob", "a.txt", "dir/"},
       "",
       Err("A.gob: a.txt: not renamed: dir/ is no valid file name"),
       2},
      {"a stored name of 128 characters",
       {"rename", "A.gob", "a.txt", "d/" + std::string(126, 'x')},
       "",
       Err("A.gob: a.txt: not renamed: d/" + std::string(126, 'x') + " is longer than a stored name can be (127)"),
       2},
      {"127 characters fit",
       {"rename", "A.gob", "a.txt", "d/" + std::string(125, 'x')},
       "",
       "",
       0,
       BaseRenamed("a.txt", "d\\" + std::string(125, 'x'))},
      {"neither an entry nor a directory",
       {"rename", "A.gob", "sound", "b"},
       "",
       Err("A.gob: sound: not renamed: no such entry or directory"),
       2},
      {"into \"..\"", {"rename", "A.gob", "a.txt", "../a.txt"}, "", Leaves("..\\a.txt"), 2},
      {"into \".\"", {"rename", "A.gob", "a.txt", "./a.txt"}, "", Leaves(".\\a.txt"), 2},
      {"an empty component", {"rename", "A.gob", "a.txt", "a//b.txt"}, "", Leaves("a\\\\b.txt"), 2},
      {"onto a drive", {"rename", "A.gob", "a.txt", "C:/a.txt"}, "", Leaves("C:\\a.txt"), 2},
      {"a slash first, which stands for a backslash", {"rename", "A.gob", "a.txt", "/abs"}, "", Leaves("\\abs"), 2},
      {"a backslash first", {"rename", "A.gob", "a.txt", "\\lead.txt"}, "", Leaves("\\lead.txt"), 2},
  });
}

// An empty vector of entries means an archive that holds none, which is what -f must leave in
// place of the old one. Without -f the existing archive is refused with status 2.
TEST(CliNew, EmptyArchiveAndReplacing) {
  // These are the full 16 bytes of an archive without entries: the four letters and three numbers,
  // the last of which is the count of records. With a count of 0 nothing follows it.
  const std::string empty = std::string("GOB ") + Le32(20) + Le32(12) + Le32(0);
  RunCases({
      {"an existing file is refused",
       {"new", "A.gob"},
       "",
       Err("A.gob: not written: it exists; give -f to replace it"),
       2},
      {"-f replaces it", {"new", "-f", "A.gob"}, "", "", 0, std::vector<TestEntry>{}},
      {"a new file", {"new", "B.gob"}, "", "", 0, std::nullopt, Disk{{"B.gob", empty}}},
      {"nowhere to make it",
       {"new", "no/B.gob"},
       "",
       Err("no/B.gob: not written: No such file or directory"),
       2,
       std::nullopt,
       Disk{}},
  });
}

}  // namespace
