// parcelscope-cli run as a process: every message names the archive first, then what happened, then
// the reason (the system's, where a call failed); refusals come where they happened among the
// names -v prints; and output that cannot be written is said with its reason and its true status.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/cli_cases.h"
#include "tests/support/fixtures.h"

using namespace cli_tests;
using testing_support::Le32;
using testing_support::Record;

namespace {

// Checks the wording, order and exit status of what parcelscope-cli says when something goes
// wrong. Messages that need only a prepared folder go through RunCases; those that depend on where
// the output goes run through a real shell. RunThroughShell starts the tool inside the test's
// folder, has the shell leave the exit status in a file, and returns it in a ShellRun with
// whatever reached the file out. The permission test builds its own command, since it must also
// change the user the tool runs as.
struct ShellRun {
  int status = -1;
  std::string output;
};

// The tool through a shell in dir, with its standard output and standard error both sent where
// redirect says ("> out 2>&1", "> /dev/full"); what went to out, and the exit status.
ShellRun RunThroughShell(const TempDir& dir, const std::string& args, const std::string& redirect) {
  // The semicolon makes echo run whether or not the tool succeeds, so the shell itself ends with 0
  // and the tool's own status is read back from the file. The redirect belongs to the tool's
  // command alone, and args is left unquoted for the shell to split into words.
  const std::string command = "cd '" + dir.path() + "' && '" PARCELSCOPE_CLI_BINARY "' " + args + " " + redirect +
                              "; echo $? > status";
  EXPECT_EQ(0, std::system(command.c_str()));
  ShellRun run;
  run.status = std::atoi(ReadFile(dir / "status").c_str());
  // A caller that redirects to another name, such as out.txt, reads that file itself. The
  // extraction below has to, because out is its target folder.
  if (FileExists(dir / "out")) run.output = ReadFile(dir / "out");
  return run;
}

TEST(CliMessages, NameTheArchiveWhatHappenedAndWhy) {
  // An entry whose data lies past the end of the file: a rewrite cannot copy it.
  const std::string cut = std::string("GOB ") + Le32(20) + Le32(12) + Le32(2) + Record(284, 1, "ok.txt") +
                          Record(285, 100, "docs\\lost.bin") + "o";
  // The 100 bytes that docs\lost.bin claims from 285 would run to 385, far beyond this short file,
  // so the add is refused as a whole with status 2. In the link cases Disk lists the link and no
  // gone.gob, which shows that nothing was created through it. The last name has 128 letters, one
  // more than the 127 that fit.
  RunCases({
      {"a rewrite that cannot read an entry names the archive, the entry, where it lies and what to run",
       {"add", "A.gob", "n.txt"},
       "",
       Err("A.gob: not changed: cannot read the data of docs\\lost.bin (100 bytes at 285): the file ends before it; "
           "'parcelscope-cli check A.gob' tells what is wrong with it"),
       2,
       std::nullopt,
       std::nullopt,
       [](const TempDir& d) { WriteFile(d / "n.txt", "n"); },
       cut},
      {"an archive that cannot be opened, with the system's reason",
       {"list", "none.gob"},
       "",
       Err("none.gob: cannot open: No such file or directory"),
       2},
      {"new over a folder says it is one, with -f or without",
       {"new", "-f", "D"},
       "",
       Err("D: not written: Is a directory"),
       2,
       std::nullopt,
       Disk{{"D", "<dir>"}},
       [](const TempDir& d) { std::filesystem::create_directory(d / "D"); }},
      {"create over a folder",
       {"create", "D"},
       "",
       Err("D: not written: Is a directory"),
       2,
       std::nullopt,
       Disk{{"D", "<dir>"}},
       [](const TempDir& d) { std::filesystem::create_directory(d / "D"); }},
      {"new on a link to nothing says so, and makes no file at its far end",
       {"new", "L.gob"},
       "",
       Err("L.gob: not written: a symbolic link to nothing"),
       2,
       std::nullopt,
       Disk{{"L.gob", "-> gone.gob"}},
       [](const TempDir& d) { std::filesystem::create_symlink("gone.gob", d / "L.gob"); }},
      {"nor with -f",
       {"new", "-f", "L.gob"},
       "",
       Err("L.gob: not written: a symbolic link to nothing"),
       2,
       std::nullopt,
       Disk{{"L.gob", "-> gone.gob"}},
       [](const TempDir& d) { std::filesystem::create_symlink("gone.gob", d / "L.gob"); }},
      {"a new name too long for a stored name says so",
       {"rename", "A.gob", "a.txt", std::string(128, 'n')},
       "",
       Err("A.gob: a.txt: not renamed: " + std::string(128, 'n') + " is longer than a stored name can be (127)"),
       2},
  });
}

TEST(CliMessages, RefusalsComeWhereTheyHappenAmongTheNames) {
  TempDir dir;
  // The name that climbs out of the folder stands between two good ones, so its refusal has to
  // appear between their names.
  WriteFile(dir / "A.gob", PackArchive({{"a.txt", "a"}, {"..\\up.txt", "u"}, {"b.txt", "b"}}));
  std::filesystem::create_directory(dir / "out");
  // Both streams share one open file, so its lines stand in the order they were written. Names
  // kept in a buffer until the end would land after the message and fail the comparison.
  const ShellRun extract = RunThroughShell(dir, "extract -v A.gob -C out", "> out.txt 2>&1");
  EXPECT_EQ(1, extract.status);
  EXPECT_EQ("a.txt\nparcelscope-cli: A.gob: ..\\up.txt: not extracted: cannot be a file inside out\nb.txt\n",
            ReadFile(dir / "out.txt"));

  // The archive already holds b.txt, the second of the three files added, so the duplicate is met
  // with one name printed and another to come.
  WriteFile(dir / "B.gob", PackArchive({{"b.txt", "b"}}));
  WriteFile(dir / "a.txt", "a");
  WriteFile(dir / "b.txt", "b");
  WriteFile(dir / "c.txt", "c");
  const ShellRun add = RunThroughShell(dir, "add -v B.gob a.txt b.txt c.txt", "> out.txt 2>&1");
  EXPECT_EQ(1, add.status);
  EXPECT_EQ("a.txt\nparcelscope-cli: Found duplicate file b.txt. Cannot add another one\nc.txt\n",
            ReadFile(dir / "out.txt"));

  // The operands are pairs of old and new names: nope to x.txt is refused, b.txt to d.txt is done,
  // hence status 1. It works on B.gob as the add above left it.
  const ShellRun rename = RunThroughShell(dir, "rename -v B.gob nope x.txt b.txt d.txt", "> out.txt 2>&1");
  EXPECT_EQ(1, rename.status);
  EXPECT_EQ("parcelscope-cli: B.gob: nope: not renamed: no such entry or directory\nb.txt -> d.txt\n",
            ReadFile(dir / "out.txt"));
}

TEST(CliMessages, OutputThatCannotBeWrittenIsSaidWithItsReasonAndNothingDone) {
  TempDir dir;
  WriteFile(dir / "A.gob", PackArchive(kBase));
  // On Linux each write to /dev/full fails with "No space left on device". Only standard error
  // goes to out, so list.output holds the message alone.
  const ShellRun list = RunThroughShell(dir, "list A.gob", "> /dev/full 2> out");
  EXPECT_EQ(2, list.status);
  EXPECT_EQ(Err("A.gob: cannot write to standard output: No space left on device"), list.output);

  const ShellRun bytes = RunThroughShell(dir, "extract -O A.gob a.txt", "> /dev/full 2> out");
  EXPECT_EQ(2, bytes.status);
  EXPECT_EQ(Err("A.gob: cannot write to standard output: No space left on device"), bytes.output);

  // A change made is not undone by the names that could not be printed: done in part.
  WriteFile(dir / "n.txt", "n");
  const ShellRun add = RunThroughShell(dir, "add -v A.gob n.txt", "> /dev/full 2> out");
  EXPECT_EQ(1, add.status);
  EXPECT_EQ(Err("A.gob: cannot write to standard output: No space left on device"), add.output);
  EXPECT_EQ(PackArchive(BaseWith({{"n.txt", "n"}})), ReadFile(dir / "A.gob"));
}

// The reasons the system gives a user who may not write: as root every write is allowed, so the
// tool runs as nobody there.
TEST(CliMessages, PermissionDeniedIsSaidWithTheArchive) {
  TempDir dir;
  // Others may enter the folder and read in it but not write, so the tool can reach A.gob and
  // still be refused the change.
  ASSERT_EQ(0, ::chmod(dir.path().c_str(), 0755));
  std::filesystem::create_directory(dir / "tmp");
  // This folder is open to every user because the tool's temporary files and state go there
  // through TMP and XDG_STATE_HOME.
  ASSERT_EQ(0, ::chmod((dir / "tmp").c_str(), 0777));
  WriteFile(dir / "A.gob", PackArchive(kBase));
  ASSERT_EQ(0, ::chmod((dir / "A.gob").c_str(), 0644));
  const std::string before = ReadFile(dir / "A.gob");
  // Changing the user alone would leave root's groups in force, so the group and the supplementary
  // groups are dropped as well.
  const std::string as = ::geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
  if (!as.empty() && std::system("command -v setpriv >/dev/null") != 0) GTEST_SKIP() << "no setpriv";
  const std::string binary = PARCELSCOPE_CLI_BINARY;
  auto run = [&](const std::string& args) {
    const std::string command = "cd '" + dir.path() + "' && TMP='" + (dir / "tmp") + "' XDG_STATE_HOME='" +
                                (dir / "tmp") + "' " + as + "'" + binary + "' " + args + " 2> '" + (dir / "tmp/err") +
                                "'; echo $? > '" + (dir / "tmp/status") + "'";
    EXPECT_EQ(0, std::system(command.c_str()));
    return std::make_pair(std::atoi(ReadFile(dir / "tmp/status").c_str()), ReadFile(dir / "tmp/err"));
  };
  const auto renamed = run("rename A.gob a.txt b.txt");
  EXPECT_EQ(2, renamed.first);
  EXPECT_EQ(Err("A.gob: not renamed: cannot open it: Permission denied"), renamed.second);
  const auto deleted = run("delete A.gob a.txt");
  EXPECT_EQ(2, deleted.first);
  // Searching with rfind from position 0 can only match at the start, so this tests a prefix. The
  // words between the prefix and the reason are left open.
  EXPECT_EQ(0u, deleted.second.rfind("parcelscope-cli: A.gob: not changed: ", 0)) << deleted.second;
  EXPECT_NE(std::string::npos, deleted.second.find("Permission denied")) << deleted.second;
  EXPECT_EQ(before, ReadFile(dir / "A.gob"));
}

}  // namespace
