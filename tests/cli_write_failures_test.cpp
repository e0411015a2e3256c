// Writes that cannot go as planned: an added file changed since it was measured, a killed writer's
// journal met by the next command, a disk too full for the new archive and a limit on the size of
// files; the archive stays as it was, and the tool says what happened.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "archive/archive_file.h"
#include "archive/format.h"
#include "archive/rewrite.h"
#include "decisions/import_batch.h"
#include "files/journal.h"
#include "tests/support/cli_cases.h"
#include "tests/support/cli_fixture.h"
#include "tests/support/fixtures.h"

namespace fs = std::filesystem;
using namespace testing_support;
using namespace cli_tests;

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
        std::ofstream(dir / "source", std::ios::binary | std::ios::in | std::ios::out | std::ios::trunc) << *c.onDisk;
      }

      ::setenv("TMP", (dir / "tmp").c_str(), 1);
      archive::RewriteResult result;
      {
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
    EXPECT_EQ("", RunCli(dir.path(), {"list", "A.gob"}).err);
  }
}

// Environment variables set for this process (and the tools it starts) while the object lives.
class ScopedEnvironment {
 public:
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
  SmallDisk(const std::string& at, const std::string& size) : at_(at) {
    fs::create_directories(at);
    mounted_ = ::mount("tmpfs", at.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
  }
  ~SmallDisk() {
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
    const std::string before = PackArchive({{"a.bin", Pattern(100000, 1)}});
    WriteFile(archive, before);
    if (inPlace) fs::create_hard_link(archive, dir / "disk/L.gob");
    WriteFile(dir / "n.bin", Pattern(200000, 2));
    fs::create_directories(dir / "tmp");
    fs::create_directories(dir / "state");
    CliRun run;
    {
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
