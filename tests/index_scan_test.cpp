// Reading an index straight through: the blocks hand out every record once and in order, whatever
// the count and wherever the bytes end; a scan for names and directories finds exactly the entries
// a Catalogue of the same archive finds for them; and a check says the same of records in the
// second block as of those in the first.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "archive/catalogue.h"
#include "archive/check.h"
#include "archive/index_scan.h"
#include "archive/memory_source.h"
#include "tests/support/fixtures.h"

using namespace testing_support;

namespace {

std::string Header(std::int32_t count) { return std::string("GOB ") + Le32(20) + Le32(12) + Le32(count); }

constexpr auto kBlock = static_cast<std::int32_t>(archive::IndexBlocks::kBlockRecords);

// count records whose offsets are 0, 1, 2 ..., so a record handed out says which one it is.
std::string Numbered(std::int32_t count) {
  std::string records;
  for (std::int32_t i = 0; i < count; ++i) records += Record(i, 0, "n");
  return records;
}

TEST(IndexBlocks, EveryRecordOnceAndInOrderWhereverTheBytesEnd) {
  struct Case {
    const char* what;
    std::int32_t count;
    std::size_t bytes;  // of records in the source, after the header
    std::int32_t arriving;
    bool cutShort;
  } cases[] = {
      {"no records", 0, 0, 0, false},
      {"one", 1, 136, 1, false},
      {"one short of a block", kBlock - 1, 136 * (kBlock - 1), kBlock - 1, false},
      {"a block exactly", kBlock, 136 * kBlock, kBlock, false},
      {"one more than a block", kBlock + 1, 136 * (kBlock + 1), kBlock + 1, false},
      {"more bytes than the count", 2, 136 * 5, 2, false},
      {"cut inside the first record", 3, 50, 0, true},
      {"cut inside the last record of the first block", kBlock + 3, 136 * kBlock - 1, kBlock - 1, true},
      {"cut where the second block begins", kBlock + 3, 136 * kBlock, kBlock, true},
      {"cut inside the second block", 2 * kBlock + 1, 136 * (kBlock + 7) + 100, kBlock + 7, true},
      {"a count far larger than the file", 2'000'000'000, 136 * 3, 3, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string records = Numbered(static_cast<std::int32_t>(c.bytes / 136 + 1)).substr(0, c.bytes);
    archive::MemorySource source(Header(c.count) + records);
    std::int32_t count = 0;
    ASSERT_EQ(archive::ReadResult::Loaded, archive::ReadArchiveHeader(source, count));
    archive::IndexBlocks blocks(source, count);
    std::int32_t next = 0;
    bool inOrder = true;
    while (blocks.Next()) {
      EXPECT_EQ(next, blocks.first());
      EXPECT_LE(blocks.size(), archive::IndexBlocks::kBlockRecords);
      for (std::size_t r = 0; r < blocks.size(); ++r) inOrder = inOrder && archive::RecordOffset(blocks[r]) == next++;
    }
    EXPECT_TRUE(inOrder);
    EXPECT_EQ(c.arriving, next);
    EXPECT_EQ(c.arriving, blocks.first());
    EXPECT_EQ(c.cutShort, blocks.cutShort());
    EXPECT_FALSE(blocks.Next());
  }
}

// Names that tell a lookup apart from a plain comparison: twins but for case, a file that is also a
// directory, names of 128 bytes with no zero after them, a name with bytes after its zero, a
// directory of one backslash, the top level.
const std::vector<std::string> kTricky = {
    "Dir\\Twin.txt",
    "dir\\twin.TXT",
    "sounds",
    "sounds\\x.wav",
    "SOUNDS\\Y.WAV",
    "long\\" + std::string(123, 'n'),
    std::string(128, 'x'),
    "top.txt",
    "\\\\lead",
    "a\\b\\c",
    "caf\xE9\\m",
    "",
};

// The tricky names spread over three blocks, between plain names, with offsets that say which
// record each is.
std::string SpreadArchive(std::vector<std::string>& names) {
  names.clear();
  for (std::int32_t i = 0; i < 2 * kBlock + 500; ++i) {
    const std::size_t t = static_cast<std::size_t>(i) / 700;
    char plain[32];
    std::snprintf(plain, sizeof plain, "plain%d\\f%05d", i % 7, i);
    names.push_back(i % 700 == 699 && t < kTricky.size() ? kTricky[t] : plain);
  }
  names.push_back("top.TXT");
  std::string bytes = Header(static_cast<std::int32_t>(names.size()));
  for (std::size_t i = 0; i < names.size(); ++i) {
    // One name keeps bytes after its zero: it matches by the text before the zero.
    bytes += names[i] == "top.txt" ? Record(static_cast<std::int32_t>(i), 0, "top.txt", 'q')
                                   : Record(static_cast<std::int32_t>(i), 0, names[i]);
  }
  return bytes;
}

TEST(NameScan, FindsWhatACatalogueFindsForEachNameAndDirectory) {
  std::vector<std::string> names;
  const std::string bytes = SpreadArchive(names);
  archive::Catalogue catalogue;
  {
    archive::MemorySource source(bytes);
    std::int32_t count = 0;
    ASSERT_EQ(archive::ReadResult::Loaded, archive::ReadArchiveHeader(source, count));
    ASSERT_EQ(archive::ReadResult::Loaded,
              archive::ReadArchiveRecords(source, count, catalogue, [](const archive::CatalogueEntry&) {}));
  }
  // The records a Catalogue gives for a name (the one that stands for it and its twins) and for a
  // directory, as offsets, which are the records' indexes here.
  auto byName = [&catalogue](const std::string& name) {
    std::vector<std::int32_t> found;
    const std::int32_t holder = catalogue.FindName(name);
    if (holder < 0) return found;
    found.push_back(holder);
    if (auto twins = catalogue.twins.find(holder); twins != catalogue.twins.end()) {
      found.insert(found.end(), twins->second.begin(), twins->second.end());
    }
    return found;
  };
  auto inDirectory = [&catalogue](const std::string& directory) {
    const archive::DirectoryGroup* group = catalogue.Group(directory);
    return group == nullptr ? std::vector<std::int32_t>{} : group->entries;
  };

  const std::vector<std::string> lookedForNames = {
      "dir\\TWIN.TXT",
      "Sounds",
      "sounds\\x.wav",
      "long\\" + std::string(123, 'N'),
      std::string(128, 'X'),
      "top.txt",
      "\\\\lead",
      "A\\B\\C",
      "caf\xE9\\M",
      "plain3\\f00003",
      "nothing",
      "",
      "sounds\\",
      "plain3\\F09000",
      std::string(129, 'x'),
  };
  const std::vector<std::string> lookedForDirectories = {
      "",
      "DIR",
      "sounds",
      "long",
      "\\",
      "a\\b",
      "A",
      "caf\xE9",
      "plain0",
      "PLAIN6",
      "nothing",
      "top.txt",
      std::string(129, 'd'),
  };
  archive::NameScan scan;
  std::vector<std::int32_t> nameKeys, directoryKeys;
  for (const std::string& n : lookedForNames) nameKeys.push_back(scan.Name(n));
  for (const std::string& d : lookedForDirectories) directoryKeys.push_back(scan.Directory(d));
  // A test of the caller's: names that end in ".wav", some of which a name above matches as well.
  auto endsInWav = [](std::string_view name) { return name.size() >= 4 && name.substr(name.size() - 4) == ".wav"; };
  const std::int32_t wavKey = scan.Selected(endsInWav);
  EXPECT_EQ(nameKeys[0], scan.Name("DIR\\twin.txt")) << "the same name but for case is the same key";
  EXPECT_NE(nameKeys[1], directoryKeys[2]) << "a name and a directory of the same text are told apart";

  archive::MemorySource source(bytes);
  std::int32_t count = 0;
  ASSERT_EQ(archive::ReadResult::Loaded, archive::ReadArchiveHeader(source, count));
  ASSERT_EQ(archive::ReadResult::Loaded, scan.Scan(source, count));
  const archive::Catalogue& kept = scan.kept();
  auto matched = [&kept, &scan](std::int32_t key) {
    std::vector<std::int32_t> found;
    for (std::int32_t at : scan.Matches(key)) found.push_back(kept.entries[static_cast<std::size_t>(at)].dataOffset);
    return found;
  };
  std::set<std::int32_t> everyMatch;
  for (std::size_t k = 0; k < lookedForNames.size(); ++k) {
    SCOPED_TRACE("name " + lookedForNames[k]);
    EXPECT_EQ(byName(lookedForNames[k]), matched(nameKeys[k]));
    for (std::int32_t i : matched(nameKeys[k])) everyMatch.insert(i);
  }
  for (std::size_t k = 0; k < lookedForDirectories.size(); ++k) {
    SCOPED_TRACE("directory " + lookedForDirectories[k]);
    EXPECT_EQ(inDirectory(lookedForDirectories[k]), matched(directoryKeys[k]));
    for (std::int32_t i : matched(directoryKeys[k])) everyMatch.insert(i);
  }
  {
    std::vector<std::int32_t> wavs;
    for (const archive::CatalogueEntry& e : catalogue.entries) {
      if (endsInWav(e.Name())) wavs.push_back(e.dataOffset);
    }
    EXPECT_EQ(wavs, matched(wavKey));
    for (std::int32_t i : wavs) everyMatch.insert(i);
  }
  // Each matching record kept once, in index order, its record as the file holds it.
  ASSERT_EQ(everyMatch.size(), kept.entries.size());
  auto expected = everyMatch.begin();
  for (const archive::CatalogueEntry& e : kept.entries) {
    const archive::CatalogueEntry& original = catalogue.entries[static_cast<std::size_t>(*expected++)];
    unsigned char record[archive::kRecordSize];
    original.Encode(record, original.dataOffset);
    EXPECT_TRUE(e.Matches(record)) << e.Name();
  }
}

TEST(NameScan, AnIndexThatIsNotWholeIsABadIndex) {
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"a negative count", Header(-1)},
      {"a record cut short in the first block", Header(2) + Record(0, 0, "a") + Record(0, 0, "b").substr(0, 100)},
      {"the second block missing", Header(kBlock + 1) + Numbered(kBlock)},
  };
  for (const Case& c : cases) {
    archive::NameScan scan;
    scan.Name("a");
    archive::MemorySource source(c.bytes);
    std::int32_t count = 0;
    ASSERT_EQ(archive::ReadResult::Loaded, archive::ReadArchiveHeader(source, count)) << c.what;
    EXPECT_EQ(archive::ReadResult::BadIndex, scan.Scan(source, count)) << c.what;
  }
}

// The lines of a check of bytes read from memory, where every name is kept, and from a file, where
// names are read back and the ranges before one out of order read again: the same either way.
void CheckBothWays(const std::string& bytes, const std::vector<std::string>& expected) {
  archive::MemorySource source(bytes);
  EXPECT_EQ(expected, archive::CheckArchive(source, static_cast<std::int64_t>(bytes.size())));
  TempDir dir;
  WriteFile(dir / "checked.gob", bytes);
  EXPECT_EQ(expected, archive::CheckArchiveFile(dir / "checked.gob")) << "from a file";
}

// The check reads its records a block at a time: what it says of a record does not depend on the
// block it is in, and data out of index order are still compared with every other entry's.
TEST(EngineCheckBlocks, RecordsOfEveryBlockAreCheckedAlike) {
  const std::int32_t n = kBlock + 904;
  const std::int32_t dataStart = 16 + 136 * n;
  std::vector<std::string> names;
  for (std::int32_t i = 0; i < n; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "f%04d", i);
    names.push_back(name);
  }
  names[4500] = "F0003";
  names[4600] = "f0010\\x";
  names[n - 1] = "";
  std::string records;
  for (std::int32_t i = 0; i < n; ++i) {
    // The first entry's data lie after the last one's and overlap them.
    const std::int32_t offset = i == 0 ? dataStart + 2 : i == 4999 ? dataStart : dataStart + 4;
    const std::int32_t length = i == 0 ? 2 : i == 4999 ? 3 : 0;
    records += Record(offset, length, names[static_cast<std::size_t>(i)]);
  }
  CheckBothWays(Header(n) + records + "abcd",
                {
                    "entry 3 (f0003) and entry 4500 (F0003): names equal but for case",
                    "entry 10 (f0010) and entry 4600 (f0010\\x): f0010 is both a file and a "
                    "directory",
                    "entry " + std::to_string(n - 1) + ": the name is empty",
                    "entries 4999 and 0: their data overlap",
                });

  const std::string cut = Header(n) + records.substr(0, 136 * (kBlock + 1) + 60);
  CheckBothWays(
      cut, {
               "the index of " + std::to_string(n) + " entries needs " + std::to_string(dataStart) +
                   " bytes, but the file holds " + std::to_string(cut.size()),
               "entry 0 (f0000): its data (offset " + std::to_string(dataStart + 2) +
                   ", length 2) run past the end of the file (" + std::to_string(cut.size()) + " bytes)",
               "the index ends after " + std::to_string(kBlock + 1) + " of its " + std::to_string(n) + " records",
           });
}

// Names are compared once the index is read, in parts gone through apart: the lines against
// earlier records still come in record order, each between the records' own lines; and an index
// that stops at a block's end is cut short there.
TEST(EngineCheckBlocks, LinesAgainstEarlierRecordsComeInRecordOrder) {
  const std::int32_t n = 2 * kBlock + 100;
  std::vector<std::string> names;
  for (std::int32_t i = 0; i < n; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "f%05d", i);
    names.push_back(name);
  }
  std::vector<std::string> told;
  for (std::int32_t k = 0; k < 40; ++k) {
    const std::int32_t first = (k * 211) % kBlock;
    const std::int32_t later = kBlock + 50 + 3 * k;
    char name[16];
    std::snprintf(name, sizeof name, "F%05d", first);
    names[static_cast<std::size_t>(later)] = name;
    told.push_back("entry " + std::to_string(first) + " (" + names[static_cast<std::size_t>(first)] + ") and entry " +
                   std::to_string(later) + " (" + name + "): names equal but for case");
    if (k % 5 == 0) {
      names[static_cast<std::size_t>(later + 1)] = "";
      told.push_back("entry " + std::to_string(later + 1) + ": the name is empty");
    }
  }
  std::string records;
  for (const std::string& name : names) records += Record(0, 0, name);
  CheckBothWays(Header(n) + records, told);

  const std::string cut = Header(n) + records.substr(0, 136 * static_cast<std::size_t>(2 * kBlock));
  std::vector<std::string> cutTold = told;
  cutTold.insert(cutTold.begin(), "the index of " + std::to_string(n) + " entries needs " +
                                      std::to_string(16 + 136 * n) + " bytes, but the file holds " +
                                      std::to_string(cut.size()));
  cutTold.push_back("the index ends after " + std::to_string(2 * kBlock) + " of its " + std::to_string(n) +
                    " records");
  CheckBothWays(cut, cutTold);
}

}  // namespace
