// Changes made through parcelscope-cli mount with the ordinary tools a person would use on a
// folder (cp, sed -i, rm, mv, mkdir), and what the archive holds once they are written back: the
// index, the patch of names alone, the limits refused at the call, another program's change, and a
// kill in the middle of a write-back.
#include "tests/mount_support.h"

namespace {

TEST(Mount, ChangesMadeWithOrdinaryToolsAreWrittenBack) {
  SKIP_WITHOUT_MOUNTS();
  TempDir dir;
  WriteFile(dir / "A.gob", PackArchive(WithBadNames()));
  WriteFile(dir / "in/new.txt", "brand new\n");
  WriteFile(dir / "in/tree/one", "1");
  // Not in the tree cp -r copies: the order a folder lists its files in is the file system's, and
  // the new entries come in the order they are made.
  WriteFile(dir / "in/two", "22");
  {
    Mount mount(dir.path(), "A.gob", "mnt");
    ASSERT_TRUE(mount.mounted()) << mount.err();
    const Shell edits =
        Sh(dir.path(),
           "set -e; cp in/new.txt mnt/new.txt; sed -i s/alpha/ALPHA/ mnt/a.txt; rm mnt/sounds/y.wav; "
           "mv mnt/docs/readme mnt/docs/README; mkdir mnt/made; cp -r in/tree mnt/made/; "
           "cp in/two mnt/made/tree/two; mv mnt/made/tree/two mnt/sounds/two; echo more >> mnt/caf\xC3\xA9.txt; "
           "mkdir mnt/empty; : > mnt/sounds/x.wav.new; mv mnt/sounds/x.wav.new mnt/sounds/x.wav");
    EXPECT_EQ(0, edits.status) << edits.out;
    EXPECT_EQ("mnt/a.txt:ALPHA\n", Sh(dir.path(), "grep -r ALPHA mnt").out);
    // The new contents wait in files only the user can read, in a folder only the user can enter.
    EXPECT_EQ("700\n", Sh(dir.path(), "stat -c %a tmp/parcelscope-mount-*").out);
    const std::string modes = Sh(dir.path(), "find tmp/parcelscope-mount-* -type f -printf \"%m\\n\" | sort -u").out;
    EXPECT_TRUE(modes == "600\n" || modes.empty()) << modes;
    EXPECT_EQ(0, mount.Unmount()) << mount.err();
    EXPECT_EQ("", Sh(dir.path(), "ls tmp").out);
  }
  // The folder left empty cannot be an entry; everything else is, each in the place of the entry
  // it replaced, the new ones after every entry kept, and the entries the mount did not show are
  // kept as they were.
  const std::vector<TestEntry> expected = {
      {"a.txt", "ALPHA\n"},
      {"sounds\\x.wav", ""},
      {"caf\xE9.txt", "1252\nmore\n"},
      {"docs\\README", "read me\n"},
      {"docs\\na\xC3\xAFve", "utf8\n"},
      {"DOCS\\empty", ""},
      {"..\\escape", "out"},
      {"gap\\\\x", "gap"},
      {"A.TXT", "twin"},
      {"a.txt", "second"},
      {"new.txt", "brand new\n"},
      {"made\\tree\\one", "1"},
      {"sounds\\two", "22"},
  };
  const std::vector<TestEntry> after = Entries(dir / "A.gob");
  EXPECT_EQ(Names(expected), Names(after));
  for (std::size_t i = 0; i < expected.size() && i < after.size(); ++i) EXPECT_EQ(expected[i].data, after[i].data);
  // Sound but for the names it always had, which check names as in an archive packed of the same.
  WriteFile(dir / "expected.gob", PackArchive(expected));
  EXPECT_EQ(Cli(dir.path(), {"check", "expected.gob"}, 1), Cli(dir.path(), {"check", "A.gob"}, 1));
}

TEST(Mount, EachKindOfChangeGivesTheIndexItShould) {
  SKIP_WITHOUT_MOUNTS();
  struct Case {
    const char* what;
    std::string command;
    std::string names;  // the index afterwards, a stored name a line
  };
  const std::string all = Names(kClean);
  const std::vector<Case> cases = {
      {"nothing", "ls -R mnt > /dev/null", all},
      {"a folder made and removed again", "mkdir mnt/x && rmdir mnt/x", all},
      {"only the case of a name", "mv mnt/docs/readme mnt/docs/README",
       "a.txt\nsounds\\x.wav\nsounds\\y.wav\ncaf\xE9.txt\ndocs\\README\ndocs\\na\xC3\xAFve\nDOCS\\empty\n"},
      {"an entry renamed over another", "mv mnt/sounds/y.wav mnt/sounds/x.wav",
       "a.txt\nsounds\\x.wav\ncaf\xE9.txt\ndocs\\readme\ndocs\\na\xC3\xAFve\nDOCS\\empty\n"},
      {"two names swapped through a third",
       "cd mnt && mv a.txt t && mv caf\xC3\xA9.txt a.txt && mv t caf\xC3\xA9.txt",
       "caf\xE9.txt\nsounds\\x.wav\nsounds\\y.wav\na.txt\ndocs\\readme\ndocs\\na\xC3\xAFve\nDOCS\\empty\n"},
      {"a whole folder removed", "rm -r mnt/sounds",
       "a.txt\ncaf\xE9.txt\ndocs\\readme\ndocs\\na\xC3\xAFve\nDOCS\\empty\n"},
      {"a file made and removed again", "echo x > mnt/gone && rm mnt/gone", all},
      {"a file truncated to nothing", "truncate -s 0 mnt/a.txt", all},
      {"a folder moved into itself is refused", "mv mnt/docs mnt/docs/inner; true", all},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    WriteFile(dir / "A.gob", PackArchive(kClean));
    {
      Mount mount(dir.path(), "A.gob", "mnt");
      ASSERT_TRUE(mount.mounted()) << mount.err();
      const Shell run = Sh(dir.path(), c.command);
      EXPECT_EQ(0, run.status) << run.out;
      EXPECT_EQ(0, mount.Unmount()) << mount.err();
    }
    EXPECT_EQ(c.names, Names(Entries(dir / "A.gob")));
    EXPECT_EQ("", Cli(dir.path(), {"check", "A.gob"}));
  }
}

TEST(Mount, RenamesAlonePatchTheNamesInPlaceAtOnce) {
  SKIP_WITHOUT_MOUNTS();
  TempDir dir;
  WriteFile(dir / "A.gob", PackArchive(kClean));
  struct stat before {};
  ::stat((dir / "A.gob").c_str(), &before);
  Mount mount(dir.path(), "A.gob", "mnt");
  ASSERT_TRUE(mount.mounted()) << mount.err();
  // A program that asks for its file to be on the disk has the archive written when it asks.
  EXPECT_EQ(0, Sh(dir.path(),
                  "mv mnt/sounds mnt/noises && mv mnt/a.txt mnt/noises/a.txt && "
                  "dd if=/dev/null of=mnt/noises/a.txt conv=notrunc,fsync status=none")
                   .status);
  EXPECT_EQ("noises\\a.txt\nnoises\\x.wav\nnoises\\y.wav\n", Cli(dir.path(), {"list", "A.gob", "noises"}));
  struct stat after {};
  ::stat((dir / "A.gob").c_str(), &after);
  // The same file, its size unchanged: the names were written over in place.
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_EQ(before.st_size, after.st_size);
  EXPECT_EQ(0, mount.Unmount());
  EXPECT_EQ("", Cli(dir.path(), {"check", "A.gob"}));
}

TEST(Mount, WhatTheArchiveCannotHoldIsRefusedAtTheCall) {
  SKIP_WITHOUT_MOUNTS();
  TempDir dir;
  WriteFile(dir / "A.gob", PackArchive(kClean));
  Mount mount(dir.path(), "A.gob", "mnt");
  ASSERT_TRUE(mount.mounted()) << mount.err();
  const std::string long124(124, 'n');
  const std::string long125(125, 'n');
  struct Case {
    const char* what;
    std::string command;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"a name past 127 bytes", "touch mnt/docs/" + long124, "File name too long"},
      {"a folder renamed so a name below passes 127 bytes", "mv mnt/sounds mnt/" + long125, "File name too long"},
      {"a backslash, which would make two names of one", "touch \"mnt/a\\\\b\"", "Invalid argument"},
      {"a symbolic link", "ln -s a.txt mnt/link", "Invalid argument"},
      {"a hard link", "ln mnt/a.txt mnt/second", "Invalid argument"},
      {"a pipe", "mkfifo mnt/pipe", "Invalid argument"},
      {"a file larger than an archive can hold", "truncate -s 3G mnt/a.txt", "File too large"},
      {"a name the folder has but for case", "touch mnt/A.txt", "File exists"},
      {"a folder with files in it", "rmdir mnt/docs", "Directory not empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Shell run = Sh(dir.path(), c.command);
    EXPECT_NE(0, run.status);
    EXPECT_NE(std::string::npos, run.out.find(c.error)) << run.out;
  }
  EXPECT_EQ(0, mount.Unmount());
  EXPECT_EQ(PackArchive(kClean), ReadFile(dir / "A.gob"));
}

TEST(Mount, AnotherProgramsChangeTurnsTheMountReadOnly) {
  SKIP_WITHOUT_MOUNTS();
  TempDir dir;
  WriteFile(dir / "A.gob", PackArchive(kClean));
  Mount mount(dir.path(), "A.gob", "mnt");
  ASSERT_TRUE(mount.mounted()) << mount.err();
  EXPECT_EQ(0, Sh(dir.path(), "echo mine > mnt/mine.txt").status);
  Cli(dir.path(), {"rename", "A.gob", "a.txt", "b.txt"});
  // The mount notices within a second or two, and from then on refuses every change.
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (Sh(dir.path(), "touch mnt/probe && rm mnt/probe").status == 0 && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_NE(std::string::npos, Sh(dir.path(), "touch mnt/later").out.find("Read-only file system"));
  EXPECT_NE(std::string::npos, mount.err().find("The GOB file has been changed by another program. The mount is "
                                                "read-only now"))
      << mount.err();
  // What was not written is kept, and said where.
  EXPECT_EQ(1, mount.Unmount());
  EXPECT_NE(std::string::npos, mount.err().find("not written: mine.txt is kept in ")) << mount.err();
  EXPECT_EQ("b.txt\nsounds\\x.wav\n", Cli(dir.path(), {"list", "A.gob"}).substr(0, 19));
  EXPECT_EQ("", Cli(dir.path(), {"check", "A.gob"}));
}

TEST(Mount, AKillDuringTheWriteBackLeavesTheOldArchiveOrTheNew) {
  SKIP_WITHOUT_MOUNTS();
  TempDir dir;
  std::vector<TestEntry> entries;
  for (int i = 0; i < 40; ++i) entries.push_back({"big\\" + std::to_string(i), Pattern(1 << 20, i)});
  const std::string old = PackArchive(entries);
  std::vector<TestEntry> grown = entries;
  grown.push_back({"added", Pattern(4 << 20, 99)});
  WriteFile(dir / "added", grown.back().data);
  int oldSeen = 0;
  int newSeen = 0;
  for (int delay = 0; delay <= 60; delay += 3) {
    SCOPED_TRACE("killed " + std::to_string(delay) + " ms into the write-back");
    WriteFile(dir / "A.gob", old);
    {
      Mount mount(dir.path(), "A.gob", "mnt");
      ASSERT_TRUE(mount.mounted()) << mount.err();
      ASSERT_EQ(0, Sh(dir.path(), "cp added mnt/added").status);
      // An fsync has the archive written at once; the kill comes while that goes on.
      const pid_t writer = ::fork();
      if (writer == 0) {
        ::execl("/bin/sh", "sh", "-c",
                ("exec dd if=/dev/null of='" + dir.path() + "/mnt/added' conv=notrunc,fsync status=none 2>/dev/null")
                    .c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(delay));
      mount.Kill();
      const auto deadline = Clock::now() + std::chrono::seconds(20);
      int status = 0;
      while (::waitpid(writer, &status, WNOHANG) == 0 && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
    // The next command puts back whatever a write in place left half done.
    EXPECT_EQ("", RunCliIn(dir.path(), {"check", "A.gob"}).out);
    const std::vector<TestEntry> now = Entries(dir / "A.gob");
    const bool isOld = Names(now) == Names(entries);
    EXPECT_TRUE(isOld || Names(now) == Names(grown)) << Names(now);
    for (std::size_t i = 0; i < now.size() && i < grown.size(); ++i) EXPECT_EQ(grown[i].data, now[i].data);
    (isOld ? oldSeen : newSeen)++;
  }
  std::printf("killed write-backs: %d left the old archive, %d the new\n", oldSeen, newSeen);
}

}  // namespace
