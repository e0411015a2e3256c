// parcelscope-cli mount, run as a process over a real FUSE mount, and used with the ordinary tools
// a person would use on a folder: ls, find, grep, cp out, cat. What the mount shows and reads,
// its command lines, its life in the background and what a killed mount leaves; the changes
// written back are in mount_change_test.cpp.
#include "tests/mount_support.h"

namespace {

TEST(Mount, ShowsWhatExtractWritesAndWhatItLeavesOut) {
  SKIP_WITHOUT_MOUNTS();
  TempDir dir;
  WriteFile(dir / "A.gob", PackArchive(WithBadNames()));
  Cli(dir.path(), {"extract", "A.gob", "-C", "extracted"}, 1);
  Mount mount(dir.path(), "A.gob", "mnt", true);
  ASSERT_TRUE(mount.mounted()) << mount.err();
  EXPECT_EQ("", Sh(dir.path(), "cp -r mnt copied && diff -r copied extracted").out);
  EXPECT_EQ(
      "parcelscope-cli: not shown: ..\\escape: the name would leave its folder\n"
      "parcelscope-cli: not shown: gap\\\\x: the name would leave its folder\n"
      "parcelscope-cli: not shown: a.txt: another entry has the same name\n",
      mount.err());
  EXPECT_EQ(
      "mnt/A.TXT\nmnt/DOCS\nmnt/DOCS/empty\nmnt/a.txt\nmnt/caf\xC3\xA9.txt\nmnt/docs\nmnt/docs/na\xC3\xAFve\n"
      "mnt/docs/readme\nmnt/sounds\nmnt/sounds/x.wav\nmnt/sounds/y.wav\n",
      Sh(dir.path(), "find mnt -mindepth 1 | LC_ALL=C sort").out);
  EXPECT_EQ("mnt/a.txt:alpha\n", Sh(dir.path(), "grep -r alpha mnt").out);
  EXPECT_EQ("300000\n", Sh(dir.path(), "stat -c %s mnt/sounds/x.wav").out);
  // du counts what the files hold, in blocks of 512 bytes rounded up, as stat gives them.
  EXPECT_EQ("592\n", Sh(dir.path(), "du -s -B512 mnt | cut -f1").out);
  // Read only: every change is refused.
  EXPECT_NE(0, Sh(dir.path(), "touch mnt/new").status);
  EXPECT_NE(0, Sh(dir.path(), "rm mnt/a.txt").status);
  EXPECT_EQ(0, mount.Unmount());
  EXPECT_EQ(PackArchive(WithBadNames()), ReadFile(dir / "A.gob"));
}

TEST(Mount, CommandLinesThatMountNothing) {
  SKIP_WITHOUT_MOUNTS();
  TempDir dir;
  WriteFile(dir / "A.gob", PackArchive(kClean));
  WriteFile(dir / "file", "");
  ::mkdir((dir / "mnt").c_str(), 0755);
  const std::string usage = "usage: parcelscope-cli mount ARCHIVE MOUNTPOINT [--read-only] [--foreground]";
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"mount", "A.gob"}, usage},
      {{"mount", "A.gob", "mnt", "more"}, usage},
      {{"mount", "-x", "A.gob", "mnt"}, "mount takes no option -x; " + usage},
      {{"mount", "A.gob", "missing"}, "A.gob: cannot mount on missing: No such file or directory"},
      {{"mount", "A.gob", "file"}, "A.gob: cannot mount on file: Not a directory"},
      // It would answer its own reads of the archive and wait for itself.
      {{"mount", "A.gob", "."}, "A.gob: cannot mount on .: the archive lies inside it"},
      {{"mount", "B.gob", "mnt"}, "B.gob: cannot open: No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    const ScriptRun run = RunCliIn(dir.path(), c.args);
    EXPECT_EQ(2, run.status);
    EXPECT_NE(std::string::npos, run.err.find(c.err)) << run.err;
    EXPECT_FALSE(IsMounted(dir / "mnt"));
  }
}

TEST(Mount, AFileRemovedWhileOpenCanStillBeRead) {
  SKIP_WITHOUT_MOUNTS();
  TempDir dir;
  WriteFile(dir / "A.gob", PackArchive(kClean));
  Mount mount(dir.path(), "A.gob", "mnt");
  ASSERT_TRUE(mount.mounted()) << mount.err();
  // The rewrite that drops it moves every other entry's bytes; the open file keeps its own.
  const Shell run = Sh(dir.path(),
                       "exec 3< mnt/a.txt; rm mnt/a.txt; echo new > mnt/new.txt; "
                       "dd if=/dev/null of=mnt/new.txt conv=notrunc,fsync status=none; "
                       "stat -L -c %s /dev/fd/3; cat <&3");
  EXPECT_EQ("6\nalpha\n", run.out);
  EXPECT_EQ("new.txt\n", Cli(dir.path(), {"list", "A.gob", "new*"}));
  EXPECT_EQ(0, mount.Unmount());
}

TEST(Mount, InTheBackgroundChangesAreWrittenASecondAfterTheClose) {
  SKIP_WITHOUT_MOUNTS();
  TempDir dir;
  WriteFile(dir / "A.gob", PackArchive(kClean));
  ::mkdir((dir / "mnt").c_str(), 0755);
  // Without --foreground the command ends once the folder is there, the mount going on alone.
  const ScriptRun started = RunCliIn(dir.path(), {"mount", "A.gob", "mnt"}, {{"TMP", dir.path()}});
  EXPECT_EQ(0, started.status) << started.err;
  const bool mounted = IsMounted(dir / "mnt");
  EXPECT_TRUE(mounted);
  if (mounted) {
    EXPECT_EQ(0, Sh(dir.path(), "echo later > mnt/later.txt").status);
    std::string listed;
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (listed.find("later.txt") == std::string::npos && Clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      listed = RunCliIn(dir.path(), {"list", "A.gob"}).out;
    }
    EXPECT_NE(std::string::npos, listed.find("later.txt\n")) << listed;
  }
  // fusermount3 -u returns before the mount's last write-back ends: the test waits for the mount
  // process itself (no child of its own by now), found by the TMP that only it was given.
  const std::vector<pid_t> processes = ProcessesWithEnvironment("TMP=" + dir.path());
  EXPECT_EQ(1u, processes.size());
  if (mounted) Sh(dir.path(), "fusermount3 -u mnt");
  auto deadline = Clock::now() + std::chrono::seconds(20);
  for (pid_t p : processes) {
    while (Alive(p) && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(Alive(p));
  }
  deadline = Clock::now() + std::chrono::seconds(10);
  while (IsMounted(dir / "mnt") && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (IsMounted(dir / "mnt")) Sh(dir.path(), "fusermount3 -u -z mnt");
  EXPECT_EQ("", Sh(dir.path(), "ls -d parcelscope-mount-* 2>/dev/null").out);
  EXPECT_EQ("later\n", Cli(dir.path(), {"extract", "-O", "A.gob", "later.txt"}));
}

// A killed mount leaves its private folder in TMP with what it had not written; the next mount
// names it and what it holds, and leaves it there. An empty one goes; what is not such a folder of
// this user's (a link, another mode) is not looked into.
TEST(Mount, WhatAKilledMountLeftIsNamedAtTheNextMount) {
  SKIP_WITHOUT_MOUNTS();
  TempDir dir;
  WriteFile(dir / "A.gob", PackArchive(kClean));
  {
    Mount mount(dir.path(), "A.gob", "mnt");
    ASSERT_TRUE(mount.mounted()) << mount.err();
    // Killed before the quiet second is over: the new file is in the private folder only.
    ASSERT_EQ(0, Sh(dir.path(), "echo unwritten > mnt/new.txt").status);
    mount.Kill();
  }
  EXPECT_EQ(PackArchive(kClean), ReadFile(dir / "A.gob"));
  const Shell left = Sh(dir.path(), "ls -d tmp/parcelscope-mount-*");
  ASSERT_EQ(0, left.status) << left.out;
  const std::string folder = dir.path() + "/" + left.out.substr(0, left.out.size() - 1);
  EXPECT_EQ("unwritten\n", ReadFile(folder + "/1-new.txt"));
  // One killed with nothing unwritten, and what only looks like a mount's folder.
  {
    Mount mount(dir.path(), "A.gob", "mnt");
    ASSERT_TRUE(mount.mounted()) << mount.err();
    mount.Kill();
  }
  ASSERT_EQ(0, Sh(dir.path(),
                  "mkdir -m 0755 tmp/parcelscope-mount-open && echo x > tmp/parcelscope-mount-open/1-x && "
                  "mkdir -m 0700 elsewhere && echo y > elsewhere/1-y && "
                  "ln -s ../elsewhere tmp/parcelscope-mount-link")
                   .status);
  {
    Mount mount(dir.path(), "A.gob", "mnt", true);
    ASSERT_TRUE(mount.mounted()) << mount.err();
    EXPECT_EQ("parcelscope-cli: " + dir.path() +
                  "/A.gob: changes a mount had not written when it was ended are "
                  "kept: in " +
                  folder + ": 1-new.txt\n",
              mount.err());
    EXPECT_EQ(0, mount.Unmount());
  }
  EXPECT_EQ("unwritten\n", ReadFile(folder + "/1-new.txt"));
  // Each name on a line of its own, in any order: the kept folder's is random.
  const std::string listed = Sh(dir.path(), "ls -d tmp/parcelscope-mount-*").out;
  EXPECT_EQ(3, std::count(listed.begin(), listed.end(), '\n')) << listed;
  for (const std::string& name : {folder.substr(dir.path().size() + 1), std::string("tmp/parcelscope-mount-link"),
                                  std::string("tmp/parcelscope-mount-open")}) {
    EXPECT_NE(std::string::npos, listed.find(name + "\n")) << listed;
  }
  EXPECT_EQ("y\n", ReadFile(dir / "elsewhere/1-y"));
}

// Once one file of a folder is read, the others' bytes are handed to the kernel's cache ahead of
// their reads; a file changed meanwhile must still read as changed, never as the archive held it.
TEST(Mount, FilesReadAheadStillReadAsChanged) {
  SKIP_WITHOUT_MOUNTS();
  TempDir dir;
  std::vector<TestEntry> entries;
  for (int i = 0; i < 200; ++i)
    entries.push_back({"d\\f" + std::to_string(1000 + i), "old " + std::to_string(i) + "\n"});
  WriteFile(dir / "A.gob", PackArchive(entries));
  Mount mount(dir.path(), "A.gob", "mnt");
  ASSERT_TRUE(mount.mounted()) << mount.err();
  const Shell run = Sh(dir.path(),
                       "cat mnt/d/f1000 >/dev/null; echo new >> mnt/d/f1199; printf x > mnt/d/f1198; "
                       "sed -i s/old/sed/ mnt/d/f1197; cat mnt/d/f1197 mnt/d/f1198 mnt/d/f1199 mnt/d/f1001");
  EXPECT_EQ("sed 197\nxold 199\nnew\nold 1\n", run.out);
  EXPECT_EQ(0, mount.Unmount()) << mount.err();
  EXPECT_EQ("old 199\nnew\n", Cli(dir.path(), {"extract", "-O", "A.gob", "d/f1199"}));
}

TEST(Mount, AHundredThousandEntriesListAsAFolderDoes) {
  SKIP_WITHOUT_MOUNTS();
  TempDir dir;
  std::vector<TestEntry> entries;
  for (int i = 0; i < 100000; ++i)
    entries.push_back({"d" + std::to_string(i % 300) + "\\f" + std::to_string(i), "x"});
  WriteFile(dir / "A.gob", PackArchive(entries));
  Mount mount(dir.path(), "A.gob", "mnt", true);
  ASSERT_TRUE(mount.mounted()) << mount.err();
  for (const char* command : {"ls -R mnt | wc -l", "ls -R mnt | wc -l", "find mnt | wc -l", "find mnt | wc -l"}) {
    const auto start = Clock::now();
    const Shell run = Sh(dir.path(), command);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    std::printf("%s: %s in %lld ms\n", command, run.out.substr(0, run.out.size() - 1).c_str(),
                static_cast<long long>(ms));
    // ls -R: a line per entry and per folder, a heading and a blank line per folder, and the top's.
    EXPECT_EQ(std::string(command).rfind("ls", 0) == 0 ? "100901\n" : "100301\n", run.out);
  }
  EXPECT_EQ(0, mount.Unmount());
}

}  // namespace
