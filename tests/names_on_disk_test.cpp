// Names between the archive and a Linux disk: the archive's names are bytes in the Windows code
// page, Linux names files in UTF-8. An imported or typed UTF-8 name that Windows-1252 can write is
// stored in it, so the game and Windows tools read it; one it cannot write keeps its UTF-8 bytes;
// ASCII stays byte for byte. (Export's way back is in extraction_test.)
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/fixtures.h"

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

std::vector<std::string> StoredNames(const std::string& archive) {
  std::vector<std::string> names;
  for (const ParsedEntry& e : ParseArchive(ReadFile(archive))) names.push_back(e.name);
  return names;
}

TEST(NamesOnDisk, AnImportedNameIsStoredInTheArchivesCodePageWhereItCanBe) {
  struct Case {
    const char* what;
    std::string onDisk;
    std::string stored;
  } cases[] = {
      {"Windows-1252 can write it", "Caf\xc3\xa9 notes.txt", "Caf\xe9 notes.txt"},
      {"Windows-1252 cannot write it", "\xe6\x97\xa5\xe6\x9c\xac.txt", "\xe6\x97\xa5\xe6\x9c\xac.txt"},
      {"plain ASCII", "plain.txt", "plain.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    fs::create_directories(dir / "tmp");
    WriteFile(dir / "demo.gob", PackArchive({{"a.bin", "a"}}));
    WriteFile(dir / "src" + std::string("/") + c.onDisk, "data");
    ScriptRun run = RunScriptIn(dir.path(),
                                "start demo.gob\nclick 1002\nchoose \"" + dir / "src/" + c.onDisk + "\"\nkey enter\n",
                                {{"TMP", dir / "tmp"}});
    EXPECT_EQ(0, run.status) << run.err;
    EXPECT_EQ((std::vector<std::string>{"a.bin", c.stored}), StoredNames(dir / "demo.gob")) << run.out;
  }
}

TEST(NamesOnDisk, ATypedNewNameIsStoredInTheArchivesCodePageWhereItCanBe) {
  struct Case {
    const char* what;
    std::string typed;
    std::string stored;
  } cases[] = {
      {"Windows-1252 can write it", "Na\xc3\xafve.txt", "Na\xefve.txt"},
      {"Windows-1252 cannot write it", "\xce\xb1\xce\xb2.txt", "\xce\xb1\xce\xb2.txt"},
      {"already in the code page", "Caf\xe9.txt", "Caf\xe9.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    WriteFile(dir / "demo.gob", PackArchive({{"a.bin", "a"}}));
    ScriptRun run = RunScriptIn(
        dir.path(), "start demo.gob\nselect 1001 a.bin\nclick 1017\ntype 1014 \"" + c.typed + "\"\nclick 1\n");
    EXPECT_EQ(0, run.status) << run.err;
    EXPECT_EQ(std::vector<std::string>{c.stored}, StoredNames(dir / "demo.gob")) << run.out;
  }
}

}  // namespace
