// The archive engine on its own, with no window and no child process: loading an index, reading an
// entry's bytes, carrying out a rewrite plan, patching a name in place, and checking an archive.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "archive/archive_file.h"
#include "archive/check.h"
#include "archive/memory_source.h"
#include "archive/names.h"
#include "archive/rewrite.h"
#include "tests/support/fixtures.h"

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

// The 16 bytes an archive starts with: the magic and three 32-bit numbers, the last of them the
// entry count. Each index record takes 136 bytes more, so data after an index of n records start
// at 16 + 136 * n: 152 for one, 288 for two, 424 for three, 560 for four. The offsets written out
// in the tests below come from this sum and must change with the number of records.
std::string Header(std::int32_t count) { return std::string("GOB ") + Le32(20) + Le32(12) + Le32(count); }

// What one load gives, kept together because later calls need the parts to match: the catalogue's
// offsets hold only for the file that the state describes.
struct Loaded {
  archive::LoadResult result;
  archive::Catalogue catalogue;
  files::FileState state;
};

// Loads without reporting entries as they arrive: the callback does nothing and the refreshed flag
// is dropped. A failed load is returned like any other, so the caller has to look at result first.
Loaded Load(const std::string& path) {
  Loaded l;
  bool refreshed = false;
  l.result = archive::LoadCatalogue(
      path, l.catalogue, l.state, [](const archive::CatalogueEntry&) {}, refreshed);
  return l;
}

Loaded WriteAndLoad(const std::string& path, const std::string& bytes) {
  WriteFile(path, bytes);
  return Load(path);
}

// The length decides between two of the cases: 8 bytes stop before the third number and are a
// short header, while 13 bytes reach one byte into the count and still load, with no entries.
TEST(EngineLoad, EachWayAFileFailsToBeAnArchive) {
  struct Case {
    const char* what;
    std::string bytes;
    archive::LoadResult result;
    // Entries in the catalogue after the load, also after a failed one: with a count of 2 and one
    // record present, the index is bad but the first entry stays.
    std::size_t entries;
  } cases[] = {
      {"packed", PackArchive({{"a", "1"}, {"d\\b", "22"}}), archive::LoadResult::Loaded, 2},
      {"magic in another case", "gob " + Header(0).substr(4), archive::LoadResult::Loaded, 0},
      {"no magic", "ZIP " + Header(0).substr(4), archive::LoadResult::InvalidMagic, 0},
      {"header cut short", "GOB " + Le32(20), archive::LoadResult::ShortHeader, 0},
      {"ends within the count", "GOB " + Le32(20) + Le32(12) + "\1", archive::LoadResult::Loaded, 0},
      {"a record missing", Header(2) + Record(300, 0, "a"), archive::LoadResult::BadIndex, 1},
      {"negative count", Header(-1), archive::LoadResult::BadIndex, 0},
  };
  for (const Case& c : cases) {
    TempDir dir;
    Loaded l = WriteAndLoad(dir / "a.gob", c.bytes);
    EXPECT_EQ(c.result, l.result) << c.what;
    EXPECT_EQ(c.entries, l.catalogue.entries.size()) << c.what;
    // The state is known even where the contents were refused, since the file could be opened;
    // only the missing file below leaves it unknown.
    EXPECT_TRUE(l.state.known) << c.what;
  }
  // A missing file cannot be a row of the table, because WriteAndLoad creates the file before it
  // loads it.
  TempDir dir;
  Loaded missing = Load(dir / "missing.gob");
  EXPECT_EQ(archive::LoadResult::CannotOpen, missing.result);
  EXPECT_FALSE(missing.state.known);
}

TEST(EngineRead, AnEntryComesOutExactlyAndOnlyFromTheFileThatWasLoaded) {
  TempDir dir;
  const std::string path = dir / "a.gob";
  WriteFile(path, PackArchive({{"a.bin", Pattern(5000, 1)}, {"b.bin", "xyz"}}));
  Loaded l = Load(path);
  ASSERT_EQ(archive::LoadResult::Loaded, l.result);
  {
    // The inner scope closes the output before it is read back below.
    files::File out(dir / "out", files::File::Mode::Write);
    EXPECT_EQ(archive::ExtractResult::Done, archive::ExtractEntryData(path, l.state, l.catalogue.entries[0], out));
  }
  EXPECT_EQ(Pattern(5000, 1), ReadFile(dir / "out"));

  // A copy of the second entry with a length that no longer fits: the whole archive is little more
  // than 5000 bytes, so a read of 100000 must meet its end.
  archive::CatalogueEntry past = l.catalogue.entries[1];
  past.dataLength = 100000;
  files::File out(dir / "out2", files::File::Mode::Write);
  EXPECT_EQ(archive::ExtractResult::EndOfFile, archive::ExtractEntryData(path, l.state, past, out));

  // Another program writes the archive: the old offsets would read the wrong bytes.
  WriteFile(path, PackArchive({{"b.bin", "xyz"}, {"a.bin", Pattern(5000, 1)}}));
  // The same two entries in the other order give a file of the same length, so the size alone
  // cannot tell the two apart.
  EXPECT_FALSE(archive::ArchiveUnchangedSince(path, l.state));
  EXPECT_EQ(archive::ExtractResult::Changed, archive::ExtractEntryData(path, l.state, l.catalogue.entries[0], out));
  fs::remove(path);
  // With the file gone the answer is that it cannot be opened, not that it changed.
  EXPECT_EQ(archive::ExtractResult::CannotOpenArchive,
            archive::ExtractEntryData(path, l.state, l.catalogue.entries[0], out));
}

// The folder for temporary files, for the length of one test.
class TemporaryFolder {
 public:
  // dir_ is a member, so its folder is made before this body runs and lies where TMP pointed until
  // then. The old value is copied into a string because setenv may invalidate the pointer getenv
  // returned.
  TemporaryFolder() {
    const char* old = std::getenv("TMP");
    if (old != nullptr) saved_ = old, had_ = true;
    ::setenv("TMP", dir_.path().c_str(), 1);
  }
  // The body runs before dir_ is destroyed, so TMP stops naming the folder before the folder goes.
  ~TemporaryFolder() {
    if (had_) {
      ::setenv("TMP", saved_.c_str(), 1);
    } else {
      ::unsetenv("TMP");
    }
  }
  // True when nothing is left in the folder, which is how the rewrite tests see that no temporary
  // file stayed behind.
  bool Empty() const { return fs::is_empty(dir_.path()); }

 private:
  TempDir dir_;
  std::string saved_;
  // Tells a TMP that was set to nothing from one that was not set: the first is put back, the
  // second is unset again.
  bool had_ = false;
};

TEST(EngineRewrite, APlanGivesExactlyItsEntriesPacked) {
  // The index ends at 424: AAA takes 424 to 426, three filler bytes follow, BBBB takes 430 to 433,
  // and six more fillers bring the file to 440 bytes. The empty entry's offset is thus exactly the
  // end of the file. It also stands second in the index though its offset is the highest, so the
  // expected result shows that index order is kept.
  const std::string gapped = Header(3) + Record(424, 3, "a") + Record(440, 0, "z\\empty") + Record(430, 4, "b\\c") +
                             "AAA---BBBB" + std::string(6, '-');
  struct Case {
    const char* what;
    std::string archive;
    // One flag for each entry by its index; an empty list drops none. {false, false, true} drops
    // b\c, the third.
    std::vector<bool> dropped;
    std::vector<TestEntry> added;
    std::vector<TestEntry> expected;
  } cases[] = {
      {"nothing kept, nothing added", PackArchive({{"a", "1"}}), {true}, {}, {}},
      {"every entry kept, gaps closed", gapped, {}, {}, {{"a", "AAA"}, {"z\\empty", ""}, {"b\\c", "BBBB"}}},
      {"one dropped, two added after the kept",
       gapped,
       {false, false, true},
       {{"new\\x", Pattern(70000, 5)}, {"y", ""}},
       {{"a", "AAA"}, {"z\\empty", ""}, {"new\\x", Pattern(70000, 5)}, {"y", ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;  // made before TMP points elsewhere, since test folders follow TMP too
    TemporaryFolder tmp;
    const std::string path = dir / "a.gob";
    Loaded l = WriteAndLoad(path, c.archive);
    ASSERT_EQ(archive::LoadResult::Loaded, l.result);
    archive::RewritePlan plan;
    plan.kept = archive::KeptEntries(l.catalogue, c.dropped);
    for (const TestEntry& e : c.added) {
      // The plan is given a pointer and a length, and the strings behind them belong to the case
      // table, which outlives the rewrite.
      plan.added.push_back({e.name, e.data.data(), static_cast<std::int32_t>(e.data.size())});
    }
    {
      // The scope ends the rewrite and the lock before the folder for temporary files is checked.
      // The lock is declared second, so it is released first.
      archive::ArchiveRewrite rewrite(path);
      ASSERT_TRUE(rewrite.TemporaryCreated());
      files::FileLock lock;
      // The write begins with the state from the load and leaves the lock held; the same lock is
      // then handed to Write.
      ASSERT_EQ(archive::WriteAccess::Ready, archive::BeginArchiveWrite(path, l.state, lock));
      EXPECT_EQ(archive::RewriteResult::Kind::Replaced, rewrite.Write(l.catalogue, l.state, plan, &lock).kind);
    }
    // Compared byte for byte with a freshly packed archive, so a leftover gap, a stale offset or
    // another entry order would show.
    EXPECT_EQ(PackArchive(c.expected), ReadFile(path));
    EXPECT_TRUE(tmp.Empty());
  }
}

// The first archive loads although its second entry is unreadable: 290 + 50 is 340, but the file
// has 292 bytes. Loading does not look at data ranges, so the rewrite is what finds it.
TEST(EngineRewrite, WhatStopsARewriteLeavesTheArchiveAndNoTemporaryFile) {
  struct Case {
    const char* what;
    std::string archive;
    bool changeAfterLoad;
    std::int32_t addedLength;
    archive::RewriteResult::Kind kind;
    // The index of the entry that could not be read, or -1 when the cause is not a single entry.
    std::int32_t entry;
  } cases[] = {
      {"data past the end", Header(2) + Record(288, 2, "a") + Record(290, 50, "b") + "aabb", false, 0,
       archive::RewriteResult::Kind::Unreadable, 1},
      {"changed since the load", PackArchive({{"a", "1"}}), true, 0, archive::RewriteResult::Kind::Changed, -1},
      {"past two gigabytes", PackArchive({{"a", "1"}}), false, 2147483600, archive::RewriteResult::Kind::TooLarge,
       -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;  // made before TMP points elsewhere, since test folders follow TMP too
    TemporaryFolder tmp;
    const std::string path = dir / "a.gob";
    Loaded l = WriteAndLoad(path, c.archive);
    ASSERT_EQ(archive::LoadResult::Loaded, l.result);
    // The bytes that must be on disk at the end: the loaded archive, or what replaced it after the
    // load.
    std::string now = c.archive;
    if (c.changeAfterLoad) {
      now = PackArchive({{"other", "22"}});
      WriteFile(path, now);
    }
    archive::RewritePlan plan;
    plan.kept = archive::KeptEntries(l.catalogue, {});
    // One real byte stands behind a claimed length of 2147483600. Only 47 bytes remain below 2^31,
    // while an index of two records already ends at 288, so the rewrite has to refuse by the
    // lengths alone, before it reads the data.
    static const char byte = 'x';
    if (c.addedLength > 0) plan.added.push_back({"big", &byte, c.addedLength});
    {
      archive::ArchiveRewrite rewrite(path);
      // No lock is passed and BeginArchiveWrite is not called, so Write itself has to notice the
      // change since the load.
      archive::RewriteResult r = rewrite.Write(l.catalogue, l.state, plan, nullptr);
      EXPECT_EQ(c.kind, r.kind);
      EXPECT_EQ(c.entry, r.entry);
    }
    EXPECT_EQ(now, ReadFile(path));
    EXPECT_TRUE(tmp.Empty());
  }
}

TEST(EngineRewrite, AHeldLockKeepsASecondWriterOut) {
  TempDir dir;
  const std::string path = dir / "a.gob";
  WriteFile(path, PackArchive({{"a", "1"}}));
  Loaded l = Load(path);
  files::FileLock first, second;
  ASSERT_EQ(archive::WriteAccess::Ready, archive::BeginArchiveWrite(path, l.state, first));
  // Two lock objects in one process exclude each other too. The second gives up after its 50
  // milliseconds, and the same call succeeds once the first is released.
  EXPECT_EQ(files::FileLock::Result::Busy, second.Acquire(path, std::chrono::milliseconds(50)));
  first.Release();
  EXPECT_EQ(files::FileLock::Result::Locked, second.Acquire(path, std::chrono::milliseconds(50)));
}

TEST(EnginePatch, TheNameFieldIsWrittenInPlaceOrNotAtAll) {
  TempDir dir;
  const std::string path = dir / "a.gob";
  const std::string original = PackArchive({{"a.txt", "1"}, {"d\\b.txt", "22"}});
  char field[archive::kNameSize];
  ASSERT_TRUE(archive::MakeStoredName("e\\renamed.txt", field));

  WriteFile(path, original);
  EXPECT_EQ(archive::PatchResult::Patched, archive::PatchStoredName(path, 1, field));
  std::string expected = original;
  // As many bytes go in as come out, so the length and every later offset stay as they were,
  // though the new name is longer than the old one.
  expected.replace(static_cast<std::size_t>(archive::NameFieldOffset(1)), archive::kNameSize, field,
                   archive::kNameSize);
  EXPECT_EQ(expected, ReadFile(path));

  struct Case {
    const char* what;
    std::string bytes;
    std::int32_t index;
    archive::PatchResult result;
  } cases[] = {
      {"no such entry", original, -1, archive::PatchResult::NotFound},
      {"the field lies past the end", original.substr(0, 100), 1, archive::PatchResult::Corrupt},
  };
  for (const Case& c : cases) {
    // The file is written anew for each case, so neither starts from the patched archive. In the
    // second, 100 bytes end inside the first record, and the record of entry 1 would begin only at
    // 152.
    WriteFile(path, c.bytes);
    EXPECT_EQ(c.result, archive::PatchStoredName(path, c.index, field)) << c.what;
    EXPECT_EQ(c.bytes, ReadFile(path)) << c.what;
  }
  EXPECT_EQ(archive::PatchResult::CannotOpen, archive::PatchStoredName(dir / "missing.gob", 0, field));
}

TEST(EngineCheck, EachProblemIsOneLineAndASoundArchiveHasNone) {
  // Fills the 128-byte name field to its last byte and so leaves no room for a terminating zero.
  const std::string name128(128, 'n');
  // 63 letters put the following backslash in the last byte of the first run of 64, so the two
  // dots or the second backslash after it fall into the next run.
  const std::string a63(63, 'a');
  // The letter that differs in case comes after 90 equal ones, in the second run.
  const std::string b90(90, 'b');
  const std::string d70(70, 'd');
  const std::string c100(100, 'c');
  // 100 + 1 + 27 characters fill the field exactly: a name with no terminating zero whose
  // directory, c100, is also the name of a file.
  const std::string c128 = c100 + "\\" + std::string(27, 'e');
  struct Case {
    const char* what;
    std::string bytes;
    // The lines in the order they are expected, which for overlaps follows the data and not the
    // index. With entries 0, 1 and 2 at 560, 562 and 560, the pair 0 and 2 comes before 0 and 1.
    // Data that only touch do not overlap: 426 + 4 is 430, where the next entry may start. Of
    // three equal names, the second and third are each reported against the first.
    std::vector<std::string> problems;
  } cases[] = {
      {"sound", PackArchive({{"a", "1"}, {"d\\b", "22"}, {"e", ""}}), {}},
      {"not an archive", "PK\3\4 whatever", {"the file does not begin with \"GOB \": it is not a GOB archive"}},
      {"header cut short", "GOB \24", {"the header is cut short"}},
      {"a count the file cannot hold",
       Header(1000) + Record(0, 0, "a"),
       {"the index of 1000 entries needs 136016 bytes, but the file holds 152",
        "the index ends after 1 of its 1000 records"}},
      {"data past the end",
       Header(1) + Record(152, 9, "a") + "abc",
       {"entry 0 (a): its data (offset 152, length 9) run past the end of the file (155 bytes)"}},
      {"data inside the index",
       Header(1) + Record(4, 4, "a") + "abcd",
       {"entry 0 (a): its data (offset 4) lie inside the header or the index"}},
      {"overlapping data",
       Header(3) + Record(424, 4, "a") + Record(426, 4, "b") + Record(430, 2, "c") + "aabbbbcc",
       {"entries 0 and 1: their data overlap"}},
      {"overlapping data out of index order",
       Header(3) + Record(430, 2, "c") + Record(424, 4, "a") + Record(426, 4, "b") + "aabbbbcc",
       {"entries 1 and 2: their data overlap"}},
      {"data that leave index order after an overlap in it",
       Header(4) + Record(560, 4, "a") + Record(562, 4, "b") + Record(560, 1, "c") + Record(570, 1, "d") +
           "aaaabbbbccd",
       {"entries 0 and 2: their data overlap", "entries 0 and 1: their data overlap"}},
      {"names equal but for case",
       PackArchive({{"D\\A.txt", "1"}, {"d\\a.TXT", "2"}, {"d\\a.TXT", "3"}}),
       {"entry 0 (D\\A.txt) and entry 1 (d\\a.TXT): names equal but for case",
        "entry 0 (D\\A.txt) and entry 2 (d\\a.TXT): names equal but for case"}},
      {"no terminator, no name, no file name",
       PackArchive({{name128, ""}, {"", ""}, {"dir\\", ""}}),
       {"entry 0 (" + name128 + "): the name has no terminating zero", "entry 1: the name is empty",
        "entry 2 (dir\\): the name has no file name after its directory"}},
      {"negative length",
       Header(1) + Record(152, -5, "a"),
       {"entry 0 (a): a negative offset or length (offset 152, length -5)"}},
      // A name field is looked at in runs of 64 bytes: what lies across the runs, and the bytes
      // after a name's zero, which are no part of it.
      {"names past 64 bytes, and bytes after the zero",
       Header(12) + Record(0, 0, a63 + "\\..\\x") + Record(0, 0, a63 + "\\\\x") + Record(0, 0, a63 + "\\.b") +
           Record(0, 0, std::string(70, 'a') + "/b") + Record(0, 0, "same", 'q') + Record(0, 0, "same", 'r') +
           Record(0, 0, b90 + "Xy") + Record(0, 0, b90 + "xy") + Record(0, 0, d70) + Record(0, 0, d70 + "\\x") +
           Record(0, 0, c128) + Record(0, 0, c100),
       {"entry 0 (" + a63 + "\\..\\x): the name would leave its folder when extracted",
        "entry 1 (" + a63 + "\\\\x): the name would leave its folder when extracted",
        "entry 3 (" + std::string(70, 'a') + "/b): the name would leave its folder when extracted",
        "entry 4 (same) and entry 5 (same): the same name",
        "entry 6 (" + b90 + "Xy) and entry 7 (" + b90 + "xy): names equal but for case",
        "entry 8 (" + d70 + ") and entry 9 (" + d70 + "\\x): " + d70 + " is both a file and a directory",
        "entry 10 (" + c128 + "): the name has no terminating zero",
        "entry 10 (" + c128 + ") and entry 11 (" + c100 + "): " + c100 + " is both a file and a directory"}},
  };
  TempDir dir;
  for (const Case& c : cases) {
    // The same bytes are checked from memory and from a file, and both must give the same lines in
    // the same order.
    archive::MemorySource source(c.bytes);
    EXPECT_EQ(c.problems, archive::CheckArchive(source, static_cast<std::int64_t>(c.bytes.size()))) << c.what;
    // From a file the names are read back instead of kept, and data out of order read again.
    WriteFile(dir / "checked.gob", c.bytes);
    EXPECT_EQ(c.problems, archive::CheckArchiveFile(dir / "checked.gob")) << c.what << ", from a file";
  }
  EXPECT_EQ(std::vector<std::string>{"the file cannot be opened"}, archive::CheckArchiveFile(dir / "missing.gob"));
}

// What a Windows disk would not keep as written: a device, a stream of another file, a name cut.
TEST(EngineNames, NamesWindowsDoesNotKeepAsWritten) {
  struct Case {
    const char* name;
    // Whether the name would be kept. A device name counts in either case, with an extension or
    // with a blank after it, but only as a whole: com0 and console are ordinary names. A backslash
    // is refused because this is about one file name, not a path.
    bool kept;
  } cases[] = {
      {"readme.txt", true}, {"con", false},         {"CON.txt", false}, {"nul ", false},
      {"Com1.wav", false},  {"lpt9", false},        {"com0", true},     {"console", true},
      {"a:b", false},       {"trailing.", false},   {"blank ", false},  {"q?.txt", false},
      {"tab\tname", false}, {"back\\slash", false}, {"", false},        {"\xe9t\xe9.txt", true},
  };
  for (const Case& c : cases) EXPECT_EQ(c.kept, archive::WindowsKeepsFileName(c.name)) << c.name;
}

}  // namespace
