// The window and the CLI are one program: the same tree dropped on the main window and given to
// `parcelscope-cli add` makes the same archive, byte for byte, and the same files are refused for
// the same reasons. Each front end runs as a whole process, as a user's input reaches it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/fixtures.h"

namespace {

using namespace testing_support;

// What a front end said it refused: the text of each message, with the CLI's own prefix and the
// name it adds to the duplicate message taken off, so both read as the window's box.
std::vector<std::string> WindowRefusals(const std::string& transcript) {
  std::vector<std::string> said;
  for (std::string line : TranscriptLines(transcript, "box \"Error\" error ok \"")) {
    line = line.substr(line.find(" ok \"") + 5);
    said.push_back(line.substr(0, line.size() - 1));
  }
  return said;
}

// asked: a name the window's drop asks about in its one box (Skip is the CLI's refusal), whose
// duplicate message the window therefore does not give.
std::vector<std::string> CliRefusals(const std::string& err, const std::string& asked = {}) {
  std::vector<std::string> said;
  const std::string prefix = "parcelscope-cli: ";
  std::size_t at = 0;
  while (at < err.size()) {
    std::size_t end = err.find('\n', at);
    if (end == std::string::npos) end = err.size();
    std::string line = err.substr(at, end - at);
    at = end + 1;
    if (line.rfind(prefix, 0) != 0) continue;
    line = line.substr(prefix.size());
    if (!asked.empty() && line.rfind("Found duplicate file ", 0) == 0 && line.find(asked) != std::string::npos)
      continue;
    // The CLI names the file; the window's box, as it always has, does not.
    if (line.rfind("Found duplicate file ", 0) == 0) line = "Found duplicate file. Cannot add another one";
    // The window says nothing of what a folder holds that is no file; the archive shows both
    // left it out.
    if (line.rfind("not added: ", 0) == 0) continue;
    said.push_back(line);
  }
  return said;
}

struct Tree {
  const char* name;
  std::vector<TestEntry> archive;                     // the archive before
  std::function<void(const std::string& tree)> make;  // the folder "tree" to import
  bool imported;                                      // false: nothing may be written
  // A file the archive has already, which the drop asks about and the script skips.
  const char* asked = "";
};

// A tree shows as its name, not as the bytes of its pointers, which change from build to build.
void PrintTo(const Tree& t, std::ostream* os) { *os << t.name; }

void File(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  WriteFile(path, bytes);
}

const Tree kTrees[] = {
    {"files_and_folders_sorted",
     {{"readme.txt", "hello"}},
     [](const std::string& t) {
       File(t + "/b.txt", "bb");
       File(t + "/a.txt", "a");
       File(t + "/sub/deeper/z.txt", "zzz");
       File(t + "/sub/y.txt", "yy");
       File(t + "/.hidden", "h");
       std::filesystem::create_directories(t + "/empty");
     },
     true},
    {"twins_but_for_case_and_a_name_already_stored",
     {{"TREE\\KEPT.TXT", "old"}},
     [](const std::string& t) {
       File(t + "/Read.me", "first");
       File(t + "/read.ME", "second");
       File(t + "/kept.txt", "new");
       File(t + "/other.txt", "o");
     },
     true,
     "kept.txt"},
    {"names_too_long",
     {},
     [](const std::string& t) {
       File(t + "/" + std::string(130, 'n') + ".txt", "long");
       File(t + "/" + std::string(100, 'd') + "/" + std::string(40, 'f'), "deep");
       File(t + "/short.txt", "s");
     },
     true},
    {"links_pipes_and_loops_inside",
     {},
     [](const std::string& t) {
       File(t + "/real.txt", "r");
       File(t + "/sub/deep.txt", "d");
       File(t + "/../outside/secret.txt", "s");
       ASSERT_EQ(::symlink("../outside/secret.txt", (t + "/file-link.txt").c_str()), 0);
       ASSERT_EQ(::symlink("../outside", (t + "/folder-link").c_str()), 0);
       ASSERT_EQ(::symlink("..", (t + "/sub/loop").c_str()), 0);
       ASSERT_EQ(::symlink("missing", (t + "/dangling").c_str()), 0);
       ASSERT_EQ(::mkfifo((t + "/pipe").c_str(), 0600), 0);
     },
     true},
    {"a_name_with_a_backslash_stops_everything",
     {{"readme.txt", "hello"}},
     [](const std::string& t) {
       File(t + "/a.txt", "a");
       File(t + "/..\\escape.txt", "e");
       File(t + "/z.txt", "z");
     },
     false},
};

class ImportParity : public ::testing::TestWithParam<Tree> {};

TEST_P(ImportParity, ADropAndTheCliAddMakeTheSameArchiveAndRefuseTheSameFiles) {
  const Tree& tree = GetParam();
  TempDir window;
  TempDir cli;
  const std::string before = PackArchive(tree.archive);
  for (const TempDir* dir : {&window, &cli}) {
    WriteFile(*dir / "demo.gob", before);
    std::filesystem::create_directories(*dir / "tmp");
    tree.make(*dir / "tree");
  }

  const std::string skip = *tree.asked ? "click 1133\n" : "";
  const ScriptRun dropped =
      RunScriptIn(window.path(), "start demo.gob\ndrop tree\n" + skip, {{"TMP", window / "tmp"}});
  ASSERT_EQ(dropped.status, 0) << dropped.err;
  const ScriptRun added = RunCliIn(cli.path(), {"add", "demo.gob", "tree"}, {{"TMP", cli / "tmp"}});

  const std::string windowBytes = ReadFile(window / "demo.gob");
  EXPECT_EQ(windowBytes, ReadFile(cli / "demo.gob")) << "drop:\n" << dropped.out << "add:\n" << added.err;
  EXPECT_EQ(windowBytes != before, tree.imported);
  EXPECT_EQ(WindowRefusals(dropped.out), CliRefusals(added.err, tree.asked)) << dropped.out << "\n" << added.err;
  EXPECT_EQ(added.status == 2, !tree.imported) << added.err;
}

INSTANTIATE_TEST_SUITE_P(Trees, ImportParity, ::testing::ValuesIn(kTrees),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
