// The runtime services a rewrite stands on: path splitting, the temporary folder and file, copying a
// file over another, copying a range between files, and the Open dialog's multi-select buffer.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>

#include "files/file.h"
#include "platform/commdlg.h"
#include "platform/frontend.h"
#include "platform/runtime.h"
#include "tests/support/fixtures.h"

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

// Runs the path, file and dialog services against real files in a TempDir made for the test, and
// compares both results and what is left on disk. Some tests change state the whole process
// shares: the TMP variable, the file fault hook, the front end and the current directory. Each of
// these is put back so that later tests start from the usual state. A file size limit cannot be
// put back so easily, so it is set in a child process. The range and output file tests follow the
// bytes through the target's write position, or through the moment a new file takes its final
// name.
TEST(SplitPath, FolderNameAndExtensionOfTheLastComponent) {
  struct Case {
    const char* path;
    const char* dir;
    const char* name;
    const char* ext;
  } cases[] = {
      {"/home/u/file.txt", "/home/u/", "file", ".txt"},
      {"/home/u/archive.tar.gz", "/home/u/", "archive.tar", ".gz"},
      {"/home/v1.2/Makefile", "/home/v1.2/", "Makefile", ""},
      {"/.profile", "/", "", ".profile"},
      {"plain", "", "plain", ""},
      {"/dir/", "/dir/", "", ""},
      {"/dir/a\\b.txt", "/dir/", "a\\b", ".txt"},
  };
  // Only the last dot after the last slash splits off an extension: "archive.tar.gz" gives
  // "archive.tar" and ".gz", while the dot in "/home/v1.2/" stays in the folder. A leading dot
  // counts too, so "/.profile" has an empty name. A backslash is an ordinary character here.
  for (const Case& c : cases) {
    // The drive starts as "x" so that a call which leaves it untouched fails the check for an
    // empty string.
    char drive[256] = "x", dir[256], name[256], ext[256];
    _splitpath(c.path, drive, dir, name, ext);
    EXPECT_STREQ("", drive) << c.path;
    EXPECT_STREQ(c.dir, dir) << c.path;
    EXPECT_STREQ(c.name, name) << c.path;
    EXPECT_STREQ(c.ext, ext) << c.path;
  }
}

TEST(SplitPath, OutputsAreCutAt255Characters) {
  std::string longName(400, 'n');
  char name[256];
  // Parts the caller does not want are passed as null. Of the 400 characters, 255 fit in the
  // 256-byte buffer beside the terminator.
  _splitpath(("/d/" + longName).c_str(), nullptr, nullptr, name, nullptr);
  EXPECT_EQ(std::string(255, 'n'), name);
}

// Sets TMP for one test and puts the old value back.
class TmpVariable {
 public:
  // The old value is copied into a string before the change, because the pointer from getenv may
  // not stay valid after setenv or unsetenv. An empty optional removes TMP, which is a different
  // case from setting it to "".
  explicit TmpVariable(const std::optional<std::string>& value) {
    if (const char* old = std::getenv("TMP")) old_ = old;
    if (value) {
      ::setenv("TMP", value->c_str(), 1);
    } else {
      ::unsetenv("TMP");
    }
  }
  ~TmpVariable() {
    if (old_) {
      ::setenv("TMP", old_->c_str(), 1);
    } else {
      ::unsetenv("TMP");
    }
  }

 private:
  // Empty when TMP was not set at all, so the destructor removes the variable instead of leaving
  // it set to "".
  std::optional<std::string> old_;
};

TEST(TemporaryDirectory, TmpWhenItExistsWithOrWithoutQuotesElseTheSystemFolder) {
  TempDir dir;
  WriteFile(dir / "plainfile", "x");
  std::string system;
  {
    // The block restores TMP before the cases run; the folder found without TMP is the expected
    // answer for a missing or empty one.
    TmpVariable unset(std::nullopt);
    system = files::TemporaryDirectory();
  }
  ASSERT_TRUE(fs::is_directory(system)) << system;
  struct Case {
    std::string tmp;
    std::string expected;
  } cases[] = {
      {dir.path(), dir.path()},
      {"\"" + dir.path() + "\"", dir.path()},
      {dir / "plainfile", dir / "plainfile"},
      {dir / "missing", system},
      {"", system},
  };
  // A plain file named by TMP is returned as it stands: the path has to exist, but need not be a
  // folder. The trouble shows only when a file is to be created in it, which
  // FailsWithoutANameWhereNothingCanBeCreated covers.
  for (const Case& c : cases) {
    TmpVariable tmp(c.tmp);
    EXPECT_EQ(c.expected, files::TemporaryDirectory()) << "TMP=" << c.tmp;
  }
}

TEST(CreateTemporaryFile, NewEmptyPrivateFilesWithDifferentNames) {
  TempDir dir;
  TmpVariable tmp(dir.path());
  std::string first, second;
  // Both files stay open together, so the second call has to find a name while the first is still
  // taken.
  files::File a = files::CreateTemporaryFile(first);
  files::File b = files::CreateTemporaryFile(second);
  ASSERT_TRUE(a.IsOpen());
  ASSERT_TRUE(b.IsOpen());
  EXPECT_NE(first, second);
  EXPECT_EQ(dir.path(), fs::path(first).parent_path().string());
  struct stat info {};
  ASSERT_EQ(0, ::stat(first.c_str(), &info));
  // The mask drops the file type bits of st_mode and leaves the permissions: read and write for
  // the owner, nothing for others.
  EXPECT_EQ(0600u, info.st_mode & 0777u);
  EXPECT_EQ(0, info.st_size);
}

TEST(CreateTemporaryFile, FailsWithoutANameWhereNothingCanBeCreated) {
  TempDir dir;
  WriteFile(dir / "plainfile", "x");
  TmpVariable tmp(dir / "plainfile");
  // Starting from a non-empty name proves that a failed call clears it, so a caller cannot mistake
  // an old name for a new file.
  std::string name = "stale";
  files::File file = files::CreateTemporaryFile(name);
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ("", name);
  EXPECT_EQ("x", ReadFile(dir / "plainfile"));
}

TEST(CopyFileA, WritesOverTheTargetInPlaceKeepingLinksAndPermissions) {
  TempDir dir;
  WriteFile(dir / "new", "new contents");
  WriteFile(dir / "archive", "the old and much longer contents");
  ::chmod((dir / "archive").c_str(), 0640);
  fs::create_hard_link(dir / "archive", dir / "hardlink");
  fs::create_symlink(dir / "archive", dir / "symlink");
  struct stat before {};
  ::stat((dir / "archive").c_str(), &before);

  // The target is named through the symbolic link, so the bytes must land in "archive" while the
  // link itself survives. The new text has 12 characters against 32 old ones, so the exact
  // comparisons also show that the old tail is cut off.
  ASSERT_TRUE(CopyFileA((dir / "new").c_str(), (dir / "symlink").c_str(), FALSE));
  EXPECT_TRUE(fs::is_symlink(dir / "symlink"));
  EXPECT_EQ("new contents", ReadFile(dir / "archive"));
  EXPECT_EQ("new contents", ReadFile(dir / "hardlink"));
  struct stat after {};
  ::stat((dir / "archive").c_str(), &after);
  // The same inode number means the file was written in place; a new file renamed over it would
  // have a different one, and the hard link would still show the old bytes.
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_EQ(0640u, after.st_mode & 0777u);
  EXPECT_EQ("new contents", ReadFile(dir / "new"));
}

TEST(CopyFileA, FailuresLeaveTheTargetAsItWas) {
  TempDir dir;
  WriteFile(dir / "target", "keep me");
  EXPECT_FALSE(CopyFileA((dir / "missing").c_str(), (dir / "target").c_str(), FALSE));
  EXPECT_FALSE(CopyFileA((dir / "target").c_str(), (dir / "target").c_str(), FALSE));
  // Two names for one file must be recognised as the same file, which comparing paths cannot do.
  // Emptying the target before reading would destroy the source as well.
  fs::create_hard_link(dir / "target", dir / "same");
  EXPECT_FALSE(CopyFileA((dir / "same").c_str(), (dir / "target").c_str(), FALSE));
  WriteFile(dir / "other", "other");
  // TRUE as the last argument forbids replacing an existing target; below, the same flag lets a
  // copy to an unused name succeed.
  EXPECT_FALSE(CopyFileA((dir / "other").c_str(), (dir / "target").c_str(), TRUE));
  EXPECT_EQ("keep me", ReadFile(dir / "target"));

  EXPECT_TRUE(CopyFileA((dir / "other").c_str(), (dir / "created").c_str(), TRUE));
  EXPECT_EQ("other", ReadFile(dir / "created"));
  EXPECT_TRUE(DeleteFileA((dir / "created").c_str()));
  EXPECT_FALSE(FileExists(dir / "created"));
  EXPECT_FALSE(DeleteFileA((dir / "created").c_str()));
}

// A full disk, as far as one process can have one: writes past limit bytes fail.
int InChildWithFileSizeLimit(rlim_t limit, const std::function<int()>& body) {
  return RunInChild([&](std::string&) {
           // Going past the limit raises SIGXFSZ, which by default ends the process. With the
           // signal ignored, the write fails with an error that the code under test can handle.
           std::signal(SIGXFSZ, SIG_IGN);
           // The hard limit is lowered along with the soft one, and an unprivileged process cannot
           // raise it again. This is why the body runs in a child.
           rlimit r{limit, limit};
           ::setrlimit(RLIMIT_FSIZE, &r);
           return body();
         })
      .status;
}

TEST(CopyFileA, ACopyThatFailsPartWayLeavesABeginningOfTheNewContents) {
  TempDir dir;
  std::string fresh = Pattern(300000, 3);
  WriteFile(dir / "new", fresh);
  WriteFile(dir / "target", Pattern(400000, 4));
  // The child returns 1 when the copy reports success, so 0 is the expected failure. The source
  // needs 300000 bytes and only 100000 may be written.
  int result = InChildWithFileSizeLimit(
      100000, [&] { return CopyFileA((dir / "new").c_str(), (dir / "target").c_str(), FALSE) ? 1 : 0; });
  EXPECT_EQ(0, result);
  std::string left = ReadFile(dir / "target");
  // The old target had 400000 bytes, so a size within the limit shows its tail is gone, and the
  // prefix check shows that no old bytes are mixed in.
  EXPECT_LE(left.size(), 100000u);
  EXPECT_EQ(fresh.substr(0, left.size()), left);
}

// Fails one kind of operation on one path, so that a copy can break on its source or its target
// while the other file works normally.
class FailNamed : public files::FileFaults {
 public:
  FailNamed(files::FileOp op, std::string path) : op_(op), path_(std::move(path)) {}
  bool ShouldFail(files::FileOp op, const std::string& path) override { return op == op_ && path == path_; }

 private:
  files::FileOp op_;
  std::string path_;
};

// Runs the range copy from a source of 1 MiB + 3 bytes into out, which already holds "head".
void CheckRangeCopies(const std::string& source, const std::string& target) {
  std::string bytes = Pattern((1 << 20) + 3, 5);
  WriteFile(source, bytes);
  files::File in(source, files::File::Mode::Read);
  files::File out(target, files::File::Mode::Write);
  ASSERT_TRUE(in.IsOpen() && out.IsOpen());
  // Moves the target's position to 4, so a copy that wrote from the start of the file would
  // overwrite these bytes.
  out.Write("head", 4);
  std::int64_t copied = -1;
  EXPECT_EQ(files::RangeCopy::Copied, files::CopyFileRange(in, 7, (1 << 20) - 10, out, copied));
  EXPECT_EQ((1 << 20) - 10, copied);
  // An empty range counts as copied and adds nothing to the target.
  EXPECT_EQ(files::RangeCopy::Copied, files::CopyFileRange(in, 0, 0, out, copied));
  // The source has 1048579 bytes and the range starts at 1048574, so 5 of the 10 requested bytes
  // exist. They are still written, and the count tells how many.
  EXPECT_EQ(files::RangeCopy::SourceEnded, files::CopyFileRange(in, (1 << 20) - 2, 10, out, copied));
  EXPECT_EQ(5, copied);
  {
    FailNamed fail(files::FileOp::Read, source);
    // The hook holds a pointer to a local object, so it is cleared before the block ends and both
    // objects go. The expected bytes include nothing from these two failed copies.
    files::SetFileFaults(&fail);
    EXPECT_EQ(files::RangeCopy::ReadFailed, files::CopyFileRange(in, 0, 1, out, copied));
    FailNamed failWrite(files::FileOp::Write, target);
    files::SetFileFaults(&failWrite);
    EXPECT_EQ(files::RangeCopy::WriteFailed, files::CopyFileRange(in, 0, 1, out, copied));
    files::SetFileFaults(nullptr);
  }
  // An offset before the start is a read failure, not an early end of the source.
  EXPECT_EQ(files::RangeCopy::ReadFailed, files::CopyFileRange(in, -1, 1, out, copied));
  std::string expected = "head" + bytes.substr(7, (1 << 20) - 10) + bytes.substr((1 << 20) - 2);
  // Long ranges whose offset lies elsewhere in a page than the target's position, and at the same
  // place, the first running past the end of the source: both ways of copying, whole and cut short.
  const std::int64_t at = static_cast<std::int64_t>(expected.size());
  // The target stands at 4 + 1048566 + 5 = 1048575, which is 4095 bytes into a page, while this
  // offset of 12305 is 17 bytes into one.
  const std::int64_t shifted = 4096 * 3 + 17;
  EXPECT_NE(0, (shifted - at) % 4096);
  EXPECT_EQ(files::RangeCopy::SourceEnded, files::CopyFileRange(in, shifted, 1 << 20, out, copied));
  EXPECT_EQ(static_cast<std::int64_t>(bytes.size()) - shifted, copied);
  expected += bytes.substr(static_cast<std::size_t>(shifted));
  // The target has now grown by 1036274 to 2084849 bytes, 4081 into a page. The offset becomes
  // 4081 + 4096 = 8177, at the same place in its page.
  const std::int64_t aligned = (static_cast<std::int64_t>(expected.size()) % 4096) + 4096;
  EXPECT_EQ(files::RangeCopy::Copied, files::CopyFileRange(in, aligned, 300000, out, copied));
  EXPECT_EQ(300000, copied);
  expected += bytes.substr(static_cast<std::size_t>(aligned), 300000);
  ASSERT_TRUE(out.Close());
  EXPECT_EQ(expected, ReadFile(target));
}

TEST(CopyFileRange, CopiesTheRangeToTheTargetsPosition) {
  TempDir dir;
  CheckRangeCopies(dir / "source", dir / "target");
}

TEST(CopyFileRange, WorksBetweenFileSystems) {
  if (!fs::is_directory("/dev/shm")) GTEST_SKIP() << "no /dev/shm";
  TempDir dir;
  // /dev/shm is shared by the whole machine, so the process id keeps test runs at the same time
  // apart.
  std::string other = "/dev/shm/parcelscope-range-" + std::to_string(::getpid());
  CheckRangeCopies(dir / "source", other);
  fs::remove(other);
}

// A set makes the comparison independent of the order in which the folder lists its entries.
std::set<std::string> NamesIn(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
  return names;
}

// What another program may do to the name between the moment an export's file is made beside it
// and the moment it is to take the name: the name goes only to the new file, and only in place of
// an ordinary file or of nothing; anything else that came is left there, and the new file goes.
TEST(OutputFile, WhatCameIntoTheNamesPlaceMeanwhileDecidesTheCommit) {
  struct Case {
    const char* what;
    std::function<void(const std::string& path)> meanwhile;
    bool committed;
  };
  const Case cases[] = {
      {"nothing", [](const std::string&) {}, true},
      {"the old file was removed", [](const std::string& path) { fs::remove(path); }, true},
      {"another ordinary file",
       [](const std::string& path) {
         WriteFile(path + ".other", "other");
         fs::rename(path + ".other", path);
       },
       true},
      {"a symbolic link",
       [](const std::string& path) {
         fs::remove(path);
         // The link points to nothing, so a check that follows links would take the name for free
         // and replace it.
         fs::create_symlink("elsewhere", path);
       },
       false},
      {"a named pipe",
       [](const std::string& path) {
         fs::remove(path);
         ::mkfifo(path.c_str(), 0600);
       },
       false},
      {"a folder",
       [](const std::string& path) {
         fs::remove(path);
         fs::create_directory(path);
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string path = dir / "x.bin";
    WriteFile(path, "the old bytes");
    files::OutputFile out(path);
    ASSERT_TRUE(out.IsOpen());
    ASSERT_TRUE(out.file().Write("new", 3));
    EXPECT_EQ(2u, NamesIn(dir.path()).size()) << "the new file is made beside the old one";
    c.meanwhile(path);
    // symlink_status looks at the link itself, not at what it points to, so the type can be
    // compared again after a refused commit.
    const fs::file_type before = fs::symlink_status(path).type();
    EXPECT_EQ(c.committed, out.Commit());
    // Holds after a refusal too: the new file's own name must be gone either way.
    EXPECT_EQ(std::set<std::string>{"x.bin"}, NamesIn(dir.path()));
    if (c.committed) {
      EXPECT_EQ("new", ReadFile(path));
    } else {
      EXPECT_EQ(before, fs::symlink_status(path).type());
    }
  }
}

// A failed file is removed by the name it was made under, but only while that name still holds
// it: a file another program put there meanwhile stays.
TEST(OutputFile, OnlyTheFileItMadeIsRemoved) {
  // With no older file, the output is made directly under its final name; with one, it gets a name
  // of its own beside it. Both ways must be cleaned up with the same care.
  for (const bool beside : {false, true}) {
    SCOPED_TRACE(beside ? "made beside an older file" : "made under the name itself");
    TempDir dir;
    const std::string path = dir / "x.bin";
    if (beside) WriteFile(path, "the old bytes");
    files::OutputFile out(path);
    ASSERT_TRUE(out.IsOpen());
    const std::string made = out.file().path();
    EXPECT_EQ(beside, made != path) << made;
    WriteFile(dir / "other", "another program's file");
    // The rename keeps the name but puts a different file behind it, so Abandon has to compare the
    // file's identity and not just its path.
    fs::rename(dir / "other", made);
    out.Abandon();
    EXPECT_EQ("another program's file", ReadFile(made));
    if (beside) {
      EXPECT_EQ("the old bytes", ReadFile(path));
    }
  }
}

// A front end whose Open dialog confirms the given paths.
class ChoosingFrontEnd : public platform::FrontEnd {
 public:
  std::vector<std::string> chosen;
  platform::Input NextInput(HWND) override { return {}; }
  int ShowMessageBox(HWND, const std::string&, const std::string&, UINT) override { return IDOK; }
  bool ShowFileDialog(platform::FileDialogRequest& request) override {
    request.chosen = chosen;
    return true;
  }
};

TEST(GetOpenFileNameA, TheExplorerBufferHoldsOnePathOrAFolderAndItsNames) {
  TempDir dir;
  char cwd[4096];
  // The Open dialog may change the current directory when OFN_NOCHANGEDIR is not given, as here,
  // so it is saved and restored at the end.
  ASSERT_NE(nullptr, ::getcwd(cwd, sizeof cwd));
  ChoosingFrontEnd frontEnd;
  platform::SetFrontEnd(&frontEnd);
  auto run = [&](std::vector<std::string> chosen, DWORD size) -> std::optional<std::string> {
    frontEnd.chosen = std::move(chosen);
    // The filler makes every terminator in the result one that the call wrote, since a zeroed
    // buffer would hide a missing one. The first byte is zero because the field is also read as
    // the initial file name.
    std::vector<char> buffer(size, '#');
    buffer[0] = '\0';
    OPENFILENAMEA ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.lpstrFile = buffer.data();
    ofn.nMaxFile = size;
    ofn.Flags = OFN_EXPLORER | OFN_ALLOWMULTISELECT;
    if (!GetOpenFileNameA(&ofn)) return std::nullopt;
    // Finds the first pair of zero bytes, which ends the list; the returned string keeps both, so
    // the expected values spell them out.
    std::size_t end = 0;
    while (end + 1 < size && !(buffer[end] == '\0' && buffer[end + 1] == '\0')) ++end;
    return std::string(buffer.data(), end + 2);
  };
  std::string d = dir.path();
  EXPECT_EQ(d + "/a.txt" + std::string(2, '\0'), run({d + "/a.txt"}, 2048));
  EXPECT_EQ(d + "/noext" + std::string(2, '\0'), run({d + "/noext"}, 2048));
  EXPECT_EQ(d + '\0' + "a" + '\0' + "b.txt" + std::string(2, '\0'), run({d + "/a", d + "/b.txt"}, 2048));
  // The root folder keeps its slash, since without it the first part would be empty.
  EXPECT_EQ(std::string("/") + '\0' + "x" + '\0' + "y" + std::string(2, '\0'), run({"/x", "/y"}, 2048));
  // Exactly enough room, and one character less.
  std::size_t need = d.size() + 1 + 2 + 2 + 1;
  // The folder and its zero, "a" and "b" with a zero each, and one closing zero make d.size() + 6.
  // A single path needs d.size() + 4: "/a" and two zeros.
  EXPECT_TRUE(run({d + "/a", d + "/b"}, static_cast<DWORD>(need)).has_value());
  EXPECT_FALSE(run({d + "/a", d + "/b"}, static_cast<DWORD>(need - 1)).has_value());
  EXPECT_TRUE(run({d + "/a"}, static_cast<DWORD>(d.size() + 4)).has_value());
  EXPECT_FALSE(run({d + "/a"}, static_cast<DWORD>(d.size() + 3)).has_value());
  // The registered front end is a local object, so the pointer is withdrawn before it goes.
  platform::SetFrontEnd(nullptr);
  ASSERT_EQ(0, ::chdir(cwd));
}

}  // namespace
