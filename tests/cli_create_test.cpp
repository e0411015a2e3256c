// parcelscope-cli create and add -u / -C, run as processes: the archive a tree gives, byte for
// byte; the round trip through extract; the paths and names refused; and an update that keeps each
// replaced entry's place and spelling in one rewrite.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/cli_cases.h"
#include "tests/support/fixtures.h"

using namespace cli_tests;
using testing_support::Le32;
using testing_support::PackingProblem;
using testing_support::Record;

namespace {

// A tree with files at the top and in folders, a dot file, names that differ in case and a name
// in UTF-8 that Windows-1252 can hold.
void MakeTree(const std::string& root) {
  WriteFile(root + "/b.txt", "bee");
  WriteFile(root + "/A.txt", "ay");
  WriteFile(root + "/.dot", "dot");
  WriteFile(root + "/caf\xC3\xA9", "utf8 name");
  WriteFile(root + "/Zdir/f", "eff");
  WriteFile(root + "/adir/g", "gee");
  WriteFile(root + "/adir/sub/h", "");
  fs::create_directories(root + "/adir/empty");
}

// The archive MakeTree gives, in the order the window lists the names: the top level (listed as
// "<root>") before "adir", "adir\sub" and "Zdir", the case of letters aside.
const std::vector<TestEntry> kTreeArchive = {
    {".dot", "dot"},    {"A.txt", "ay"},      {"b.txt", "bee"},   {"caf\xE9", "utf8 name"},
    {"adir\\g", "gee"}, {"adir\\sub\\h", ""}, {"Zdir\\f", "eff"},
};

struct CreateCase {
  const char* what;
  std::vector<std::string> args;
  std::string out;
  std::string err;
  int status;
  std::optional<std::vector<TestEntry>> archive;  // B.gob afterwards; none: not there
};

TEST(CliCreate, AFolderGivesOneArchiveInTheWindowsOrder) {
  const std::vector<CreateCase> cases = {
      {"everything in the folder", {"create", "B.gob", "-C", "tree"}, "", "", 0, kTreeArchive},
      {"the current folder without -C",
       {"create", "-v", "../B.gob"},
       ".dot\nA.txt\nb.txt\ncaf\xC3\xA9\nadir\\g\nadir\\sub\\h\nZdir\\f\n",
       "",
       0,
       kTreeArchive},
      {"paths relative to the folder, sorted all the same",
       {"create", "B.gob", "--directory", "tree", "b.txt", "adir/sub", "./A.txt"},
       "",
       "",
       0,
       std::vector<TestEntry>{{"A.txt", "ay"}, {"b.txt", "bee"}, {"adir\\sub\\h", ""}}},
      {"paths from the current folder",
       {"create", "B.gob", "tree/Zdir"},
       "",
       "",
       0,
       std::vector<TestEntry>{{"tree\\Zdir\\f", "eff"}}},
      {"--exclude",
       {"create", "B.gob", "-C", "tree", "--exclude", "*dir*", "--exclude", ".*"},
       "",
       "",
       0,
       std::vector<TestEntry>{{"A.txt", "ay"}, {"b.txt", "bee"}, {"caf\xE9", "utf8 name"}}},
      {"an empty folder is an empty archive",
       {"create", "B.gob", "-C", "tree/adir/empty"},
       "",
       "",
       0,
       std::vector<TestEntry>{}},
      {"-n names what would be stored and makes nothing",
       {"create", "-n", "B.gob", "-C", "tree", "adir"},
       "adir\\g\nadir\\sub\\h\n",
       "",
       0,
       std::nullopt},
      {"a path up out of the folder",
       {"create", "B.gob", "-C", "tree/adir", "../b.txt"},
       "",
       Leaves("..\\b.txt"),
       2,
       std::nullopt},
      {"a path from the root",
       {"create", "B.gob", "-C", "tree", "/etc/hosts"},
       "",
       Leaves("\\etc\\hosts"),
       2,
       std::nullopt},
      {"a path that is not there",
       {"create", "B.gob", "-C", "tree", "nope", "b.txt"},
       "",
       Err("Unable to read tree/nope: No such file or directory"),
       1,
       std::vector<TestEntry>{{"b.txt", "bee"}}},
      {"every path refused makes nothing",
       {"create", "B.gob", "-C", "tree", "nope"},
       "",
       Err("Unable to read tree/nope: No such file or directory"),
       2,
       std::nullopt},
      {"a folder that is not there",
       {"create", "B.gob", "-C", "none"},
       "",
       Err("Unable to read none: No such file or directory"),
       2,
       std::nullopt},
  };
  for (const CreateCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    MakeTree(dir / "tree");
    const bool inTree = std::find(c.args.begin(), c.args.end(), "../B.gob") != c.args.end();
    const ScriptRun run = RunCliIn(inTree ? dir / "tree" : dir.path(), c.args);
    EXPECT_EQ(c.out, run.out);
    EXPECT_EQ(c.err, run.err);
    EXPECT_EQ(c.status, run.status);
    if (c.archive) {
      ASSERT_TRUE(FileExists(dir / "B.gob"));
      EXPECT_EQ(PackArchive(*c.archive), ReadFile(dir / "B.gob"));
    } else {
      EXPECT_FALSE(FileExists(dir / "B.gob"));
    }
  }
}

TEST(CliCreate, RefusesAnArchiveThatIsThereUnlessForced) {
  TempDir dir;
  MakeTree(dir / "tree");
  WriteFile(dir / "B.gob", "something else");
  ScriptRun run = RunCliIn(dir.path(), {"create", "B.gob", "-C", "tree"});
  EXPECT_EQ(2, run.status);
  EXPECT_EQ(Err("B.gob: not written: it exists; give -f to replace it"), run.err);
  EXPECT_EQ("something else", ReadFile(dir / "B.gob"));

  run = RunCliIn(dir.path(), {"create", "--force", "B.gob", "-C", "tree"});
  EXPECT_EQ(0, run.status) << run.err;
  EXPECT_EQ(PackArchive(kTreeArchive), ReadFile(dir / "B.gob"));

  // The archive made again inside its own tree is not stored in itself.
  WriteFile(dir / "tree/B.gob", "an archive before");
  run = RunCliIn(dir.path(), {"create", "-f", "tree/B.gob", "-C", "tree"});
  EXPECT_EQ(0, run.status) << run.err;
  EXPECT_EQ(PackArchive(kTreeArchive), ReadFile(dir / "tree/B.gob"));

  fs::create_directories(dir / "folder.gob");
  run = RunCliIn(dir.path(), {"create", "-f", "folder.gob", "-C", "tree"});
  EXPECT_EQ(2, run.status);
  EXPECT_EQ(Err("folder.gob: not written: Is a directory"), run.err);
}

TEST(CliCreate, ALinkInsideIsNotFollowed) {
  TempDir dir;
  WriteFile(dir / "tree/a.txt", "ay");
  WriteFile(dir / "outside/secret", "s");
  fs::create_directory_symlink("../outside", dir / "tree/link");
  const ScriptRun run = RunCliIn(dir.path(), {"create", "B.gob", "-C", "tree"});
  EXPECT_EQ(1, run.status);
  EXPECT_EQ(Err("not added: tree/link is a symbolic link"), run.err);
  EXPECT_EQ(PackArchive({{"a.txt", "ay"}}), ReadFile(dir / "B.gob"));
}

// create of an extracted tree, extracted again, gives the same files; create of one tree twice
// gives the same bytes, whatever order the disk lists its folders in.
TEST(CliCreate, RoundTripsThroughExtract) {
  TempDir dir;
  MakeTree(dir / "tree");
  WriteFile(dir / "tree/adir/sub/big", testing_support::Pattern(3'000'000, 4));
  ScriptRun run = RunCliIn(dir.path(), {"create", "one.gob", "-C", "tree"});
  ASSERT_EQ(0, run.status) << run.err;
  EXPECT_EQ("", PackingProblem(ReadFile(dir / "one.gob")));
  run = RunCliIn(dir.path(), {"extract", "one.gob", "-C", "out"});
  ASSERT_EQ(0, run.status) << run.err;
  run = RunCliIn(dir.path(), {"create", "two.gob", "-C", "out"});
  ASSERT_EQ(0, run.status) << run.err;
  run = RunCliIn(dir.path(), {"extract", "two.gob", "-C", "again"});
  ASSERT_EQ(0, run.status) << run.err;
  run = RunCliIn(dir.path(), {"create", "three.gob", "-C", "tree"});
  ASSERT_EQ(0, run.status) << run.err;

  // The empty folder has no entry to bring it back.
  fs::remove(dir / "tree/adir/empty");
  EXPECT_TRUE(Snapshot(dir / "tree") == Snapshot(dir / "out")) << "extract of create is not the tree";
  EXPECT_TRUE(Snapshot(dir / "out") == Snapshot(dir / "again")) << "the second round trip differs";
  EXPECT_TRUE(ReadFile(dir / "one.gob") == ReadFile(dir / "two.gob")) << "create of the extracted tree differs";
  EXPECT_TRUE(ReadFile(dir / "one.gob") == ReadFile(dir / "three.gob")) << "create of one tree twice differs";
}

TEST(CliAddUpdate, ReplacesInPlaceAndSpellingAndAddsTheRest) {
  auto upd = [](const TempDir& d) {
    WriteFile(d / "upd/SOUNDS/X.WAV", "new x");
    WriteFile(d / "upd/new.txt", "new");
    WriteFile(d / "upd/A.TXT", "new a");
  };
  // kBase with a.txt and sounds\x.wav replaced: their records stay where they were, and so do
  // their bytes: the archive is packed in the order of its records, the new file's last.
  std::vector<TestEntry> replaced = kBase;
  replaced[0].data = "new a";
  replaced[1].data = "new x";
  replaced.push_back({"new.txt", "new"});
  const std::string updated = PackArchive(replaced);

  struct UpdateCase {
    const char* what;
    std::vector<std::string> args;
    std::string out;
    std::string err;
    int status;
    std::string after;  // empty: as before
  };
  const std::vector<UpdateCase> cases = {
      {"-u and -C: all of the folder, two entries replaced",
       {"add", "-uv", "A.gob", "-C", "upd"},
       "a.txt\nsounds\\x.wav\nnew.txt\n",
       "",
       0,
       updated},
      {"the paths given, relative to the folder",
       {"add", "--update", "A.gob", "-C", "upd", "new.txt", "SOUNDS/X.WAV", "A.TXT"},
       "",
       "",
       0,
       PackArchive({{"a.txt", "new a"},
                    {"sounds\\x.wav", "new x"},
                    kBase[2],
                    kBase[3],
                    kBase[4],
                    kBase[5],
                    {"new.txt", "new"}})},
      {"without -u an entry that exists is still refused",
       {"add", "A.gob", "-C", "upd"},
       "",
       Err("Found duplicate file A.TXT. Cannot add another one") +
           Err("Found duplicate file SOUNDS\\X.WAV. Cannot add another one"),
       1,
       PackArchive(BaseWith({{"new.txt", "new"}}))},
      {"-C into a directory of the archive",
       {"add", "A.gob", "-d", "sub", "-C", "upd", "SOUNDS"},
       "",
       "",
       0,
       PackArchive(BaseWith({{"sub\\SOUNDS\\X.WAV", "new x"}}))},
      {"-n says what would be written", {"add", "-un", "A.gob", "-C", "upd", "A.TXT"}, "a.txt\n", "", 0, ""},
  };
  for (const UpdateCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string before = PackArchive(kBase);
    WriteFile(dir / "A.gob", before);
    upd(dir);
    const ScriptRun run = RunCliIn(dir.path(), c.args);
    EXPECT_EQ(c.out, run.out);
    EXPECT_EQ(c.err, run.err);
    EXPECT_EQ(c.status, run.status);
    EXPECT_TRUE((c.after.empty() ? before : c.after) == ReadFile(dir / "A.gob"))
        << "the archive is not as it should be";
    // What an update leaves is an archive the tool reads as any other.
    EXPECT_EQ(0, RunCliIn(dir.path(), {"check", "A.gob"}).status);
  }
}

}  // namespace
