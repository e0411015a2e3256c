// Rewriting an archive under faults: every file call of one import and of one deletion is made to
// fail in turn, and each time the archive must be exactly as it was or wholly the new one, with no
// file left open and no temporary file left behind but the one kept when the copy-back failed.
// Also the signed 32-bit limits of the format, and the list of entries a deletion drops.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "files/file.h"
#include "files/journal.h"
#include "frontends/script/script_frontend.h"
#include "operations/deletion.h"
#include "operations/import.h"
#include "operations/rewrite_archive.h"
#include "tests/support/fixtures.h"

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

std::string Rec(std::int32_t offset, std::int32_t length, const std::string& name) {
  return Record(offset, length, name);
}

// Two entries with a gap between their data, so the copy takes two ranges.
std::string GappedArchive() {
  return std::string("GOB ") + Le32(20) + Le32(12) + Le32(2) + Rec(288, 3, "a.bin") + Rec(293, 4, "b\\c.bin") +
         "AAA--BBBB";
}

// How many file calls a script makes, counted in a child process of its own.
long CountFileCalls(const std::string& dir, const std::string& script,
                    const std::map<std::string, std::string>& env) {
  ChildRun child = RunInChild([&](std::string& output) {
    if (::chdir(dir.c_str()) != 0) return 98;
    for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
    files::CountingFaults counter(0);
    files::SetFileFaults(&counter);
    std::istringstream in(script);
    std::ostringstream out, err;
    frontends::script::RunScript(in, out, err);
    files::SetFileFaults(nullptr);
    output = std::to_string(counter.calls());
    return 0;
  });
  return std::stol(child.output);
}

std::vector<std::string> FilesIn(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().string());
  return out;
}

std::string LastTitle(const std::string& transcript) {
  std::vector<std::string> titles = TranscriptLines(transcript, "title 102 ");
  return titles.empty() ? "" : titles.back();
}

struct FaultCase {
  const char* name;
  std::string script;
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class RewriteFaults : public ::testing::TestWithParam<FaultCase> {};

// Both ways the new archive can reach the archive's path: a new file renamed over it, and, where
// the archive has a second hard link that a rename would cut off, a copy in place.
TEST_P(RewriteFaults, EveryFailedCallLeavesTheOldArchiveOrTheWholeNewOne) {
  for (bool inPlace : {false, true}) {
    SCOPED_TRACE(inPlace ? "copied in place" : "renamed over the archive");
    const std::string original = GappedArchive();
    auto prepare = [&](const TempDir& dir) {
      WriteFile(dir / "demo.gob", original);
      if (inPlace) fs::create_hard_link(dir / "demo.gob", dir / "link.gob");
      WriteFile(dir / "src/x.txt", "xx");
      WriteFile(dir / "src/y.txt", "");
      fs::create_directories(dir / "tmp");
    };
    auto script = [&](const TempDir& dir) {
      std::string s = GetParam().script;
      for (std::size_t at; (at = s.find("$DIR")) != std::string::npos;) s.replace(at, 4, dir.path());
      return s;
    };
    // What the archive's folder holds besides the archive's replacement files.
    const std::vector<std::string> expectedNames =
        inPlace ? std::vector<std::string>{"demo.gob", "link.gob", "src", "tmp"}
                : std::vector<std::string>{"demo.gob", "src", "tmp"};
    auto namesIn = [](const std::string& dir) {
      std::vector<std::string> names;
      for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
      std::sort(names.begin(), names.end());
      return names;
    };

    TempDir clean;
    prepare(clean);
    std::map<std::string, std::string> env = {{"TMP", clean / "tmp"}};
    ScriptRun reference = RunScriptIn(clean.path(), script(clean), env);
    ASSERT_EQ(0, reference.status) << reference.err;
    const std::string rewritten = ReadFile(clean / "demo.gob");
    ASSERT_NE(original, rewritten);
    ASSERT_EQ("", PackingProblem(rewritten));
    ASSERT_TRUE(FilesIn(clean / "tmp").empty());
    ASSERT_EQ(expectedNames, namesIn(clean.path()));
    // A hard link shares the bytes only when the archive was written in place.
    if (inPlace) {
      EXPECT_EQ(rewritten, ReadFile(clean / "link.gob"));
    }
    TempDir counted;
    prepare(counted);
    const long calls = CountFileCalls(counted.path(), script(counted), {{"TMP", counted / "tmp"}});
    ASSERT_GT(calls, 5);

    // A copy in place that fails part-way is undone from its journal before the message.
    int undoneAfterFailedCopy = 0;
    for (long k = 1; k <= calls; ++k) {
      TempDir dir;
      prepare(dir);
      ScriptRun run = RunScriptIn(dir.path(), script(dir), {{"TMP", dir / "tmp"}}, k);
      SCOPED_TRACE("failing file call " + std::to_string(k) + "\n" + run.out + run.err);
      // A failure early in the run may leave later script lines with nothing to act on.
      EXPECT_TRUE(run.status == 0 || (run.status == 1 && run.err.rfind("script line", 0) == 0));
      EXPECT_EQ(std::string::npos, run.err.find("files left open"));
      EXPECT_NE("title 102 \"Working...\"", LastTitle(run.out));
      // No replacement file and no journal is left beside the archive after a failure the program saw.
      // Only a failed removal of what the run kept for an undo, as the program ends, leaves that:
      // the archive it replaced, beside the new one.
      std::vector<std::string> names = namesIn(dir.path());
      const auto kept = std::find_if(names.begin(), names.end(), [](const std::string& n) {
        return n.rfind(".demo.gob.parcelscope-", 0) == 0 && n.size() > 5 && n.substr(n.size() - 5) == ".undo";
      });
      if (kept != names.end()) {
        EXPECT_EQ(original, KeptArchiveBytes(dir / *kept, dir / "demo.gob"));
        EXPECT_EQ(rewritten, ReadFile(dir / "demo.gob"));
        EXPECT_EQ(reference.out, run.out);
        names.erase(kept);
      }
      EXPECT_EQ(expectedNames, names);

      const std::string now = ReadFile(dir / "demo.gob");
      EXPECT_TRUE(now == original || now == rewritten);
      if (inPlace && now == original &&
          run.out.find("Unable to replace the GOB file. It has not been changed.") != std::string::npos) {
        ++undoneAfterFailedCopy;
      }
      std::vector<std::string> left = FilesIn(dir / "tmp");
      if (left.empty()) continue;
      // Only a failed removal of the temporary file, after the archive was replaced, leaves it.
      ASSERT_EQ(1u, left.size());
      EXPECT_EQ(rewritten, ReadFile(left[0]));
      EXPECT_EQ(rewritten, now);
      EXPECT_EQ(reference.out, run.out);
    }
    if (inPlace) {
      EXPECT_GE(undoneAfterFailedCopy, 1);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Operations, RewriteFaults,
    ::testing::Values(FaultCase{"import",
                                "start demo.gob\nselect 1000 b\nclick 1002\nchoose $DIR/src/x.txt $DIR/src/y.txt\n"
                                "type 1014 b\nclick 1\n"},
                      FaultCase{"delete_files", "start demo.gob\nselect 1001 a.bin\nclick 1016\n"},
                      FaultCase{"delete_directory", "start demo.gob\nselect 1000 b\nclick 1016\nanswer yes\n"}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

// An undo replaces the archive as a rewrite does, by the same machinery: every file call of a
// deletion and its undo made to fail in turn, on both ways, leaves the archive as it was or as the
// deletion made it, whole, under both names, with no journal left; and an undo that did not happen
// is never silent.
TEST(UndoFaults, EveryFailedCallLeavesTheArchiveAsItWasOrAsTheDeletionMadeIt) {
  const std::string original = GappedArchive();
  const std::string script = "start demo.gob\nselect 1001 a.bin\nclick 1016\nmenu 40030\n";
  for (bool inPlace : {false, true}) {
    SCOPED_TRACE(inPlace ? "in place" : "renamed back");
    auto prepare = [&](const TempDir& dir) {
      WriteFile(dir / "demo.gob", original);
      if (inPlace) fs::create_hard_link(dir / "demo.gob", dir / "link.gob");
      fs::create_directories(dir / "tmp");
    };
    TempDir clean;
    prepare(clean);
    const std::string deleteOnly = "start demo.gob\nselect 1001 a.bin\nclick 1016\n";
    ASSERT_EQ(0, RunScriptIn(clean.path(), deleteOnly, {{"TMP", clean / "tmp"}}).status);
    const std::string deleted = ReadFile(clean / "demo.gob");
    ASSERT_NE(original, deleted);
    TempDir counted;
    prepare(counted);
    const ScriptRun reference = RunScriptIn(counted.path(), script, {{"TMP", counted / "tmp"}});
    ASSERT_EQ(original, ReadFile(counted / "demo.gob")) << reference.out;
    ASSERT_EQ(std::vector<std::string>{}, TranscriptLines(reference.out, "box ")) << reference.out;
    TempDir again;
    prepare(again);
    const long calls = CountFileCalls(again.path(), script, {{"TMP", again / "tmp"}});
    ASSERT_GT(calls, 5);

    int undoFailed = 0;
    for (long k = 1; k <= calls; ++k) {
      TempDir dir;
      prepare(dir);
      ScriptRun run = RunScriptIn(dir.path(), script, {{"TMP", dir / "tmp"}}, k);
      SCOPED_TRACE("failing file call " + std::to_string(k) + "\n" + run.out + run.err);
      EXPECT_EQ(std::string::npos, run.err.find("files left open"));
      const std::string now = ReadFile(dir / "demo.gob");
      EXPECT_TRUE(now == original || now == deleted);
      EXPECT_FALSE(files::HasJournal(dir / "demo.gob"));
      if (inPlace) {
        EXPECT_EQ(now, ReadFile(dir / "link.gob"));
      }
      if (now == deleted) {
        ++undoFailed;
        EXPECT_NE(std::vector<std::string>{}, TranscriptLines(run.out, "box "))
            << "an undo that failed without a word";
      }
    }
    EXPECT_GE(undoFailed, 1);
  }
}

// Offsets and lengths are signed 32-bit: what would not fit is refused before a byte is written.
TEST(RewriteLimits, ANewArchivePastTwoGigabytesIsRefusedAndAHugeFileCannotBeRead) {
  TempDir dir;
  fs::create_directories(dir / "tmp");
  const std::string archive = std::string("GOB ") + Le32(20) + Le32(12) + Le32(2) + Rec(288, 2147483600, "huge.bin") +
                              Rec(288, 600, "alias.bin");
  WriteFile(dir / "demo.gob", archive);
  WriteFile(dir / "src/small.txt", std::string(400, 's'));
  { std::ofstream big(dir / "src/big.bin", std::ios::binary); }
  fs::resize_file(dir / "src/big.bin", std::uintmax_t{2147483648});

  ScriptRun run = RunScriptIn(dir.path(),
                              "start demo.gob\nclick 1002\nchoose " + (dir / "src/small.txt") +
                                  "\nkey enter\nclick 1002\nchoose " + (dir / "src/big.bin") +
                                  "\nkey enter\nselect 1001 alias.bin\nclick 1016\n",
                              {{"TMP", dir / "tmp"}});
  EXPECT_EQ(0, run.status) << run.err;
  const std::string transcript = run.out;
  auto count = [&](const std::string& text) {
    std::size_t n = 0;
    for (std::size_t at = 0; (at = transcript.find(text, at)) != std::string::npos; ++at) ++n;
    return n;
  };
  // The import of the small file and the deletion would both end past 2,147,483,647 bytes.
  EXPECT_EQ(2u, count("box \"Error\" error ok \"Unable to write to temp file\"")) << transcript;
  EXPECT_EQ(1u, count("box \"Error\" none ok \"Unable to read " + (dir / "src/big.bin") + "\"")) << transcript;
  EXPECT_EQ(archive, ReadFile(dir / "demo.gob"));
  EXPECT_TRUE(FilesIn(dir / "tmp").empty());
}

TEST(RewriteLimits, AnEntryCutShortNamesItsOwnOffsetAndLength) {
  TempDir dir;
  fs::create_directories(dir / "tmp");
  // Back to back in the file, so both would be copied as one range; the second runs past the end.
  const std::string archive = std::string("GOB ") + Le32(20) + Le32(12) + Le32(3) + Rec(424, 2, "a") +
                              Rec(426, 9, "b") + Rec(426, 0, "c") + "aabbb";
  WriteFile(dir / "demo.gob", archive);
  ScriptRun run = RunScriptIn(dir.path(), "start demo.gob\nselect 1001 c\nclick 1016\n", {{"TMP", dir / "tmp"}});
  EXPECT_NE(std::string::npos,
            run.out.find("box \"Error\" error ok \"Unable to read from original gob file\\npos=426, len=9\""))
      << run.out;
  EXPECT_EQ(archive, ReadFile(dir / "demo.gob"));
  EXPECT_TRUE(FilesIn(dir / "tmp").empty());
}

// A disk that fills while the temporary file is written: the kernel's own copy and the plain
// writes both report it, and the archive stays as it was.
TEST(RewriteLimits, ADiskThatFillsLeavesTheArchiveAndNoTemporaryFile) {
  TempDir dir;
  fs::create_directories(dir / "tmp");
  const std::string archive = PackArchive({{"a.bin", Pattern(20000, 1)}, {"b.bin", Pattern(20000, 2)}});
  WriteFile(dir / "demo.gob", archive);
  WriteFile(dir / "src/c.bin", Pattern(5000, 3));
  struct Case {
    const char* script;
    rlim_t limit;  // the temporary file fails in the data copy, or in the last write
  } cases[] = {
      {"start demo.gob\nclick 1002\nchoose $SRC\nkey enter\n", 30000},
      {"start demo.gob\nclick 1002\nchoose $SRC\nkey enter\n", 41000},
      {"start demo.gob\nselect 1001 a.bin\nclick 1016\n", 10000},
  };
  for (const Case& c : cases) {
    std::string script = c.script;
    if (std::size_t at = script.find("$SRC"); at != std::string::npos) script.replace(at, 4, dir / "src/c.bin");
    ChildRun child = RunInChild([&](std::string& output) {
      if (::chdir(dir.path().c_str()) != 0) return 98;
      ::setenv("TMP", (dir / "tmp").c_str(), 1);
      std::signal(SIGXFSZ, SIG_IGN);
      std::istringstream in(script);
      std::ostringstream out, err;
      rlimit r{c.limit, c.limit};
      ::setrlimit(RLIMIT_FSIZE, &r);
      int status = frontends::script::RunScript(in, out, err);
      r = {RLIM_INFINITY, RLIM_INFINITY};
      ::setrlimit(RLIMIT_FSIZE, &r);
      output = out.str() + err.str();
      return status;
    });
    const std::string& transcript = child.output;
    EXPECT_EQ(0, child.status) << transcript;
    EXPECT_NE(std::string::npos, transcript.find("box \"Error\" error ok \"Unable to write to temp file\""))
        << c.limit << "\n"
        << transcript;
    EXPECT_EQ(archive, ReadFile(dir / "demo.gob"));
    EXPECT_TRUE(FilesIn(dir / "tmp").empty());
  }
}

// The disk that holds the archive fills while the new archive is put in its place: a small file
// system of its own for the archive, the temporary folder elsewhere. On both ways the archive stays
// whole and nothing is left beside it or in TMP.
TEST(RewriteReplace, ADiskFullAtTheArchiveLeavesItWholeOnBothWays) {
  for (bool inPlace : {false, true}) {
    SCOPED_TRACE(inPlace ? "copied in place" : "renamed over the archive");
    TempDir dir;
    const std::string small = dir / "small";
    fs::create_directories(small);
    if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=256k") != 0) {
      GTEST_SKIP() << "no small file system can be mounted here";
    }
    struct Unmount {
      std::string path;
      ~Unmount() { ::umount(path.c_str()); }
    } unmount{small};
    const std::string original = PackArchive({{"a.bin", Pattern(150000, 1)}});
    WriteFile(small + "/demo.gob", original);
    if (inPlace) fs::create_hard_link(small + "/demo.gob", small + "/link.gob");
    WriteFile(dir / "src/b.bin", Pattern(120000, 2));
    fs::create_directories(dir / "tmp");
    ScriptRun run = RunScriptIn(small, "start demo.gob\nclick 1002\nchoose " + (dir / "src/b.bin") + "\nkey enter\n",
                                {{"TMP", dir / "tmp"}});
    EXPECT_EQ(0, run.status) << run.err;
    EXPECT_NE(std::string::npos,
              run.out.find("box \"Error\" error ok \"Unable to replace the GOB file. It has not been changed.\""))
        << run.out;
    EXPECT_EQ(original, ReadFile(small + "/demo.gob"));
    std::vector<std::string> left = FilesIn(small);
    EXPECT_EQ(inPlace ? 2u : 1u, left.size());
    EXPECT_TRUE(FilesIn(dir / "tmp").empty());
  }
}

// Someone swaps the temporary file for another between its writing and the copy: the copy reads
// the file it wrote, through its own descriptor, so the archive never takes the other file's bytes.
class SwapTemporary : public files::FileFaults {
 public:
  SwapTemporary(std::string folder, std::string decoy) : folder_(std::move(folder)), decoy_(std::move(decoy)) {}
  // Just before the temporary file is read for the copy, or linked into the archive's place.
  bool ShouldFail(files::FileOp op, const std::string& path) override {
    if (swapped_) return false;
    if (op == files::FileOp::Read && path.rfind(folder_, 0) == 0) {
      swapped_ = ::rename(decoy_.c_str(), path.c_str()) == 0;
    } else if (op == files::FileOp::Link) {
      for (const auto& e : fs::directory_iterator(folder_)) {
        swapped_ = ::rename(decoy_.c_str(), e.path().c_str()) == 0;
      }
    }
    return false;
  }
  bool swapped_ = false;

 private:
  std::string folder_, decoy_;
};

TEST(RewriteReplace, ATemporaryFileSwappedByNameIsNotWhatTheArchiveGets) {
  for (bool inPlace : {false, true}) {
    SCOPED_TRACE(inPlace ? "copied in place" : "renamed over the archive");
    TempDir dir, expected;
    const std::string original = PackArchive({{"a.bin", Pattern(5000, 1)}, {"b.bin", Pattern(300, 2)}});
    WriteFile(dir / "demo.gob", original);
    WriteFile(expected / "demo.gob", original);
    if (inPlace) fs::create_hard_link(dir / "demo.gob", dir / "link.gob");
    fs::create_directories(dir / "tmp");
    fs::create_directories(expected / "tmp");
    const std::string script = "start demo.gob\nselect 1001 a.bin\nclick 1016\n";
    ASSERT_EQ(0, RunScriptIn(expected.path(), script, {{"TMP", expected / "tmp"}}).status);
    const std::string decoy = PackArchive({{"evil.bin", "not yours"}});
    WriteFile(dir / "decoy", decoy);

    ChildRun child = RunInChild([&](std::string&) {
      if (::chdir(dir.path().c_str()) != 0) return 98;
      ::setenv("TMP", (dir / "tmp").c_str(), 1);
      SwapTemporary swap(dir / "tmp/", dir / "decoy");
      files::SetFileFaults(&swap);
      std::istringstream in(script);
      std::ostringstream out, err;
      int status = frontends::script::RunScript(in, out, err);
      files::SetFileFaults(nullptr);
      return status == 0 && swap.swapped_ ? 0 : 1;
    });
    EXPECT_EQ(0, child.status);
    EXPECT_EQ(ReadFile(expected / "demo.gob"), ReadFile(dir / "demo.gob"));
  }
}

// The archive keeps what a person set on it: reached through a symbolic link, the link stays and
// its target gets the new archive; its permissions stay as they were.
TEST(RewriteReplace, TheArchiveKeepsItsLinkAndItsPermissions) {
  TempDir dir;
  fs::create_directories(dir / "store");
  fs::create_directories(dir / "tmp");
  WriteFile(dir / "store/real.gob", PackArchive({{"a.bin", "aaa"}, {"b.bin", "bb"}}));
  ::chmod((dir / "store/real.gob").c_str(), 0640);
  fs::create_symlink(dir / "store/real.gob", dir / "demo.gob");
  ScriptRun run = RunScriptIn(dir.path(), "start demo.gob\nselect 1001 a.bin\nclick 1016\n", {{"TMP", dir / "tmp"}});
  EXPECT_EQ(0, run.status) << run.err;
  EXPECT_TRUE(fs::is_symlink(dir / "demo.gob"));
  EXPECT_EQ(PackArchive({{"b.bin", "bb"}}), ReadFile(dir / "store/real.gob"));
  struct stat info {};
  ASSERT_EQ(0, ::stat((dir / "store/real.gob").c_str(), &info));
  EXPECT_EQ(0640u, info.st_mode & 07777);
  EXPECT_EQ(std::vector<std::string>{dir / "store/real.gob"}, FilesIn(dir / "store"));
}

TEST(IndexListTest, CountsEveryPushButDropsAnEntryOnce) {
  IndexList list;
  EXPECT_EQ(0, list.Count());
  for (std::int32_t i : {4, 1, 4, 9, -3}) list.Push(i);
  EXPECT_EQ(5, list.Count());
  EXPECT_TRUE(list.Contains(4));
  EXPECT_FALSE(list.Contains(2));
  std::vector<bool> bits = list.Bitmap(6);
  EXPECT_EQ((std::vector<bool>{false, true, false, false, true, false}), bits);
  list.Free();
  EXPECT_EQ(0, list.Count());
  EXPECT_FALSE(list.Contains(4));
}

}  // namespace
