// A reload of an archive in which only a few records changed replaces just those records. Whatever
// changed, the Catalogue must come out exactly as a fresh load of the changed file builds it.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>

#include "archive/catalogue.h"
#include "archive/memory_source.h"
#include "tests/support/fixtures.h"

using namespace testing_support;

namespace {

// "d3\f17" and the like. Built by appending: GCC 12 at -O3 warns falsely (-Wrestrict) on a literal
// plus a temporary string.
std::string NumberedName(const char* directory, int d, const char* file, int f) {
  std::string name = directory;
  name += std::to_string(d);
  name += file;
  name += std::to_string(f);
  return name;
}

struct Loaded {
  archive::ReadResult result;
  std::vector<std::string> directoriesSeen;  // as the main window's list would receive them
  bool refreshed = false;
};

// ReadArchiveHeader has to come first: it yields the count and leaves the source at the first
// record, where either reader goes on. For a fresh load refreshed stays false, as just the reload
// is given it.
Loaded Load(archive::Catalogue& c, const std::string& bytes, bool reload) {
  archive::MemorySource in(bytes);
  std::int32_t count = 0;
  EXPECT_EQ(archive::ReadResult::Loaded, archive::ReadArchiveHeader(in, count));
  Loaded out;
  auto seen = [&](const archive::CatalogueEntry& e) { out.directoriesSeen.emplace_back(e.Directory()); };
  out.result = reload ? archive::ReloadArchiveRecords(in, count, c, seen, out.refreshed)
                      : archive::ReadArchiveRecords(in, count, c, seen);
  return out;
}

// Everything a reader of the Catalogue can observe, in a form that compares.
struct Picture {
  std::vector<std::string> records;                              // raw records with their split
  std::map<std::string, std::vector<std::int32_t>> directories;  // spelling -> entries
  std::map<std::string, std::int64_t> totals;
  std::vector<std::int32_t> lookups;  // FindName of every entry's name
  bool operator==(const Picture&) const = default;
};

Picture Describe(const archive::Catalogue& c) {
  Picture p;
  for (const archive::CatalogueEntry& e : c.entries) {
    const archive::IndexEntry record = e.Record();
    // The raw bytes bring in the offset, the size and the padding behind the name, so two records
    // that merely show the same name still differ.
    p.records.push_back(std::string(reinterpret_cast<const char*>(&record), sizeof record) + "|" +
                        std::string(e.Directory()) + "|" + std::string(e.FileName()));
    const archive::DirectoryGroup* g = c.Group(e.Directory());
    EXPECT_NE(nullptr, g);
    if (g == nullptr) continue;
    // The spelling comes from the group's first entry, not from e, so a reload that kept an
    // outdated first entry would give another key than the fresh load. Entries of one group write
    // the same values again, which changes nothing.
    std::string spelling(c.entries[static_cast<std::size_t>(g->firstEntry)].Directory());
    p.directories[spelling] = g->entries;
    p.totals[spelling] = g->totalBytes;
    p.lookups.push_back(c.FindName(e.Name()));
  }
  return p;
}

std::set<std::string> LiveDirectories(const archive::Catalogue& c) {
  std::set<std::string> out;
  for (const archive::DirectoryGroup& g : c.groups) {
    // A negative firstEntry marks a group with no entry to take a spelling from, such as one whose
    // last file has moved away; used as an index it would read outside entries.
    if (g.firstEntry >= 0) out.emplace(c.entries[static_cast<std::size_t>(g.firstEntry)].Directory());
  }
  return out;
}

struct Case {
  const char* what;
  std::map<std::size_t, std::string> renames;  // record -> new stored name
  bool refreshed;                              // in place, or built anew
};

// A case shows as its name in the test's output, not as the bytes of its pointers, which change
// from one build to the next.
void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

// The renames below refer to these positions. Records 0, 1 and 6 share directory a in two
// spellings, 3 and 4 are twins but for case in the root, and 2 and 5 are each alone in their
// directory.
const std::vector<TestEntry> kBefore = {
    {"a\\one", "1"}, {"A\\two", "22"}, {"b\\three", "333"}, {"dup", "4"},
    {"DUP", "55"},   {"c\\only", "6"}, {"a\\four", "7777"}, {"root.txt", ""},
};

class Reload : public ::testing::TestWithParam<Case> {};

TEST_P(Reload, MatchesAFreshLoadOfTheChangedFile) {
  const Case& c = GetParam();
  std::vector<TestEntry> after = kBefore;
  for (const auto& [i, name] : c.renames) after[i].name = name;
  // Renaming patches names in place: the data stay where they were.
  std::string bytes = PackArchive(kBefore);
  for (const auto& [i, name] : c.renames) {
    std::string field = name;
    field.resize(128, '\0');
    // Name i starts behind the 16-byte header, i records of 136 bytes, and 8 bytes of offset and
    // size: for record 2 at 24 + 272 = 296. Padding to 128 bytes wipes the rest of a longer old
    // name and keeps the file's length.
    bytes.replace(24 + 136 * i, 128, field);
  }

  archive::Catalogue reloaded;
  Load(reloaded, PackArchive(kBefore), false);
  Loaded r = Load(reloaded, bytes, true);
  archive::Catalogue fresh;
  Loaded f = Load(fresh, bytes, false);

  EXPECT_EQ(archive::ReadResult::Loaded, r.result);
  EXPECT_EQ(c.refreshed, r.refreshed);
  EXPECT_TRUE(Describe(fresh) == Describe(reloaded));
  // Compared as sets, because a reload in place need not hold its groups in the order in which a
  // fresh load meets the directories.
  EXPECT_EQ(std::set<std::string>(f.directoriesSeen.begin(), f.directoriesSeen.end()), LiveDirectories(reloaded));
}

std::map<std::size_t, std::string> EveryRecordRenamed() {
  std::map<std::size_t, std::string> all;
  for (std::size_t i = 0; i < kBefore.size(); ++i) all[i] = "z\\n" + std::to_string(i);
  return all;
}

// Moving record 0 to x leaves A\two as the first entry of its directory, which is then spelt A.
// Renaming record 3 leaves the name DUP to record 4, while record 6 as a\ONE must not take the
// lookup from record 0.
INSTANTIATE_TEST_SUITE_P(Catalogue, Reload,
                         ::testing::Values(Case{"nothing changed", {}, true},
                                           Case{"a file renamed in its directory", {{2, "b\\renamed"}}, true},
                                           Case{"a file moved to a directory that exists", {{2, "a\\three"}}, true},
                                           Case{"a file moved to a new directory", {{0, "new\\dir\\one"}}, true},
                                           Case{"the last file of a directory moved out", {{5, "c2\\only"}}, true},
                                           Case{"the file that spells a directory moved out", {{0, "x\\one"}}, true},
                                           Case{"a lower twin of a name renamed", {{3, "other"}}, true},
                                           Case{"a file renamed onto a lower twin", {{6, "a\\ONE"}}, true},
                                           Case{"a file renamed into the root", {{5, "only"}}, true},
                                           Case{"two files swap names", {{3, "DUP"}, {4, "dup"}}, true},
                                           Case{"every record renamed", EveryRecordRenamed(), true}),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           // Names of parameterized tests may hold just letters, digits and
                           // underscores, so "nothing changed" becomes nothing_changed. The cast
                           // below is needed because isalnum is undefined for negative char
                           // values.
                           std::string name = info.param.what;
                           for (char& ch : name) {
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return name;
                         });

TEST(Reload, ManyChangedRecordsBuildTheCatalogueAnew) {
  std::vector<TestEntry> before, after;
  for (int i = 0; i < 5000; ++i) {
    before.push_back({NumberedName("d", i % 7, "\\f", i), "x"});
    after.push_back({NumberedName("e", i % 5, "\\g", i), "yy"});
  }
  archive::Catalogue reloaded;
  Load(reloaded, PackArchive(before), false);
  Loaded r = Load(reloaded, PackArchive(after), true);
  archive::Catalogue fresh;
  Loaded f = Load(fresh, PackArchive(after), false);
  EXPECT_FALSE(r.refreshed);
  // A rebuild reports directories just as a fresh load does, so here their order counts too.
  EXPECT_EQ(f.directoriesSeen, r.directoriesSeen);
  EXPECT_TRUE(Describe(fresh) == Describe(reloaded));
}

TEST(Reload, AFileCutShortGivesBadIndexWithTheRecordsBeforeTheCut) {
  std::vector<TestEntry> entries;
  for (int i = 0; i < 6000; ++i) entries.push_back({NumberedName("d", i % 3, "\\f", i), ""});
  const std::string whole = PackArchive(entries);
  for (std::size_t records : {std::size_t{0}, std::size_t{10}, std::size_t{4096}, std::size_t{5999}}) {
    // Ends 70 bytes into the record after the whole ones: for 10 records at 16 + 1360 + 70 = 1446.
    // With 0 no record is whole, and with 5999 the last alone is cut.
    std::string cut = whole.substr(0, 16 + 136 * records + 70);
    archive::Catalogue reloaded;
    Load(reloaded, whole, false);
    Loaded r = Load(reloaded, cut, true);
    archive::Catalogue fresh;
    Loaded f = Load(fresh, cut, false);
    EXPECT_EQ(archive::ReadResult::BadIndex, r.result) << records;
    // The reload started from 6000 records; those past the cut must be gone, and the partial one
    // must not be kept.
    EXPECT_EQ(records, reloaded.entries.size());
    EXPECT_EQ(f.directoriesSeen, r.directoriesSeen) << records;
    EXPECT_TRUE(Describe(fresh) == Describe(reloaded)) << records;
  }
}

}  // namespace
