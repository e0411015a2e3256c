// parcelscope-cli run through a shell with archives on pipes: "-" reads the archive of list,
// extract and check from standard input (as a path that names a pipe does), "create -" and
// "new -" write it to standard output, and the commands that change an archive in its file
// refuse "-".
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/cli_cases.h"
#include "tests/support/fixtures.h"

using namespace cli_tests;
using testing_support::Le32;
using testing_support::Record;

namespace {

struct ShellRun {
  int status = -1;
  std::string out;
  std::string err;
};

// A shell line in dir, in which $CLI is the tool; its standard output and error, and its status.
ShellRun Shell(const TempDir& dir, const std::string& line) {
  const std::string command = "cd '" + dir.path() + "' && CLI='" PARCELSCOPE_CLI_BINARY "' && { " + line +
                              "; } > .out 2> .err; echo $? > .status";
  EXPECT_EQ(0, std::system(command.c_str()));
  ShellRun run;
  run.status = std::atoi(ReadFile(dir / ".status").c_str());
  run.out = ReadFile(dir / ".out");
  run.err = ReadFile(dir / ".err");
  for (const char* name : {".out", ".err", ".status"}) std::filesystem::remove(dir / name);
  return run;
}

const std::string kListed =
    "a.txt\nsounds\\x.wav\nsounds\\y.wav\ncaf\xC3\xA9.txt\ndocs\\readme\ndocs\\na\xC3\xAFve\n";

TEST(CliPipes, ReadersTakeTheArchiveFromStandardInput) {
  TempDir dir;
  WriteFile(dir / "A.gob", PackArchive(kBase));
  for (const char* line :
       {"cat A.gob | \"$CLI\" list -", "\"$CLI\" list - < A.gob", "cat A.gob | \"$CLI\" list /dev/stdin"}) {
    SCOPED_TRACE(line);
    const ShellRun run = Shell(dir, line);
    EXPECT_EQ(0, run.status);
    EXPECT_EQ(kListed, run.out);
    EXPECT_EQ("", run.err);
  }
  const ShellRun named = Shell(dir, "cat A.gob | \"$CLI\" list -l - sounds");
  EXPECT_EQ("2 837 sounds\\x.wav\n3 839 sounds\\y.wav\n", named.out);

  const ShellRun extracted = Shell(dir, "cat A.gob | \"$CLI\" extract -v - -C out docs");
  EXPECT_EQ(0, extracted.status) << extracted.err;
  EXPECT_EQ("docs\\readme\ndocs\\na\xC3\xAFve\n", extracted.out);
  EXPECT_EQ("r", ReadFile(dir / "out/docs/readme"));
  const ShellRun bytes = Shell(dir, "cat A.gob | \"$CLI\" extract -O - sounds/y.wav");
  EXPECT_EQ("yyy", bytes.out);

  const ShellRun checked = Shell(dir, "cat A.gob | \"$CLI\" check -");
  EXPECT_EQ(0, checked.status);
  EXPECT_EQ("", checked.out);

  // The messages name the stream, never the file that holds it meanwhile.
  WriteFile(dir / "cut.gob", std::string("GOB ") + Le32(20) + Le32(12) + Le32(3) + Record(0, 0, "only"));
  const ShellRun cut = Shell(dir, "cat cut.gob | \"$CLI\" list -");
  EXPECT_EQ(2, cut.status);
  EXPECT_EQ(Err("standard input: Bad index"), cut.err);
  const ShellRun missing = Shell(dir, "cat A.gob | \"$CLI\" list - music");
  EXPECT_EQ(Err("standard input: music: no such entry or directory"), missing.err);
  const ShellRun notGob = Shell(dir, "echo hello | \"$CLI\" list -");
  EXPECT_EQ(Err("standard input: Invalid GOB File"), notGob.err);
}

TEST(CliPipes, CreateAndNewWriteTheArchiveToStandardOutput) {
  TempDir dir;
  WriteFile(dir / "tree/a.txt", "a");
  WriteFile(dir / "tree/sub/b.txt", "bb");
  const ShellRun file = Shell(dir, "\"$CLI\" create F.gob -C tree");
  ASSERT_EQ(0, file.status) << file.err;
  const ShellRun piped = Shell(dir, "\"$CLI\" create -v - -C tree > P.gob");
  EXPECT_EQ(0, piped.status) << piped.err;
  // The names -v prints go beside the archive, to standard error.
  EXPECT_EQ("a.txt\nsub\\b.txt\n", piped.err);
  EXPECT_EQ(ReadFile(dir / "F.gob"), ReadFile(dir / "P.gob"));
  const ShellRun through = Shell(dir, "\"$CLI\" create - -C tree | \"$CLI\" list -");
  EXPECT_EQ("a.txt\nsub\\b.txt\n", through.out);

  const ShellRun empty = Shell(dir, "\"$CLI\" new - > E.gob");
  EXPECT_EQ(0, empty.status);
  EXPECT_EQ(std::string("GOB ") + Le32(20) + Le32(12) + Le32(0), ReadFile(dir / "E.gob"));

  const ShellRun full = Shell(dir, "\"$CLI\" create - -C tree > /dev/full");
  EXPECT_EQ(2, full.status);
  EXPECT_EQ(Err("standard output: cannot write to standard output: No space left on device"), full.err);
  // No temporary file is left behind.
  EXPECT_EQ((std::set<std::string>{"E.gob", "F.gob", "P.gob", "tree"}), [&] {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.insert(e.path().filename().string());
    return names;
  }());
}

TEST(CliPipes, WritersRefuseAnArchiveOnAPipe) {
  TempDir dir;
  WriteFile(dir / "A.gob", PackArchive(kBase));
  WriteFile(dir / "n.txt", "n");
  for (const std::string words : {"add - n.txt", "delete - a.txt", "rename - a.txt b.txt"}) {
    SCOPED_TRACE(words);
    const std::string command = words.substr(0, words.find(' '));
    const ShellRun run = Shell(dir, "cat A.gob | \"$CLI\" " + words);
    EXPECT_EQ(2, run.status);
    EXPECT_EQ(Err("-: not changed: " + command + " changes an archive in its file; give the archive's path"),
              run.err);
    EXPECT_EQ("", run.out);
  }
}

}  // namespace
