// Export against archives and folders built here: names that must not leave the chosen folder,
// entry ranges that cannot be read, every file call made to fail, and the copy that works without
// memory for the whole entry.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "platform/script/script_frontend.h"
#include "tests/support/fixtures.h"

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

// Export All of the directory selected, into the folder "out" below the start folder.
std::string ExportAllScript(const std::string& directory) {
  return "start t.gob\nselect 1000 \"" + directory + "\"\nclick 1004\ndblclick 1000 \"[out]\"\nclick 1\n";
}

std::string Boxes(const std::string& transcript) {
  std::string out;
  for (const std::string& line : TranscriptLines(transcript, "box ")) out += line + "\n";
  return out;
}

std::string Box(const std::string& text) { return "box \"Error\" error ok \"" + text + "\"\n"; }

struct NameCase {
  const char* what;
  const char* storedName;
  const char* refusedPath;  // below out/; nullptr when the entry is written as out/plain.txt
};

TEST(ExportNames, NamesThatCannotBeOneFileInTheFolderAreRefused) {
  const NameCase cases[] = {
      {"a plain name is written", "d\\plain.txt", nullptr},
      {"a slash would reach into a subfolder", "d\\sub/x.txt", "sub/x.txt"},
      {"a slash would climb out", "d\\../escape.txt", "../escape.txt"},
      {"a name of two dots is the parent", "d\\..", ".."},
      {"a name of one dot is the folder", "d\\.", "."},
      {"an empty name is the folder", "d\\", ""},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    fs::create_directories(dir / "out/sub");
    WriteFile(dir / "t.gob", PackArchive({{c.storedName, "DATA"}, {"d\\after.txt", "A"}}));
    ScriptRun run = RunScriptIn(dir.path(), ExportAllScript("d"));
    EXPECT_EQ(0, run.status) << run.err;
    EXPECT_EQ("", run.err);
    if (c.refusedPath == nullptr) {
      EXPECT_EQ("", Boxes(run.out));
      EXPECT_EQ("DATA", ReadFile(dir / "out/plain.txt"));
    } else {
      EXPECT_EQ(Box("Can't create " + dir.path() + "/out/" + c.refusedPath), Boxes(run.out));
    }
    // The export goes on with the next file, and nothing lands anywhere but directly in out.
    EXPECT_EQ("A", ReadFile(dir / "out/after.txt"));
    EXPECT_TRUE(fs::is_empty(dir / "out/sub"));
    EXPECT_FALSE(FileExists(dir / "escape.txt"));
  }
}

TEST(ExportNames, ALinkInTheFolderIsNotFollowedAndAFileIsReplaced) {
  TempDir dir;
  fs::create_directories(dir / "out");
  WriteFile(dir / "outside.txt", "keep me");
  fs::create_symlink(dir / "outside.txt", dir / "out/link.txt");
  WriteFile(dir / "out/old.txt", "an older and longer text");
  WriteFile(dir / "t.gob", PackArchive({{"d\\link.txt", "EVIL"}, {"d\\old.txt", "new"}}));
  ScriptRun run = RunScriptIn(dir.path(), ExportAllScript("d"));
  EXPECT_EQ(0, run.status) << run.err;
  EXPECT_EQ(Box("Can't create " + dir.path() + "/out/link.txt"), Boxes(run.out));
  EXPECT_EQ("keep me", ReadFile(dir / "outside.txt"));
  EXPECT_TRUE(fs::is_symlink(dir / "out/link.txt"));
  EXPECT_EQ("new", ReadFile(dir / "out/old.txt"));
}

TEST(ExportNames, APathPastTheLimitIsRefusedWhole) {
  TempDir dir;
  // A folder deep enough that the folder, a slash and a 100-character name pass 255 characters.
  std::string folder = "out";
  while ((dir.path() + "/" + folder).size() < 200) folder += "/" + std::string(40, 'f');
  fs::create_directories(dir / folder);
  std::string name(100, 'x');
  WriteFile(dir / "t.gob", PackArchive({{"d\\" + name, "DATA"}, {"d\\short", "S"}}));
  std::string script = "start t.gob\nselect 1000 d\nclick 1004\n";
  for (const auto& step : fs::path(folder)) script += "dblclick 1000 \"[" + step.string() + "]\"\n";
  script += "click 1\n";
  ScriptRun run = RunScriptIn(dir.path(), script);
  EXPECT_EQ(0, run.status) << run.err;
  EXPECT_EQ(Box("Can't create " + dir.path() + "/" + folder + "/" + name), Boxes(run.out));
  EXPECT_EQ("S", ReadFile(dir / folder + "/short"));
  EXPECT_EQ(1, std::distance(fs::directory_iterator(dir / folder), fs::directory_iterator{}));
}

TEST(ExportRanges, BytesThatCannotBeReadLeaveAnEmptyFile) {
  struct Case {
    const char* what;
    std::int32_t offset;
    std::int32_t length;
  };
  const std::int32_t data = 16 + 136;  // where the one record's data starts
  const Case cases[] = {
      {"past the end", data, 5},
      {"negative offset", -1, 2},
      {"negative length", data, -4},
      {"offset far beyond the file", 0x7FFFFFF0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    fs::create_directories(dir / "out");
    WriteFile(dir / "t.gob", std::string("GOB ") + Le32(20) + Le32(12) + Le32(1) +
                                 Record(c.offset, c.length, "bad.bin") + "ABCD");
    ScriptRun run = RunScriptIn(dir.path(), ExportAllScript("<root>"));
    EXPECT_EQ(0, run.status) << run.err;
    EXPECT_EQ(Box("End of file error"), Boxes(run.out));
    EXPECT_EQ("", ReadFile(dir / "out/bad.bin"));
  }
}

TEST(ExportFaults, EveryFailingFileCallIsReportedAndTheNextFileStillGoes) {
  TempDir dir;
  WriteFile(dir / "t.gob", PackArchive({{"d\\one", "first"}, {"d\\two", "second"}}));
  fs::create_directories(dir / "out");
  const std::string script = ExportAllScript("d") + "show\n";
  ScriptRun clean = RunScriptIn(dir.path(), script);
  ASSERT_EQ("", Boxes(clean.out));
  const std::string out = dir.path() + "/out/";
  auto messages = [&](const std::string& name) {
    return std::set<std::string>{Box("Can't create " + out + name),
                                 Box("Can't open GOB file. You may have to reopen it."),
                                 Box("End of file error"), Box("Error writing to " + out + name)};
  };
  const std::map<std::string, std::string> data = {{"one", "first"}, {"two", "second"}};
  std::set<std::string> seen;
  // Past the calls the run makes, a fault changes nothing; the bound leaves room to spare.
  for (long k = 1; k <= 80; ++k) {
    fs::remove_all(dir / "out");
    fs::create_directories(dir / "out");
    ScriptRun run = RunScriptIn(dir.path(), script, {}, k);
    // A call of the load failed: there is no directory to export, and the script stops there.
    if (run.out.find("dialog 104") == std::string::npos) continue;
    // A listing of the chooser failed: its own tests cover that.
    if (run.err.find("[out]") != std::string::npos ||
        run.out.find("Directory not available") != std::string::npos) {
      continue;
    }
    ASSERT_EQ(0, run.status) << "call " << k << ": " << run.err;
    ASSERT_EQ("", run.err) << "call " << k;
    if (run.out == clean.out) continue;
    const std::string boxes = Boxes(run.out);
    // One file failed, the other arrived whole, and the failed one was left on disk if it was made.
    const bool oneWhole = FileExists(out + "one") && ReadFile(out + "one") == data.at("one");
    const bool twoWhole = FileExists(out + "two") && ReadFile(out + "two") == data.at("two");
    ASSERT_NE(oneWhole, twoWhole) << "call " << k << ": " << run.out;
    const std::string failed = oneWhole ? "two" : "one";
    ASSERT_TRUE(messages(failed).count(boxes)) << "call " << k << ": " << run.out;
    if (failed == "one") seen.insert(boxes);
    if (boxes != Box("Can't create " + out + failed)) {
      EXPECT_TRUE(FileExists(out + failed)) << "call " << k;
    }
  }
  EXPECT_EQ(messages("one"), seen);
}

// The fallback copy is reached only when the entry's buffer cannot be had; a child process with
// little address space asks for a buffer of nearly 2 GiB.
// Files on disk are named as the lists show the entries: a Windows-1252 name becomes its UTF-8
// text, a UTF-8 name and a plain ASCII name stay byte for byte.
TEST(ExportNames, ANameThatIsNotUtf8IsWrittenAsItsWindows1252Text) {
  TempDir dir;
  fs::create_directories(dir / "out");
  WriteFile(dir / "t.gob", PackArchive({{"d\\Caf\xe9 notes.txt", "latin"},
                                        {"d\\na\xc3\xafve.txt", "utf8"},
                                        {"d\\plain.txt", "ascii"}}));
  ScriptRun run = RunScriptIn(dir.path(), ExportAllScript("d"));
  EXPECT_EQ(0, run.status) << run.err;
  EXPECT_EQ("", Boxes(run.out));
  EXPECT_EQ("latin", ReadFile(dir / "out/Caf\xc3\xa9 notes.txt"));
  EXPECT_EQ("utf8", ReadFile(dir / "out/na\xc3\xafve.txt"));
  EXPECT_EQ("ascii", ReadFile(dir / "out/plain.txt"));
  EXPECT_FALSE(FileExists(dir / "out/Caf\xe9 notes.txt"));
}

TEST(ExportFallback, WithoutMemoryForTheEntryItIsCopiedByteByByte) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer needs more address space than the limit leaves";
#endif
  TempDir dir;
  fs::create_directories(dir / "out");
  const std::string data = Pattern(300);
  WriteFile(dir / "t.gob", std::string("GOB ") + Le32(20) + Le32(12) + Le32(2) +
                               Record(16 + 2 * 136, 300, "small.bin") +
                               Record(16 + 2 * 136, 0x7FFFFFFF, "huge.bin") + data);
  ChildRun child = RunInChild([&](std::string&) {
    rlimit limit{1u << 30, 1u << 30};
    if (::chdir(dir.path().c_str()) != 0 || ::setrlimit(RLIMIT_AS, &limit) != 0) return 90;
    std::istringstream in(ExportAllScript("<root>"));
    std::ostringstream out, err;
    int status = platform::RunScript(in, out, err);
    if (status != 0) return 91;
    if (Boxes(out.str()) != Box("End of file error")) return 92;
    return 0;
  });
  ASSERT_EQ(0, child.status);
  EXPECT_EQ(data, ReadFile(dir / "out/small.bin"));
  // Every byte the archive had was copied before the end of the file was met.
  EXPECT_EQ(data, ReadFile(dir / "out/huge.bin"));
}

}  // namespace
