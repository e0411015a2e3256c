// parcelscope-cli run as a process on archives and folders built here: each command's main path,
// its refusals and its exit status, with the bytes of the archive and of the folder afterwards; the
// extraction's name checks shared with the program's Export; the lock shared with the program; and
// the usage kept in step with the man page.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "archive/archive_file.h"
#include "archive/display_text.h"
#include "archive/format.h"
#include "archive/rewrite.h"
#include "decisions/import_batch.h"
#include "files/journal.h"
#include "operations/extraction.h"
#include "tests/support/cli_cases.h"
#include "tests/support/unsafe_names.h"
#include "tests/support/fixtures.h"

namespace fs = std::filesystem;
using namespace testing_support;
using namespace cli_tests;

namespace {

// What one finished run of the tool left: its status and the whole of its two output streams. The
// status stays -1 until Finish fills it, a value no finished process gives there.
struct CliRun {
  int status = -1;
  std::string out;
  std::string err;
};

// The tool started in a child process whose current folder is dir; Finish awaits it. With a
// file size limit, the tool finds the disk full once a file would grow past it.
class CliProcess {
 public:
  // The child is started here, so the tool may already be at work when the constructor returns. A
  // test can therefore let it run beside something else and call Finish later. Finish is to be
  // called once for each object, since it is what reaps the child.
  CliProcess(const std::string& dir, const std::vector<std::string>& args, rlim_t fileSizeLimit = RLIM_INFINITY);
  CliRun Finish();

 private:
  // A folder apart from the one the tool runs in. The captured output thus never shows up in a
  // Snapshot of the tool's folder, which the tests compare as a whole.
  TempDir capture_;
  pid_t pid_ = -1;
};

// After the fork the child alone changes its folder, its output and its limit, then becomes the
// tool; the parent just notes the pid. A step that fails before the tool runs ends the child with
// 127, which no test here expects as the tool's status.
CliProcess::CliProcess(const std::string& dir, const std::vector<std::string>& args, rlim_t fileSizeLimit) {
  const std::string outPath = capture_ / "out";
  const std::string errPath = capture_ / "err";
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The child leaves with _exit and not exit, so that the exit handlers and unflushed output it
    // inherited from the test process do not run or appear a second time.
    if (::chdir(dir.c_str()) != 0) ::_exit(127);
    const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) ::_exit(127);
    // The limit is set in the child, so the test process can still write files larger than it. It
    // survives execv and covers each file the tool writes, the two captured streams among them.
    if (fileSizeLimit != RLIM_INFINITY) {
      // A write past the limit then fails as on a full disk: the tool itself keeps the signal that
      // would end it from doing so.
      const rlimit limit{fileSizeLimit, fileSizeLimit};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(127);
    }
    std::vector<char*> argv;
    std::string binary = PARCELSCOPE_CLI_BINARY;
    argv.push_back(binary.data());
    // The argument strings are copied because execv wants pointers to writable characters and args
    // is const. The pointers in argv point into these copies and into binary, so neither may be
    // changed or grown between here and the execv.
    std::vector<std::string> copies = args;
    for (std::string& a : copies) argv.push_back(a.data());
    // execv finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    ::execv(binary.c_str(), argv.data());
    ::_exit(127);
  }
  pid_ = pid;
}

CliRun CliProcess::Finish() {
  CliRun run;
  int status = 0;
  ::waitpid(pid_, &status, 0);
  // An exit code is taken as it is; a death by signal is told as shells tell it, 128 plus its
  // number, so a tool killed by SIGKILL (9) gives 137. A crash can thus not pass for one of the
  // statuses 0, 1 and 2 that the tests expect.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  // The captured files are read after waitpid has returned, as before that the tool might still be
  // writing them.
  run.out = ReadFile(capture_ / "out");
  run.err = ReadFile(capture_ / "err");
  return run;
}

// Runs the tool to its end. The temporary process object lives until the full expression is done,
// so its capture folder is still there while Finish reads it.
CliRun RunCli(const std::string& dir, const std::vector<std::string>& args) { return CliProcess(dir, args).Finish(); }

// Status 2 stands for an archive that could not be read or an operand that gave nothing. Standard
// output must be empty then, also for an index that breaks off after a readable record: the
// listing has to know that the whole index is good before it prints its first line.
TEST(CliList, NamesDirectoriesAndUnreadableArchives) {
  // The header promises 3 records, which need 16 + 3 * 136 = 424 bytes, but one record follows and
  // the file ends at 152.
  const std::string cutIndex = std::string("GOB ") + Le32(20) + Le32(12) + Le32(3) + Record(0, 0, "only");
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

// The usage each command's refusals end with.
const std::string kListUsage =
    "usage: parcelscope-cli list ARCHIVE [-l] [-r] [--no-recursion] [--json] [-T FILE] [--null] [--literal] [NAME|DIR|PATTERN ...]";
// The usage texts are compared to the last character, so an option added to a command has to be
// added here too, and in the man page, which the CliManPage test holds against the tool's help.
const std::string kExtractUsage =
    "usage: parcelscope-cli extract ARCHIVE [-C FOLDER] [-j] [-O] [-r] [--no-recursion] [--overwrite] [-k] [--skip-old-files] "
    "[--strip-components N] [--exclude PATTERN] [-T FILE] [--null] [-v] [-n] [--literal] "
    "[NAME|DIR|PATTERN ...]";
const std::string kAddUsage =
    "usage: parcelscope-cli add ARCHIVE [-d DIR] [-j] [-C FOLDER] [-u] [--exclude PATTERN] [-T FILE] [--null] [-v] [-n] PATH ...";
const std::string kDeleteUsage =
    "usage: parcelscope-cli delete ARCHIVE [-r] [--no-recursion] [-T FILE] [--null] [-v] [-n] [--literal] NAME|DIR|PATTERN ...";
// For rename a wrong number of names is answered with this usage alone. Unknown options and
// missing values put the reason and a semicolon in front of the usage, as the other commands do.
const std::string kRenameUsage = "usage: parcelscope-cli rename ARCHIVE [--from FILE] [-v] [-n] [OLD NEW ...]";

// Options are checked by command and letter by letter: in -lq the l is good for list, so the
// message names -q. In -jC the C comes last and finds no value. After -- the word -x is an
// operand, so the complaint comes from looking it up in the archive and not from the option
// parser.
TEST(CliUsage, BadCommandLinesDoNothingAndExitTwo) {
  RunCases({
      {"no command", {}, "", Err("no command given; try 'parcelscope-cli --help'"), 2},
      {"an unknown command", {"show", "A.gob"}, "", Err("unknown command 'show'; try 'parcelscope-cli --help'"), 2},
      {"no archive", {"list"}, "", Err("no archive given; " + kListUsage), 2},
      {"too many operands", {"check", "A.gob", "a"}, "", Err("usage: parcelscope-cli check ARCHIVE"), 2},
      {"an option of another command", {"list", "-j", "A.gob"}, "", Err("list takes no option -j; " + kListUsage), 2},
      {"an unknown letter in a group",
       {"list", "-lq", "A.gob"},
       "",
       Err("list takes no option -q; " + kListUsage),
       2},
      {"a long option of another command",
       {"delete", "A.gob", "--force", "a.txt"},
       "",
       Err("delete takes no option --force; " + kDeleteUsage),
       2},
      {"a long option with a value it does not take",
       {"delete", "A.gob", "--into=x", "a.txt"},
       "",
       Err("delete takes no option --into; " + kDeleteUsage),
       2},
      {"after -- a name may start with a dash",
       {"delete", "A.gob", "--", "-x"},
       "",
       Err("A.gob: -x: no such entry or directory"),
       2},
      {"an option without its value",
       {"extract", "A.gob", "-C"},
       "",
       Err("option -C needs a value; " + kExtractUsage),
       2},
      {"the last of a group without its value",
       {"extract", "A.gob", "-jC"},
       "",
       Err("option -C needs a value; " + kExtractUsage),
       2},
      {"a long option without its value",
       {"extract", "A.gob", "--directory"},
       "",
       Err("option --directory needs a value; " + kExtractUsage),
       2},
      {"-O with a folder",
       {"extract", "A.gob", "-O", "-C", "out"},
       "",
       Err("extract -O writes no files and takes no -C or -j; " + kExtractUsage),
       2},
      {"rename needs both names", {"rename", "A.gob", "a.txt"}, "", Err(kRenameUsage), 2},
      {"rename needs a pair or --from", {"rename", "A.gob"}, "", Err(kRenameUsage), 2},
      {"an odd number of names", {"rename", "A.gob", "a.txt", "b.txt", "c.txt"}, "", Err(kRenameUsage), 2},
      {"add needs a path", {"add", "A.gob", "-d", "x"}, "", Err(kAddUsage), 2},
      {"an entry may be named as a command",
       {"delete", "A.gob", "list"},
       "",
       Err("A.gob: list: no such entry or directory"),
       2},
      {"help of a command that is not there",
       {"help", "show"},
       "",
       Err("unknown command 'show'; try 'parcelscope-cli --help'"),
       2},
      {"help of two commands", {"help", "list", "add"}, "", Err("usage: parcelscope-cli help [COMMAND]"), 2},
      {"--version",
       {"--version"},
       std::string("Parcelscope ") + PARCELSCOPE_VERSION +
           "\nMIT licence, copyright (c) 2026 The Parcelscope authors; no warranty.\n",
       "",
       0},
  });
}

// check gives 1 when it found problems and 2 when it could not look at all. The problems are its
// result and go to standard output, one a line, while standard error stays empty.
TEST(CliCheck, ProblemsOneALine) {
  // Two records end the index at 288. The first entry covers bytes 288 to 291 and the second 290
  // to 293, so they share 290 and 291. With six bytes of data the file ends at 294, past both
  // entries, which leaves the overlap as what is wrong.
  const std::string overlapping = std::string("GOB ") + Le32(20) + Le32(12) + Le32(2) + Record(288, 4, "one") +
                                  Record(290, 4, "two") + "abcdef";
  // Builds a case from the three things that differ: its name, the archive and the lines printed.
  // The command, the empty standard error and the status 1 are common to them.
  auto checked = [](const char* what, std::string archive, std::string out) {
    return Case{what,    {"check", "A.gob"}, std::move(out), "", 1, std::nullopt, std::nullopt,
                nullptr, std::move(archive)};
  };
  // The clash of file and directory is looked for without regard to case and in both orders: a
  // comes before a\b, while C\D comes after c\d\e. One entry can have several problems, each on
  // its own line, as the name made of two dots and a backslash shows.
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
  // This archive is run outside the table because its wording is not fixed here: there must be
  // some output, ending with a line break, and status 1.
  TempDir dir;
  WriteFile(dir / "A.gob", overlapping);
  const CliRun run = RunCli(dir.path(), {"check", "A.gob"});
  EXPECT_EQ(1, run.status);
  EXPECT_EQ("", run.err);
  EXPECT_NE("", run.out);
  EXPECT_EQ('\n', run.out.back());
}

// The folder "out" together with what is expected inside it. Keys in "more" are full paths from
// the test folder, such as out/a.txt. insert keeps what is there already, so "more" cannot replace
// the entry for "out" itself.
Disk Extracted(Disk more = {}) {
  Disk disk = {{"out", "<dir>"}};
  disk.insert(more.begin(), more.end());
  return disk;
}

void MakeOut(const TempDir& dir) { fs::create_directory(dir / "out"); }

// The names on disk are the shown ones: the entry stored with the single byte E9 becomes a file
// whose name has C3 A9. Status 1 means that something was written and something refused, 2 that
// nothing was written.
TEST(CliExtract, FoldersFlatFilesAndNamedEntries) {
  const Disk all = Extracted({{"out/a.txt", "alpha"},
                              {"out/sounds", "<dir>"},
                              {"out/sounds/x.wav", "xx"},
                              {"out/sounds/y.wav", "yyy"},
                              {"out/caf\xC3\xA9.txt", "1252"},
                              {"out/docs", "<dir>"},
                              {"out/docs/readme", "r"},
                              {"out/docs/na\xC3\xAFve", "utf8"}});
  // The replaced x.wav held more bytes than its entry does, so an extraction that wrote over it
  // without cutting it would leave a tail behind "xx". In the two cases with a file in the way,
  // that file has to survive with its byte "f", and no folder may be made.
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
  // Puts something in the way of the later entries. The link's target is read from the folder that
  // holds the link, so ../outside in out/link leads to the folder beside out. out/hard and
  // outside/hard are one file with two names: a tool that wrote into the existing file would
  // change both.
  auto setup = [](const TempDir& d) {
    fs::create_directories(d / "out/folder");
    fs::create_directories(d / "outside");
    fs::create_directory_symlink("../outside", d / "out/link");
    WriteFile(d / "out/file", "plain");
    ASSERT_EQ(0, ::mkfifo((d / "out/pipe").c_str(), 0600));
    WriteFile(d / "outside/hard", "old");
    fs::create_hard_link(d / "outside/hard", d / "out/hard");
  };
  const std::string refusal = ": not extracted: cannot be a file inside out";
  // The first five names are refused for what they are, without a look at the disk; the next four
  // for what stands in their place. out/hard becomes "new" while outside/hard stays "old", so the
  // name was given a new file instead of the old one being written into. The outside folder gains
  // nothing, and the status is 1 because two entries were written.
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
  struct Case {
    const char* what;
    std::size_t size;
    bool linked;  // the older file has another name outside the folder
  };
  // Each size is past the limit of 100'000 bytes the tool runs under, so the big entry fails on
  // both ways to the disk, with and without a second name for the older file.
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
    // The entry that fails comes first in the index. The small one behind it must still be
    // written, which shows that one failed entry does not end the extraction. It is also what
    // makes the status 1 and not 2.
    WriteFile(dir / "A.gob", PackArchive({{"d\\big", Pattern(c.size, 3)}, {"d\\small", "S"}}));
    WriteFile(dir / "out/d/big", older);
    if (c.linked) fs::create_hard_link(dir / "out/d/big", dir / "keep");
    // The archive may be larger than the limit: this process wrote it, unlimited, and the tool
    // just reads it. The limit concerns writing, and going past it is reported as "File too
    // large", the system's text for EFBIG.
    const CliRun run = CliProcess(dir.path(), {"extract", "A.gob", "-C", "out"}, 100'000).Finish();
    EXPECT_EQ(Err("A.gob: d\\big: not extracted: cannot write out/d/big: File too large"), run.err);
    EXPECT_EQ(1, run.status);
    Disk expected = {{"out", "<dir>"}, {"out/d", "<dir>"}, {"out/d/big", older}, {"out/d/small", "S"}};
    if (c.linked) expected["keep"] = older;
    // Compared inside EXPECT_TRUE so that a failure prints the message and not the contents of the
    // files, which run to thousands of bytes.
    EXPECT_TRUE(expected == Snapshot(dir.path())) << "the older file changed or something was left beside it";
  }
}

// One table of file names, two ways out of an archive: the program's Export takes its path from
// OutputPathFor, and the tool's extract -j writes the same file name into its folder.
TEST(CliExtract, UnsafeNamesAreRefusedAsExportRefusesThem) {
  // The same table is put to both sides in one loop, so a name that one of them refuses and the
  // other takes fails here, and a new row is tested on both at once.
  for (const cli_tests::UnsafeNameCase& c : cli_tests::kUnsafeNames) {
    SCOPED_TRACE(c.what);
    std::string path;
    // OutputPathFor answers true when the name is usable, hence the negation. The path it fills in
    // is not looked at.
    EXPECT_EQ(!c.refused, OutputPathFor("/tmp/out", c.fileName, path));

    TempDir dir;
    fs::create_directories(dir / "out/sub");
    // The unsafe part is the file name, so it is stored behind a directory that -j drops again.
    // The second entry is sound and must be written in both outcomes, which is why a refusal gives
    // status 1 and not 2.
    const std::string stored = std::string("d\\") + c.fileName;
    WriteFile(dir / "A.gob", PackArchive({{stored, "DATA"}, {"d\\after.txt", "A"}}));
    const CliRun run = RunCli(dir.path(), {"extract", "A.gob", "-j", "-C", "out"});
    Disk expected = {{"out", "<dir>"}, {"out/sub", "<dir>"}, {"out/after.txt", "A"}};
    if (c.refused) {
      EXPECT_EQ(1, run.status);
      EXPECT_EQ(Err("A.gob: " + archive::DisplayText(stored) + ": not extracted: cannot be a file inside out"),
                run.err);
    } else {
      EXPECT_EQ(0, run.status);
      EXPECT_EQ("", run.err);
      // The file's name is the shown text and not the stored bytes, as in any extraction, so a
      // name in Windows-1252 is looked for in UTF-8.
      expected["out/" + archive::DisplayText(c.fileName)] = "DATA";
    }
    EXPECT_EQ(expected, Snapshot(dir.path()));
  }
}

// An archive whose index holds what a reader of it must get exactly right: twins but for case, a file
// that is also a directory, names of 128 bytes (no zero after them) and of 127, a directory in
// Windows-1252, a negative length at the lowest offset there is, and data that run past the end.
// list, check and extract read it straight from the index; what they print, write and return is
// the same whatever way they read it.
const std::string kName128 = "long\\" + std::string(123, 'n');
// An index record has 136 bytes: 4 for the offset, 4 for the length and 128 for the name. "long\"
// is 5 characters, so 122 more make 127 and leave room for a zero, while the name above it has 5 +
// 123 = 128 and fills the field.
const std::string kName127 = "long\\" + std::string(122, 'm');
// Builds the bytes by hand, so that records can hold numbers that no data stands behind. The ten
// records end at 16 + 10 * 136 = 1376, and the data laid after them end at 1395. That number is
// written out in the last record and in the expected outputs, so a change to an entry or its data
// moves both and has to be carried there.
std::string TrickyArchive() {
  struct Raw {
    std::string name;
    std::string data;
    std::int32_t offset = -1;  // -1: laid after the ones before
    std::int32_t length = -1;  // -1: the data's own
  };
  const std::vector<Raw> raws = {
      {"Dir\\Twin.txt", "one"},
      {"dir\\twin.TXT", "two"},
      {"sounds", "file"},
      {"sounds\\x.wav", "xx"},
      {kName128, "L"},
      {kName127, "M"},
      {"caf\xE9\\menu.txt", "menu"},
      {"top.txt", "T"},
      {"neg.bin", "", INT32_MIN, -5},
      {"past\\end.bin", "", 1395, INT32_MAX},
  };
  std::string index = std::string("GOB ") + Le32(20) + Le32(12) + Le32(static_cast<std::int32_t>(raws.size()));
  std::string data;
  // The place of the next data: the first goes straight after the index, at 1376, and each entry
  // moves it on by its own bytes. That gives 1376, 1379, 1382, 1386, 1388, 1389, 1390 and 1394.
  auto at = static_cast<std::int32_t>(16 + 136 * raws.size());
  for (const Raw& r : raws) {
    // A length is taken as given when it is not negative or when the offset was given too;
    // otherwise it is the size of the data. So neg.bin, with its offset of INT32_MIN, keeps -5,
    // while top.txt with both at -1 gets 1. The two records with an offset of their own have no
    // data and do not move "at".
    const auto length = r.length >= 0 || r.offset != -1 ? r.length : static_cast<std::int32_t>(r.data.size());
    index += Record(r.offset != -1 ? r.offset : at, length, r.name);
    data += r.data;
    at += static_cast<std::int32_t>(r.data.size());
  }
  return index + data;
}

// Listing passes no judgement: negative offsets and lengths past the end are printed as they
// stand, with status 0. check goes over the same records and names what is wrong with them. A
// typed directory stands for its spellings in any case, so DIR takes the entries of both Dir and
// dir.
TEST(CliIndexScan, ListingsAndChecksOfATrickyIndex) {
  const std::string tricky = TrickyArchive();
  const std::string cutIndex = std::string("GOB ") + Le32(20) + Le32(12) + Le32(3) + Record(0, 0, "only");
  auto on = [](Case c, std::string archive) {
    c.archive = std::move(archive);
    return c;
  };
  RunCases({
      on({"-l of every entry, negative numbers and the largest ones too",
          {"list", "-l", "A.gob"},
          "3 1376 Dir\\Twin.txt\n3 1379 dir\\twin.TXT\n4 1382 sounds\n2 1386 sounds\\x.wav\n1 1388 " + kName128 +
              "\n1 1389 " + kName127 +
              "\n4 1390 caf\xC3\xA9\\menu.txt\n1 1394 top.txt\n-5 -2147483648 neg.bin\n"
              "2147483647 1395 past\\end.bin\n",
          "",
          0},
         tricky),
      on({"a directory of case twins, typed in a third spelling",
          {"list", "A.gob", "DIR"},
          "Dir\\Twin.txt\ndir\\twin.TXT\n",
          "",
          0},
         tricky),
      on({"-l of a directory whose names fill their fields",
          {"list", "A.gob", "-l", "long/"},
          "1 1388 " + kName128 + "\n1 1389 " + kName127 + "\n",
          "",
          0},
         tricky),
      on({"a directory stored in Windows-1252, typed in UTF-8",
          {"list", "A.gob", "caf\xC3\xA9"},
          "caf\xC3\xA9\\menu.txt\n",
          "",
          0},
         tricky),
      on({"the top level holds the file that is also a directory",
          {"list", "--no-recursion", "A.gob", "<root>"},
          "sounds\ntop.txt\nneg.bin\n",
          "",
          0},
         tricky),
      on({"a file names its entry", {"list", "A.gob", "sounds/x.wav"}, "sounds\\x.wav\n", "", 0}, tricky),
      on({"every problem, in index order",
          {"check", "A.gob"},
          "entry 0 (Dir\\Twin.txt) and entry 1 (dir\\twin.TXT): names equal but for case\n"
          "entry 2 (sounds) and entry 3 (sounds\\x.wav): sounds is both a file and a directory\n"
          "entry 4 (" +
              kName128 +
              "): the name has no terminating zero\n"
              "entry 8 (neg.bin): a negative offset or length (offset -2147483648, length -5)\n"
              "entry 9 (past\\end.bin): its data (offset 1395, length 2147483647) run past the end of the file (1395 "
              "bytes)\n",
          "",
          1},
         tricky),
      on({"-l of numbers of every width, each side of where their digits are grouped",
          {"list", "-l", "A.gob"},
          "0 9 a\n10 99 b\n100 999 c\n9999 10000 d\n99999 999999 e\n9999999 99999999 f\n100000000 999999999 g\n"
          "1000000000 -1 h\n-10000 -100000000 i\n",
          "",
          0},
         [] {
           // Length first and offset second, as -l prints them. The values sit on both sides of 1,
           // 2, 3, 4, 5, 7 and 8 digits, with negative numbers in either column. No data stand
           // behind them, which does not matter to a listing.
           const std::vector<std::pair<std::int32_t, std::int32_t>> numbers = {
               {0, 9},
               {10, 99},
               {100, 999},
               {9999, 10000},
               {99999, 999999},
               {9999999, 99999999},
               {100000000, 999999999},
               {1000000000, -1},
               {-10000, -100000000},
           };
           const auto count = static_cast<std::int32_t>(numbers.size());
           std::string bytes = std::string("GOB ") + Le32(20) + Le32(12) + Le32(count);
           char name = 'a';
           // Record takes the offset before the length, the other way round from the pairs. The
           // names run from a to i, one letter for each pair.
           for (const auto& [length, offset] : numbers) bytes += Record(offset, length, std::string(1, name++));
           return bytes;
         }()),
      on({"-l of an index cut short prints no line of it", {"list", "-l", "A.gob"}, "", Err("A.gob: Bad index"), 2},
         cutIndex),
      on({"a check of an index cut short",
          {"check", "A.gob"},
          "the index of 3 entries needs 424 bytes, but the file holds 152\nthe index ends after 1 of its 3 records\n",
          "",
          1},
         cutIndex),
  });
}

// An operand is first taken as an entry's name and then as a directory's: Sounds finds the file
// sounds, and a separator at its end, sounds/, asks for the directory. The twins come out as two
// folders, Dir and dir, so these tests need a file system that tells case apart.
TEST(CliIndexScan, ExtractingNamedEntriesOfATrickyIndex) {
  const std::string tricky = TrickyArchive();
  const std::string cutIndex = std::string("GOB ") + Le32(20) + Le32(12) + Le32(3) + Record(1000, 0, "only");
  // Besides the archive each case here gets the folder "out" beforehand, so a run that writes
  // nothing is expected to leave it there and empty.
  auto on = [](Case c, std::string archive) {
    c.archive = std::move(archive);
    c.setup = MakeOut;
    return c;
  };
  const std::string eof = ": not extracted: the archive ends before its data";
  // In the case with six operands the two unknown names are reported before anything is extracted.
  // top.txt is written once, though TOP.TXT and <ROOT> name it again. sounds\x.wav then makes the
  // folder out/sounds, so the file sounds, which <ROOT> brings in later, finds its place taken.
  // neg.bin is refused last, and past\end.bin does not come up, as it is not at the top level.
  RunCases({
      on({"a name stands for each of its twins",
          {"extract", "A.gob", "-C", "out", "dir/TWIN.txt"},
          "",
          "",
          0,
          std::nullopt,
          Extracted({{"out/Dir", "<dir>"},
                     {"out/Dir/Twin.txt", "one"},
                     {"out/dir", "<dir>"},
                     {"out/dir/twin.TXT", "two"}})},
         tricky),
      on({"a file's name wins over the directory of that name",
          {"extract", "A.gob", "-C", "out", "Sounds"},
          "",
          "",
          0,
          std::nullopt,
          Extracted({{"out/sounds", "file"}})},
         tricky),
      on({"with a trailing separator it is the directory",
          {"extract", "A.gob", "-C", "out", "-j", "sounds/"},
          "",
          "",
          0,
          std::nullopt,
          Extracted({{"out/x.wav", "xx"}})},
         tricky),
      on({"names that fill their fields",
          {"extract", "A.gob", "-C", "out", "-j", "long", kName128},
          "",
          "",
          0,
          std::nullopt,
          Extracted({{"out/" + std::string(123, 'n'), "L"}, {"out/" + std::string(122, 'm'), "M"}})},
         tricky),
      on({"a directory in Windows-1252 typed in UTF-8",
          {"extract", "A.gob", "-C", "out", "caf\xC3\xA9/"},
          "",
          "",
          0,
          std::nullopt,
          Extracted({{"out/caf\xC3\xA9", "<dir>"}, {"out/caf\xC3\xA9/menu.txt", "menu"}})},
         tricky),
      on({"the top level: data past the end and a negative length refused, the rest written",
          {"extract", "--no-recursion", "A.gob", "-C", "out", "<root>"},
          "",
          Err("A.gob: neg.bin" + eof),
          1,
          std::nullopt,
          Extracted({{"out/sounds", "file"}, {"out/top.txt", "T"}})},
         tricky),
      on({"only data past the end is nothing done",
          {"extract", "A.gob", "-C", "out", "past/end.bin"},
          "",
          Err("A.gob: past\\end.bin" + eof),
          2,
          std::nullopt,
          Extracted()},
         tricky),
      on({"each entry once, in the order the operands name them, the names that match nothing told first",
          {"extract", "--no-recursion", "A.gob", "-C", "out", "top.txt", "nope", "sounds/x.wav", "TOP.TXT", "<ROOT>",
           "none/"},
          "",
          Err("A.gob: nope: no such entry or directory") + Err("A.gob: none/: no such entry or directory") +
              Err("A.gob: sounds: not extracted: cannot create out/sounds: something else is in its place") +
              Err("A.gob: neg.bin" + eof),
          1,
          std::nullopt,
          Extracted({{"out/top.txt", "T"}, {"out/sounds", "<dir>"}, {"out/sounds/x.wav", "xx"}})},
         tricky),
      on({"an index cut short",
          {"extract", "A.gob", "-C", "out", "only"},
          "",
          Err("A.gob: Bad index"),
          2,
          std::nullopt,
          Extracted()},
         cutIndex),
      on({"a negative count",
          {"extract", "A.gob", "-C", "out", "only"},
          "",
          Err("A.gob: Bad index"),
          2,
          std::nullopt,
          Extracted()},
         std::string("GOB ") + Le32(20) + Le32(12) + Le32(-1)),
      on({"not a GOB file",
          {"extract", "A.gob", "-C", "out", "only"},
          "",
          Err("A.gob: Invalid GOB File"),
          2,
          std::nullopt,
          Extracted()},
         "PK\x03\x04 something else"),
      on({"a header cut short",
          {"extract", "A.gob", "-C", "out", "only"},
          "",
          Err("A.gob: Unable to read header from this GOB file"),
          2,
          std::nullopt,
          Extracted()},
         "GOB \x14"),
  });
  // A name is looked for only once the archive is known to be readable.
  TempDir dir;
  // There is no archive in this folder. The whole of standard error must be the one message about
  // it, with no word about a.txt.
  const CliRun run = RunCli(dir.path(), {"extract", "none.gob", "a.txt"});
  EXPECT_EQ(Err("none.gob: cannot open: No such file or directory"), run.err);
  EXPECT_EQ(2, run.status);
}

// The status tells three outcomes apart: 0 when everything went in, 1 when some paths were refused
// and the others added, 2 when the archive was left as it was. Names already taken, names too long
// and paths that cannot be read cost just themselves; a stored name that would leave its folder
// costs the whole command.
TEST(CliAdd, FilesFoldersAndRefusals) {
  auto files = [](const TempDir& d) {
    WriteFile(d / "n1.txt", "one");
    WriteFile(d / "N2.TXT", "two");
  };
  // The files are made in another order than the one expected, so the sorted result is the tool's
  // doing. The folder tree/empty leaves no trace in the archive, whose index knows names of files
  // and no directories. The UTF-8 name on disk is stored with the single byte E9.
  auto tree = [](const TempDir& d) {
    WriteFile(d / "tree/b.txt", "bee");
    WriteFile(d / "tree/a.txt", "ay");
    WriteFile(d / "tree/sub/deep/c.txt", "sea");
    fs::create_directories(d / "tree/empty");
    WriteFile(d / "tree/caf\xC3\xA9", "utf8 on disk");
  };
  // With the directory "dir\" in front, 4 characters, this makes 128, one more than the 127 a
  // stored name may have.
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
         // Added under SOUNDS this becomes SOUNDS\x.WAV, which is the stored sounds\x.wav but for
         // case.
         WriteFile(d / "x.WAV", "dup");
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
         // The two lie in different folders on disk, but -j takes away the path and leaves n1.txt
         // and N1.TXT, which clash with each other and not with the archive.
         WriteFile(d / "n1.txt", "one");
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
         // A link's target is read from the folder the link is in, so both links lead to
         // tree/a.txt. The one found while going through the folder is refused, while the one
         // typed as an operand is followed and stored under its own name with the target's bytes.
         WriteFile(d / "tree/a.txt", "ay");
         fs::create_symlink("a.txt", d / "tree/link");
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
         WriteFile(d / "n1.txt", "one");
         WriteFile(d / "N2.TXT", "two");
         WriteFile(d / "tree/a.txt", "ay");
         // On this disk a backslash is an ordinary character, so "sub\dir" is one folder. Stored,
         // it would read as two directories. The message names that part alone, and n1.txt and
         // N2.TXT, though sound, are not added either.
         WriteFile(d / "tree/sub\\dir/x.txt", "x");
       }},
  });
}

// A name typed in UTF-8 must find an entry stored in Windows-1252, and the case of letters does
// not count. What remains keeps its order and its bytes, which BaseWithout gives for the stored
// names listed, so those are spelt as the index has them.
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

// Every case here has one pair, so a refusal leaves nothing done and gives 2. An entry does not
// clash with itself, which is why x.wav may become X.WAV, while a.txt may not take the name of
// sounds\x.wav in any case. The limit is counted on the stored name: "d\" and 126 letters are 128
// and refused, with 125 they are 127 and fit.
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

TEST(CliNew, EmptyArchiveAndReplacing) {
  // An archive without entries is its header alone, 16 bytes: the mark, the version, the offset of
  // the index, and a count of 0.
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

// A running Parcelscope holds this lock from its check of the archive to the end of its reload: a
// writer here must wait for it, and give up without touching the archive when it is not released.
TEST(CliLock, AHeldLockMakesWritersSayTheArchiveIsInUse) {
  // Said once the wait has lasted a second, and again when it gives up: which file, and what the
  // program that holds it is doing.
  const std::string inUse = Err("A.gob: waiting: another program is changing it (--wait SECONDS to give up sooner)") +
                            Err("A.gob: not changed: in use by another program, which is changing it");
  const std::vector<std::vector<std::string>> commands = {{"add", "A.gob", "n1.txt"},
                                                          {"delete", "A.gob", "a.txt"},
                                                          {"rename", "A.gob", "a.txt", "b.txt"},
                                                          {"new", "-f", "A.gob"}};
  for (const auto& args : commands) {
    SCOPED_TRACE(args[0]);
    TempDir dir;
    const std::string before = PackArchive(kBase);
    WriteFile(dir / "A.gob", before);
    WriteFile(dir / "n1.txt", "one");
    // A flock belongs to the open file description, so the tool, which opens the archive for
    // itself, meets this lock as it would another program's. O_CLOEXEC keeps the descriptor from
    // passing into the tool. Reading access is enough for an exclusive flock.
    const int held = ::open((dir / "A.gob").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(0, ::flock(held, LOCK_EX));
    // RunCli returns once the tool has given up, and the lock is let go after that, so it is held
    // for the whole run.
    const CliRun run = RunCli(dir.path(), args);
    ::close(held);
    EXPECT_EQ(2, run.status);
    EXPECT_EQ(inUse, run.err);
    EXPECT_EQ(before, ReadFile(dir / "A.gob"));
  }
}

// The program deletes two files while the tool adds three, both at the same moment on an archive
// both had loaded. Each either does its work, or says the archive changed, or says it is in use;
// the archive afterwards holds exactly what the successful ones leave, with its bytes.
TEST(CliLock, AnAddWhileTheProgramDeletesLosesNothing) {
  TempDir dir;
  fs::create_directories(dir / "tmp");
  std::vector<TestEntry> entries;
  for (int i = 0; i < 24; ++i) {
    // The index decides the directory by its remainder: 0, 3, 6 and so on go to a, 1, 4, 7 to b,
    // and the rest to the top level. f0 and f9, which the program is told to delete, are thus both
    // in a.
    const std::string directory = i % 3 == 0 ? "a\\" : i % 3 == 1 ? "b\\" : "";
    // Six of the 24 files have 1'500'000 bytes, which makes the archive over 9 MB; the others run
    // from 5'977 to 27'471. Each is filled with a pattern of its own number, so data that ended up
    // under another entry's name would be noticed.
    const std::size_t size = i % 4 == 0 ? 1'500'000 : 5'000 + 977 * static_cast<std::size_t>(i);
    entries.push_back({directory + "f" + std::to_string(i), Pattern(size, static_cast<unsigned>(100 + i))});
  }
  const std::vector<TestEntry> added = {{"c\\n1", Pattern(300'000, 7)}, {"c\\n2", ""}, {"c\\n3", Pattern(2'000, 8)}};
  // substr(2) drops the "c\" of the stored name. The tool is later given new/n1 with -j and -d c,
  // which makes c\n1 of it again.
  for (const TestEntry& e : added) WriteFile(dir / ("new/" + e.name.substr(2)), e.data);
  const std::string original = PackArchive(entries);
  const std::string archive = dir / "A.gob";

  std::map<std::string, int> outcomes;
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    WriteFile(archive, original);
    ScriptProcess program(ScriptProcess::Runner::Executable, dir.path(), {{"TMP", dir / "tmp"}});
    program.Send("start " + archive);
    program.Send("select 1000 a");
    program.Send("select 1001 f0 f9");
    // The program must have loaded the archive before the race begins, or its deletion would start
    // from whatever the tool had left by then.
    ASSERT_EQ("", program.WaitUntilWaiting());
    // Either starts first, by turns.
    std::unique_ptr<CliProcess> tool;
    const std::vector<std::string> add = {"add", "-j", "A.gob", "-d", "c", "new/n1", "new/n2", "new/n3"};
    // In odd rounds the tool is started before the click and in even rounds after it.
    if (round % 2 == 1) tool = std::make_unique<CliProcess>(dir.path(), add);
    program.Send("click 1016");
    if (!tool) tool = std::make_unique<CliProcess>(dir.path(), add);

    const ScriptRun shown = program.Finish();
    const CliRun told = tool->Finish();
    EXPECT_EQ(0, shown.status) << shown.err;
    const std::vector<std::string> boxes = TranscriptLines(shown.out, "box ");
    // The program shows a box when it refuses, so a run without one counts as a finished deletion.
    const bool deleted = boxes.empty();
    if (!deleted) {
      ASSERT_EQ(1u, boxes.size()) << shown.out;
      EXPECT_TRUE(
          boxes[0] ==
              "box \"Error\" error ok \"The GOB file has been changed by another program. It is loaded again.\"" ||
          boxes[0] == "box \"Error\" error ok \"The GOB file " + archive +
                          " is in use by another program, which is changing it.\"")
          << boxes[0];
    }
    const bool addedAll = told.status == 0;
    if (!addedAll) {
      EXPECT_EQ(2, told.status);
      // The message about the lock is searched for within the output, since the notice that the
      // tool is waiting may stand before it. The message about a changed archive must be all there
      // is.
      EXPECT_TRUE(told.err.find(Err("A.gob: not changed: in use by another program, which is changing it")) !=
                      std::string::npos ||
                  told.err == Err("The GOB file has been changed by another program."))
          << told.err;
    } else {
      EXPECT_EQ("", told.err);
    }
    // The outcomes are counted and printed at the end, not tested: which side wins depends on
    // timing, and each combination is right as long as the archive fits it.
    ++outcomes[std::string(deleted ? "deleted" : "not deleted") + (addedAll ? " / added" : " / not added")];

    // Built from what the two sides said of themselves. If both succeeded, the order in which they
    // did so does not show: the surviving entries come first in their old order, and the added
    // ones behind them.
    std::vector<TestEntry> wanted;
    for (const TestEntry& e : entries) {
      if (!deleted || (e.name != "a\\f0" && e.name != "a\\f9")) wanted.push_back(e);
    }
    if (addedAll) wanted.insert(wanted.end(), added.begin(), added.end());
    const std::string bytes = ReadFile(archive);
    ASSERT_EQ("", PackingProblem(bytes));
    ASSERT_TRUE(PackArchive(wanted) == bytes) << "the archive holds other entries or other bytes";
  }
  for (const auto& [outcome, count] : outcomes) std::cout << outcome << ": " << count << "\n";
}

// The man page's text of a tag or a synopsis line as a person reads it: no request, no quotes, no
// font changes, a dash for each escaped one.
std::string ManText(std::string line) {
  // The steps depend on their order: the request goes first, as it is looked for at the start of
  // the line, and blanks are squeezed after fonts and quotes are gone. A tag \fB\-C\fR,
  // \fB\-\-directory\fR \fIFOLDER\fR becomes "-C, --directory FOLDER".
  line = std::regex_replace(line, std::regex(R"(^\.[A-Z]+ ?)"), "");
  line = std::regex_replace(line, std::regex(R"(\\f[BIRP])"), "");
  line = std::regex_replace(line, std::regex(R"(\\-)"), "-");
  line = std::regex_replace(line, std::regex("\""), "");
  line = std::regex_replace(line, std::regex(" +"), " ");
  return std::regex_replace(line, std::regex("^ | $"), "");
}

// The options a usage line or a synopsis shows, as -x or --name.
std::set<std::string> OptionsShown(const std::string& text) {
  std::set<std::string> found;
  // An option counts when it stands at the start or behind a blank or an opening bracket, so the
  // dash within --no-recursion or parcelscope-cli starts none. The second group leaves that
  // leading character out: "[-l] [--json]" gives -l and --json.
  const std::regex option(R"((^|[ \[])(-[A-Za-z]|--[a-z][a-z-]*)\b)");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), option); it != std::sregex_iterator(); ++it) {
    found.insert((*it)[2]);
  }
  return found;
}

// What --help names is what the man page documents, spelt the same way: the commands, every
// option with its long form and its value, and for each command the options its own --help (and
// help COMMAND) gives and the page's synopsis shows.
TEST(CliManPage, AgreesWithHelp) {
  TempDir dir;
  const CliRun help = RunCli(dir.path(), {"--help"});
  ASSERT_EQ(0, help.status);
  EXPECT_EQ(help.out, RunCli(dir.path(), {"-h"}).out);
  EXPECT_EQ(help.out, RunCli(dir.path(), {"help"}).out);
  std::set<std::string> helpOptions;
  std::set<std::string> helpCommands;
  std::istringstream helpLines(help.out);
  // An option's line is indented by two blanks and has either the short and the long form or,
  // after four more blanks, the long form alone, each with its value in capitals. It must end
  // there or be followed by two blanks, which keeps the description out. ManText then takes the
  // extra indent off.
  const std::regex option(R"(^  (-[A-Za-z], --[a-z-]+(?: [A-Z]+)?|    --[a-z-]*(?: [A-Z]+)?)(  |$))");
  const std::regex command(R"(^  ([a-z]+) +(ARCHIVE|\[COMMAND\]))");
  for (std::string line; std::getline(helpLines, line);) {
    std::smatch m;
    if (std::regex_search(line, m, option)) helpOptions.insert(ManText(m[1]));
    if (std::regex_search(line, m, command)) helpCommands.insert(m[1]);
  }

  std::ifstream page(PARCELSCOPE_CLI_MAN_PAGE);
  ASSERT_TRUE(page) << PARCELSCOPE_CLI_MAN_PAGE;
  std::set<std::string> manOptions;
  std::set<std::string> manCommands;
  std::map<std::string, std::string> synopsis;  // command -> the rest of its synopsis
  std::string section;
  std::string synopsisOf;
  bool tagNext = false;
  for (std::string line; std::getline(page, line);) {
    if (line.rfind(".SH ", 0) == 0) section = line.substr(4);
    if (section == "SYNOPSIS") {
      std::smatch m;
      // A synopsis begins with a line that holds the tool and the command, goes on over the lines
      // after it, and ends at .br. Those lines are joined under the command's name.
      if (std::regex_search(line, m, std::regex(R"(^\.B parcelscope\\-cli ([a-z]+)$)"))) {
        synopsisOf = m[1];
      } else if (line == ".br") {
        synopsisOf.clear();
      } else if (!synopsisOf.empty()) {
        synopsis[synopsisOf] += " " + ManText(line);
      }
    }
    // In the page's source the line after .TP is the tag, the option or command being described.
    // The flag carries that over to the next turn of the loop, where the section decides which set
    // the tag goes into.
    if (line == ".TP") {
      tagNext = true;
      continue;
    }
    if (!tagNext) continue;
    tagNext = false;
    if (section == "OPTIONS") manOptions.insert(ManText(line));
    if (section == "COMMANDS") manCommands.insert(ManText(line));
  }
  EXPECT_EQ(helpOptions, manOptions);
  EXPECT_EQ(helpCommands, manCommands);
  // Two empty sets would be equal too. These names make sure that the expressions still find
  // something in the help's layout.
  EXPECT_TRUE(helpCommands.count("create") && helpCommands.count("help"));
  EXPECT_TRUE(helpOptions.count("-C, --directory FOLDER") && helpOptions.count("--json"));

  for (const std::string& c : helpCommands) {
    if (c == "help") continue;
    SCOPED_TRACE(c);
    const CliRun own = RunCli(dir.path(), {c, "--help"});
    EXPECT_EQ(0, own.status);
    EXPECT_EQ(own.out, RunCli(dir.path(), {c, "-h"}).out);
    EXPECT_EQ(own.out, RunCli(dir.path(), {"help", c}).out);
    const std::string usage = own.out.substr(0, own.out.find('\n'));
    ASSERT_EQ(0u, usage.rfind("Usage: parcelscope-cli " + c + " ARCHIVE", 0)) << usage;
    std::set<std::string> listed;
    std::istringstream lines(own.out);
    for (std::string line; std::getline(lines, line);) {
      std::smatch m;
      if (std::regex_search(line, m, option)) {
        // Both forms of the option: the usage line shows the short one where there is one.
        const std::string spelled = ManText(m[1]);
        // The first cut ends at the comma, the second at the first blank. "-C, --directory FOLDER"
        // gives -C, which the second cut, at position 3, leaves whole. "--exclude PATTERN" has no
        // comma and is cut to --exclude, and --json has neither and stays.
        listed.insert(spelled.substr(0, spelled.find(',')).substr(0, spelled.find(' ')));
      }
    }
    // -h is listed in the help of each command, but its usage line does not show it.
    listed.erase("-h");
    EXPECT_EQ(listed, OptionsShown(usage.substr(usage.find("ARCHIVE"))));
    EXPECT_EQ(OptionsShown(usage.substr(usage.find("ARCHIVE"))), OptionsShown(synopsis[c]));
  }
}

}  // namespace

namespace {

// The text a person reads for stored bytes, and the bytes a typed name is stored as.
TEST(DisplayText, StoredBytesShownAsUtf8OrWindows1252AndBack) {
  struct Case {
    const char* what;
    std::string stored;
    std::string shown;
  };
  // Bytes are taken as UTF-8 when the whole text is valid, and one by one as Windows-1252
  // otherwise. The surrogate ED A0 80 is not valid, so it shows as three characters: ED gives C3
  // AD, A0 gives C2 A0, and 80 is the euro sign, E2 82 AC.
  const Case cases[] = {
      {"ASCII stays byte for byte", "sounds\\<root> \x01\x7F", "sounds\\<root> \x01\x7F"},
      {"valid UTF-8 is shown as it is", "caf\xC3\xA9", "caf\xC3\xA9"},
      {"Windows-1252", "caf\xE9", "caf\xC3\xA9"},
      {"the code page's own letters in 0x80..0x9F", "\x80 \x99 \x9F", "\xE2\x82\xAC \xE2\x84\xA2 \xC5\xB8"},
      {"the five bytes it leaves undefined are C1 controls", "\x81\x8D\x8F\x90\x9D",
       "\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D"},
      {"an overlong slash is not UTF-8", "\xC0\xAF", "\xC3\x80\xC2\xAF"},
      {"nor is a surrogate", "\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xE2\x82\xAC"},
      {"four bytes of UTF-8", "\xF0\x9F\x93\xA6", "\xF0\x9F\x93\xA6"},
      {"UTF-8 cut short", "\xE2\x82", "\xC3\xA2\xE2\x80\x9A"},
      {"past U+10FFFF", "\xF4\x90\x80\x80", "\xC3\xB4\xC2\x90\xE2\x82\xAC\xE2\x82\xAC"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.shown, archive::DisplayText(c.stored));
    EXPECT_TRUE(archive::IsValidUtf8(c.shown));
  }

  // Here "shown" is what is typed and "stored" what must come of it. Typed C3 83 C2 A9 would be C3
  // A9 in Windows-1252, but those two bytes are valid UTF-8 for another letter, so the name would
  // be shown wrongly; it is kept in UTF-8 instead.
  const Case typed[] = {
      {"ASCII stays byte for byte", "plain\\name.txt", "plain\\name.txt"},
      {"letters of the code page go back to it", "caf\xE9 \x80\x99", "caf\xC3\xA9 \xE2\x82\xAC\xE2\x84\xA2"},
      {"so do its undefined five, as they came", "\x81\x9D", "\xC2\x81\xC2\x9D"},
      {"one character it lacks keeps the whole name in UTF-8", "caf\xC3\xA9 \xE2\x86\x92",
       "caf\xC3\xA9 \xE2\x86\x92"},
      {"a C1 control it lacks", "\xC2\x80", "\xC2\x80"},
      {"bytes that would read as UTF-8 again stay UTF-8", "\xC3\x83\xC2\xA9", "\xC3\x83\xC2\xA9"},
      {"text that is not UTF-8 is left as it is", "caf\xE9", "caf\xE9"},
  };
  for (const Case& c : typed) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.stored, archive::StoredText(c.shown));
    // What is stored is shown as what was typed, whenever what was typed was UTF-8.
    if (archive::IsValidUtf8(c.shown)) {
      EXPECT_EQ(c.shown, archive::DisplayText(archive::StoredText(c.shown)));
    }
  }
}

}  // namespace

namespace {

// add hands the rewrite file names, not bytes: each added file is copied as the new archive is
// written, and one that no longer holds the length its index record was given stops the rewrite
// before the archive is touched. The window's import opens every file before it writes and holds
// them open for the rewrite: what is copied is then the file that was measured, whatever its name
// holds now, and one changed since still stops the rewrite.
TEST(RewriteFromFiles, AddedFilesAreCopiedAsWrittenAndAChangedOneStopsTheRewrite) {
  struct Case {
    const char* what;
    std::optional<std::string> onDisk;  // the file's bytes at the rewrite; none: it is gone
    bool replacedByName;
    bool replacedHeldOpen;
  };
  // The two ways differ in the last row. By name the removed file cannot be opened any more; held
  // open it still has its bytes, as a removed file lives on until its last descriptor is closed. A
  // changed length stops both.
  const Case cases[] = {
      {"the file as it was measured", std::string("hello"), true, true},
      {"grown since", std::string("hello!"), false, false},
      {"shrunk since", std::string("hell"), false, false},
      {"removed since", std::nullopt, false, true},
  };
  for (const Case& c : cases) {
    for (const bool heldOpen : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (heldOpen ? ", held open" : ", by name"));
      TempDir dir;
      fs::create_directories(dir / "tmp");
      const std::string path = dir / "A.gob";
      const std::string before = PackArchive(kBase);
      WriteFile(path, before);
      WriteFile(dir / "source", "hello");
      archive::Catalogue catalogue;
      files::FileState state;
      bool refreshed = false;
      ASSERT_EQ(archive::LoadResult::Loaded,
                archive::LoadCatalogue(
                    path, catalogue, state, [](const archive::CatalogueEntry&) {}, refreshed));
      const int openBefore = files::OpenFileCount();
      decisions::ImportBatch batch(catalogue);
      archive::RewritePlan plan;
      plan.kept = archive::KeptEntries(catalogue, {});
      // This entry comes from memory and is the first of those added, so the one from the file has
      // number 1. That is the number a failed rewrite must report, with -1 for the kept entries,
      // as none of those is at fault.
      plan.added.emplace_back("mem", "xy", 2);
      if (heldOpen) {
        ASSERT_EQ(decisions::ImportCheck::Accepted,
                  batch.Add(decisions::SourceFile{dir / "source", "disk\\file", -1}, "file"));
        ASSERT_FALSE(batch.Open(decisions::ImportBatch::Order::AsAdded));
        EXPECT_EQ(openBefore + 1, files::OpenFileCount()) << "the file is not held open";
        plan.added.push_back(batch.Added(decisions::ImportBatch::Order::AsAdded).front());
      } else {
        plan.added.push_back(archive::AddedEntry::FromFile("disk\\file", 5, dir / "source"));
      }
      // Changed in place, so that a file held open sees it; removed, it stays whole for its holder.
      if (!c.onDisk) {
        fs::remove(dir / "source");
      } else if (*c.onDisk != "hello") {
        // The existing file is cut and filled anew, not replaced by another of the same name. A
        // new file under this name would leave the held descriptor on the old bytes, and the
        // held-open rows would test nothing.
        std::ofstream(dir / "source", std::ios::binary | std::ios::in | std::ios::out | std::ios::trunc) << *c.onDisk;
      }

      ::setenv("TMP", (dir / "tmp").c_str(), 1);
      archive::RewriteResult result;
      {
        // The block ends the rewrite's life before TMP is taken back and before the checks below
        // look for open files and leftovers.
        archive::ArchiveRewrite rewrite(path);
        result = rewrite.Write(catalogue, state, plan, nullptr);
      }
      ::unsetenv("TMP");
      batch.Clear();
      EXPECT_EQ(openBefore, files::OpenFileCount()) << "a file is left open";

      if (heldOpen ? c.replacedHeldOpen : c.replacedByName) {
        EXPECT_EQ(archive::RewriteResult::Kind::Replaced, result.kind);
        EXPECT_EQ(PackArchive(BaseWith({{"mem", "xy"}, {"disk\\file", "hello"}})), ReadFile(path));
      } else {
        EXPECT_EQ(archive::RewriteResult::Kind::Unreadable, result.kind);
        EXPECT_EQ(-1, result.entry);
        EXPECT_EQ(1, result.added);
        EXPECT_EQ(before, ReadFile(path));
      }
      EXPECT_TRUE(fs::is_empty(dir / "tmp")) << "the temporary file is left behind";
    }
  }
}

// A killed writer's journal, met by the tool: the next command of any kind puts it back first and
// says so once, then does its own work on the archive as it was.
TEST(CliJournal, EveryCommandPutsBackAnInterruptedWriteFirst) {
  const std::vector<std::vector<std::string>> commands = {{"list", "A.gob"},
                                                          {"check", "A.gob"},
                                                          {"extract", "A.gob", "-C", "out"},
                                                          {"add", "A.gob", "n1.txt"}};
  for (const auto& args : commands) {
    SCOPED_TRACE(args[0]);
    TempDir dir;
    const std::string before = PackArchive(kBase);
    WriteFile(dir / "A.gob", before);
    WriteFile(dir / "n1.txt", "one");
    fs::create_directories(dir / "out");
    DieMidWriteInPlace(dir / "A.gob", std::string(200, 'X'), 16);
    // Makes sure that the interrupted write did damage the archive. Otherwise the comparison with
    // "before" further down would hold without any repair.
    ASSERT_NE(before, ReadFile(dir / "A.gob"));
    const CliRun run = RunCli(dir.path(), args);
    EXPECT_EQ(0, run.status) << run.err;
    EXPECT_EQ(Err("The last change to A.gob was interrupted. It has been undone."), run.err);
    EXPECT_FALSE(files::HasJournal(dir / "A.gob"));
    if (args[0] == "add") {
      EXPECT_EQ(ParseArchive(before).size() + 1, ParseArchive(ReadFile(dir / "A.gob")).size());
    } else {
      EXPECT_EQ(before, ReadFile(dir / "A.gob"));
    }
    // The journal was used up by the first command, so the next one has nothing to say.
    EXPECT_EQ("", RunCli(dir.path(), {"list", "A.gob"}).err);
  }
}

// Environment variables set for this process (and the tools it starts) while the object lives.
class ScopedEnvironment {
 public:
  // The old values are all read before the new ones are set, and the destructor hands them back. A
  // variable that was not set is remembered as an empty text, so what it is afterwards depends on
  // how ApplyEnvironment treats an empty value. This changes the whole process, so objects for the
  // same names have to end in the reverse order of their making.
  explicit ScopedEnvironment(const std::map<std::string, std::string>& values) {
    for (const auto& [name, value] : values) {
      const char* old = std::getenv(name.c_str());
      old_[name] = old != nullptr ? old : "";
    }
    ApplyEnvironment(values);
  }
  ~ScopedEnvironment() { ApplyEnvironment(old_); }

 private:
  std::map<std::string, std::string> old_;
};

// A tmpfs of its own, as small as asked, for as long as the object lives; none where this process
// may not mount one.
class SmallDisk {
 public:
  // Mounting needs a right that a test run often lacks. A failure is noted and not thrown, so the
  // caller has to ask mounted() before it writes, or its files would land on the ordinary disk
  // below.
  SmallDisk(const std::string& at, const std::string& size) : at_(at) {
    fs::create_directories(at);
    mounted_ = ::mount("tmpfs", at.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
  }
  ~SmallDisk() {
    // MNT_DETACH takes the disk out of the tree at once, even while something still uses it, so
    // the folder it was mounted on can be removed afterwards.
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }

 private:
  std::string at_;
  bool mounted_ = false;
};

// An archive on a disk that cannot hold its new contents, written through either way: a new file
// renamed over it, or in place (a second hard link). The archive stays exactly as it was, its size
// included, nothing is left beside it, and the message says it has not been changed. The disk keeps
// nothing across a power cut, so the journal of the way in place goes to the state folder.
TEST(CliFullDisk, LeavesTheArchiveExactlyAsItWasOnEitherWay) {
  for (bool inPlace : {false, true}) {
    SCOPED_TRACE(inPlace ? "in place" : "renamed over");
    TempDir dir;
    SmallDisk disk(dir / "disk", "256k");
    if (!disk.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here";
    const std::string archive = dir / "disk/A.gob";
    // The archive has 16 + 136 + 100'000 = 100'152 bytes and fits the 262'144 of the disk. With
    // n.bin it would need 16 + 272 + 300'000 = 300'288, more than the disk holds even without the
    // old file, so neither way can succeed. n.bin, the temporary folder and the state folder lie
    // outside that disk.
    const std::string before = PackArchive({{"a.bin", Pattern(100000, 1)}});
    WriteFile(archive, before);
    if (inPlace) fs::create_hard_link(archive, dir / "disk/L.gob");
    WriteFile(dir / "n.bin", Pattern(200000, 2));
    fs::create_directories(dir / "tmp");
    fs::create_directories(dir / "state");
    CliRun run;
    {
      // The variables are set while the tool runs and taken back before the checks.
      ScopedEnvironment env({{"TMP", dir / "tmp"}, {"XDG_STATE_HOME", dir / "state"}});
      run = RunCli(dir.path(), {"add", "disk/A.gob", "n.bin"});
    }
    EXPECT_EQ(2, run.status);
    EXPECT_EQ(Err("disk/A.gob: not changed: cannot replace it: No space left on device"), run.err);
    EXPECT_EQ(before, ReadFile(archive));
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir / "disk")) names.insert(e.path().filename().string());
    const std::set<std::string> expected = inPlace ? std::set<std::string>{"A.gob", "L.gob"}
                                                   : std::set<std::string>{"A.gob"};
    EXPECT_EQ(expected, names);
    EXPECT_TRUE(fs::is_empty(dir / "tmp"));
    EXPECT_FALSE(files::HasJournal(archive));
  }
}

// Under a limit on the size of the files a process writes, a write past it fails as a full disk
// does: the tool says what failed instead of dying of the signal.
TEST(CliFullDisk, AFileSizeLimitGivesTheWriteFailureMessage) {
  TempDir dir;
  // This archive, of 1'152 bytes, is far below the limit, and the new one, with 300'000 more, far
  // above it. The write fails in the temporary folder, as the message says, before the archive
  // itself is touched.
  const std::string before = PackArchive({{"a.bin", Pattern(1000, 1)}});
  WriteFile(dir / "A.gob", before);
  WriteFile(dir / "n.bin", Pattern(300000, 2));
  fs::create_directories(dir / "tmp");
  CliRun run;
  {
    ScopedEnvironment env({{"TMP", dir / "tmp"}});
    run = CliProcess(dir.path(), {"add", "A.gob", "n.bin"}, 100'000).Finish();
  }
  EXPECT_EQ(2, run.status);
  EXPECT_EQ(Err("A.gob: not changed: cannot write the new archive in " + (dir / "tmp") + ": File too large"),
            run.err);
  EXPECT_EQ(before, ReadFile(dir / "A.gob"));
  EXPECT_TRUE(fs::is_empty(dir / "tmp"));
}

}  // namespace

namespace {

// The completion scripts the build keeps beside the tool.
std::string CompletionScript(const std::string& name) {
  return (fs::path(PARCELSCOPE_CLI_BINARY).parent_path() / "completion" / name).string();
}

// Runs a shell script in dir with the tool first on PATH; its standard output, or none when the
// shell is not installed.
std::optional<std::string> RunShell(const std::string& shell, const std::string& dir, const std::string& script) {
  // The shell is looked for first, so that a missing one gives no value, which the caller can tell
  // from a script that printed nothing or failed.
  if (std::system(("command -v " + shell + " >/dev/null 2>&1").c_str()) != 0) return std::nullopt;
  TempDir scratch;
  WriteFile(scratch / "script", script);
  const std::string folder = fs::path(PARCELSCOPE_CLI_BINARY).parent_path().string();
  // Each shell is kept from reading its user's startup files, whose own completions would change
  // what is offered.
  const std::string options = shell == "bash" ? " --norc --noprofile " : shell == "fish" ? " --no-config " : " -f ";
  const std::string command = "cd '" + dir + "' && PATH='" + folder + "':\"$PATH\" " + shell + options + "'" +
                              (scratch / "script") + "' >'" + (scratch / "out") + "' 2>&1";
  const int status = std::system(command.c_str());
  EXPECT_EQ(0, status) << ReadFile(scratch / "out");
  return ReadFile(scratch / "out");
}

// The candidates a shell offers for each line, one set a line of the script's output.
struct CompletionCase {
  std::vector<std::string> words;  // the words typed so far, the last one being completed
  std::set<std::string> offered;
};

void MakeCompletionFolder(const TempDir& dir) {
  WriteFile(dir / "A.gob", PackArchive(kBase));
  WriteFile(dir / "other.gob", PackArchive({}));
  WriteFile(dir / "notes.txt", "not an archive");
  WriteFile(dir / "pairs", "");
  fs::create_directories(dir / "out");
}

// What is offered depends on the place. The first operand of extract gets folders and archives, so
// notes.txt and pairs are missing; -C gets folders alone. Once the archive is given, stored names
// follow one level at a time with slashes, and list, unlike delete, offers just the directories.
// All names are shown in UTF-8, as a person would type them.
const std::vector<CompletionCase> kCompletions = {
    {{"ex"}, {"extract"}},
    {{"help", "c"}, {"create", "check"}},
    {{"list", "--"},
     {"--long", "--recursive", "--no-recursion", "--json", "--files-from", "--null", "--literal", "--help"}},
    {{"extract", ""}, {"out", "A.gob", "other.gob"}},
    {{"extract", "-C", ""}, {"out"}},
    {{"extract", "A.gob", "s"}, {"sounds/"}},
    {{"extract", "A.gob", "sounds/"}, {"sounds/x.wav", "sounds/y.wav"}},
    {{"delete", "-r", "A.gob", ""}, {"a.txt", "sounds/", "caf\xC3\xA9.txt", "docs/"}},
    {{"rename", "--from", "pairs", "A.gob", "d"}, {"docs/"}},
    {{"list", "A.gob", ""}, {"sounds/", "docs/"}},
    {{"add", "A.gob", "-d", "s"}, {"sounds/"}},
    {{"extract", "--s"}, {"--skip-old-files", "--strip-components"}},
    {{"extract", "-T", "n"}, {"notes.txt"}},
    {{"rename", "A.gob", "docs/n"}, {"docs/na\xC3\xAFve"}},
};

// bash: the completion function as bash calls it, with the words of the line in COMP_WORDS.
TEST(CliCompletion, BashOffersCommandsOptionsFilesAndStoredNames) {
  TempDir dir;
  MakeCompletionFolder(dir);
  // The first line printed is the registration, read on its own below. "try" then does for each
  // case what bash does at a Tab: it puts the words into COMP_WORDS, points COMP_CWORD at the
  // last, clears COMPREPLY, calls the function and prints the candidates, closed by a line with
  // two dashes.
  std::string script = "source '" + CompletionScript("parcelscope-cli.bash") +
                       "'\n"
                       "complete -p parcelscope-cli\n"
                       "try() {\n"
                       "  COMP_WORDS=(parcelscope-cli \"$@\"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); COMPREPLY=()\n"
                       "  COMP_LINE=\"${COMP_WORDS[*]}\"; COMP_POINT=${#COMP_LINE}\n"
                       "  _parcelscope_cli parcelscope-cli \"${COMP_WORDS[COMP_CWORD]}\"\n"
                       "  printf '%s\\n' \"${COMPREPLY[@]}\"; echo '--'\n"
                       "}\n";
  for (const CompletionCase& c : kCompletions) {
    script += "try";
    for (const std::string& w : c.words) script += " '" + w + "'";
    script += "\n";
  }
  const std::optional<std::string> out = RunShell("bash", dir.path(), script);
  // bash is required here, while the tests for fish and zsh are skipped where the shell is
  // missing.
  ASSERT_TRUE(out) << "no bash";
  std::istringstream lines(*out);
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ("complete -F _parcelscope_cli parcelscope-cli", line);
  for (const CompletionCase& c : kCompletions) {
    SCOPED_TRACE(c.words.back().empty() ? c.words.front() + " ..." : c.words.back());
    std::set<std::string> offered;
    while (std::getline(lines, line) && line != "--") {
      // printf prints an empty line when there are no candidates, and that is not one of them. The
      // set also makes order and repeats of no account.
      if (!line.empty()) offered.insert(line);
    }
    EXPECT_EQ(c.offered, offered);
  }
}

// fish: the candidates fish itself lists for each line (fish's own completion of files adds a
// slash to a folder's name and leaves out none of the others, so only the tool's are compared).
TEST(CliCompletion, FishOffersCommandsOptionsAndStoredNames) {
  TempDir dir;
  MakeCompletionFolder(dir);
  std::string script = "source '" + CompletionScript("parcelscope-cli.fish") + "'\n";
  std::vector<CompletionCase> cases;
  for (const CompletionCase& c : kCompletions) {
    if (c.words.size() > 1 &&
        (c.words[c.words.size() - 2] == "-C" || c.words == std::vector<std::string>{"extract", ""})) {
      continue;
    }
    // Answers are matched to cases by their place in the output, so a case skipped above must be
    // left out of both the list and the script.
    cases.push_back(c);
    std::string line = "parcelscope-cli";
    for (const std::string& w : c.words) line += " " + w;
    // fish puts a tab and a description behind a candidate, which the replace cuts off. An empty
    // last word leaves a blank at the end of the line, which is how fish knows that a new word is
    // being completed.
    script += "complete -C'" + line + "' | string replace -r '\\t.*' ''; echo ==\n";
  }
  const std::optional<std::string> out = RunShell("fish", dir.path(), script);
  if (!out) GTEST_SKIP() << "no fish";
  std::istringstream lines(*out);
  for (const CompletionCase& c : cases) {
    SCOPED_TRACE(c.words.back().empty() ? c.words.front() + " ..." : c.words.back());
    std::set<std::string> offered;
    for (std::string line; std::getline(lines, line) && line != "==";) offered.insert(line);
    EXPECT_EQ(c.offered, offered);
  }
}

// zsh: the completion function reads as zsh reads it, and defines itself when autoloaded.
TEST(CliCompletion, ZshFunctionLoads) {
  TempDir dir;
  // The dump file goes into the test's folder, so the user's own is neither read nor written, and
  // -u keeps compinit from stopping to ask about the owner of a folder. What is printed is the
  // function compinit registered for the tool.
  const std::string script = "fpath=('" + fs::path(CompletionScript("_parcelscope-cli")).parent_path().string() +
                             "' $fpath)\n"
                             "autoload -Uz compinit && compinit -u -d '" +
                             (dir / "zcompdump") +
                             "'\n"
                             "print -r -- ${_comps[parcelscope-cli]}\n";
  const std::optional<std::string> out = RunShell("zsh", dir.path(), script);
  if (!out) GTEST_SKIP() << "no zsh";
  EXPECT_EQ("_parcelscope-cli\n", *out);
  // With -n zsh parses the file without running it, which covers the parts that loading alone does
  // not reach.
  EXPECT_EQ(0, std::system(("zsh -n '" + CompletionScript("_parcelscope-cli") + "'").c_str()));
}

}  // namespace
