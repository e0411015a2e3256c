// What the scenario tables cannot set up: a dropped folder with symbolic links in it, and a Find
// whose pattern matches more names than its list shows.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "tests/support/fixtures.h"

namespace {

using namespace testing_support;

std::vector<std::string> StoredNames(const std::string& archive) {
  std::vector<std::string> names;
  for (const ParsedEntry& e : ParseArchive(ReadFile(archive))) names.push_back(e.name);
  return names;
}

// Links below a dropped folder are not followed: a link to a parent folder would never end, and
// one to a file or folder elsewhere would bring in what the user did not drop.
TEST(DroppedFolder, LinksInsideItAreNotFollowed) {
  TempDir dir;
  WriteFile(dir / "demo.gob", PackArchive({{"readme.txt", "hello"}}));
  std::filesystem::create_directories(dir / "tree/sub");
  std::filesystem::create_directories(dir / "outside");
  std::filesystem::create_directories(dir / "tmp");
  WriteFile(dir / "tree/real.txt", "r");
  WriteFile(dir / "tree/sub/deep.txt", "d");
  WriteFile(dir / "outside/secret.txt", "s");
  ASSERT_EQ(::symlink("../outside/secret.txt", (dir / "tree/file-link.txt").c_str()), 0);
  ASSERT_EQ(::symlink("../outside", (dir / "tree/folder-link").c_str()), 0);
  ASSERT_EQ(::symlink("..", (dir / "tree/sub/loop").c_str()), 0);
  ASSERT_EQ(::symlink("missing", (dir / "tree/dangling").c_str()), 0);
  ASSERT_EQ(::mkfifo((dir / "tree/pipe").c_str(), 0600), 0);

  ScriptRun run = RunScriptIn(dir.path(), "start demo.gob\ndrop tree\n", {{"TMP", dir / "tmp"}});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(TranscriptLines(run.out, "box ").empty()) << run.out;
  EXPECT_EQ(StoredNames(dir / "demo.gob"),
            (std::vector<std::string>{"readme.txt", "tree\\real.txt", "tree\\sub\\deep.txt"}));
}

// A link dropped itself is what the user chose, as the Open dialog would take it.
TEST(DroppedFolder, ALinkDroppedItselfIsTakenAsChosen) {
  TempDir dir;
  WriteFile(dir / "demo.gob", PackArchive({{"readme.txt", "hello"}}));
  std::filesystem::create_directories(dir / "real");
  std::filesystem::create_directories(dir / "tmp");
  WriteFile(dir / "real/a.txt", "a");
  ASSERT_EQ(::symlink("real", (dir / "linked").c_str()), 0);

  ScriptRun run = RunScriptIn(dir.path(), "start demo.gob\ndrop linked\n", {{"TMP", dir / "tmp"}});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(StoredNames(dir / "demo.gob"), (std::vector<std::string>{"readme.txt", "linked\\a.txt"}));
}

TEST(Find, AListOfTenThousandAtMostWithTheWholeCount) {
  TempDir dir;
  std::vector<TestEntry> entries;
  for (int i = 0; i < 10002; ++i) entries.push_back({"d\\f" + std::to_string(i) + ".bin", ""});
  entries.push_back({"other.txt", ""});
  WriteFile(dir / "many.gob", PackArchive(entries));

  ScriptRun run = RunScriptIn(dir.path(),
                              "start many.gob\nmenu 40001\ntype 1101 *.bin\nshow\n"
                              "select 1102 @9999\nclick 1\nshow\n");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("text 1103 \"10002 matches, the first 10000 listed\"\n"), std::string::npos);
  const std::vector<std::string> lists = TranscriptLines(run.out, "list 1102 ");
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_TRUE(lists[0].ends_with(" \"d\\f9999.bin\"")) << lists[0].substr(lists[0].size() - 40);
  EXPECT_EQ(lists[0].find("\"d\\f10000.bin\""), std::string::npos);
  EXPECT_NE(run.out.find("text 1015 \"f9999.bin, 0 bytes\"\n"), std::string::npos);
}

}  // namespace
