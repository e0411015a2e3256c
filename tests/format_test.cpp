// The byte layout of an archive and the one comparison of names, on plain bytes: no window.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "archive/catalogue.h"
#include "archive/format.h"
#include "archive/memory_source.h"
#include "tests/support/fixtures.h"

using namespace testing_support;

namespace {

// The explicit length keeps zero bytes in the string, so a comparison covers the whole field and
// not just the part before the first zero.
std::string Bytes(const unsigned char* b, std::size_t n) { return std::string(reinterpret_cast<const char*>(b), n); }

// Each value is written and then read back from the expected bytes, so a mistake made alike in
// WriteLE32 and ReadLE32 cannot cancel itself out. In 0x01020304 all four bytes differ, so any
// wrong order shows.
TEST(FormatTest, LittleEndianSignedFields) {
  struct Case {
    std::int32_t value;
    const char* bytes;
  };
  const Case cases[] = {{0, "\x00\x00\x00\x00"},          {20, "\x14\x00\x00\x00"},
                        {152, "\x98\x00\x00\x00"},        {-1, "\xff\xff\xff\xff"},
                        {2147483647, "\xff\xff\xff\x7f"}, {-2147483647 - 1, "\x00\x00\x00\x80"},
                        {0x01020304, "\x04\x03\x02\x01"}};
  for (const Case& c : cases) {
    unsigned char out[4];
    archive::WriteLE32(out, c.value);
    // Length 4 must be given: built from the pointer alone, the expected string for 20 would end
    // after its first byte, and the one for 0 would be empty.
    EXPECT_EQ(std::string(c.bytes, 4), Bytes(out, 4)) << c.value;
    EXPECT_EQ(c.value, archive::ReadLE32(reinterpret_cast<const unsigned char*>(c.bytes))) << c.value;
  }
}

TEST(FormatTest, TheEmptyArchiveAndTheOneEntryExample) {
  unsigned char start[archive::kIndexStart];
  archive::EncodeArchiveStart(start, 0);
  EXPECT_EQ(std::string("GOB \x14\0\0\0\x0c\0\0\0\0\0\0\0", 16), Bytes(start, 16));

  archive::IndexEntry e{};
  // With one entry the data begins after the 16-byte start and one 136-byte record, at 16 + 136 =
  // 152, the offset decoded again below.
  e.dataOffset = static_cast<std::int32_t>(archive::PackedDataStart(1));
  e.dataLength = 5;
  ASSERT_TRUE(archive::MakeStoredName("sounds\\click.wav", e.name));
  unsigned char record[archive::kRecordSize];
  archive::EncodeIndexEntry(record, e);
  // The same buffer is encoded again, now with a count of 1 in place of the empty archive's 0.
  archive::EncodeArchiveStart(start, 1);
  std::string archive = Bytes(start, 16) + Bytes(record, archive::kRecordSize) + "12345";
  // 16 bytes of start, 136 of record and 5 of data make 157.
  EXPECT_EQ(157u, archive.size());
  EXPECT_EQ(PackArchive({{"sounds\\click.wav", "12345"}}), archive);
  // The name follows two 4-byte fields in its record, so the first is at 16 + 8 = 24, and each
  // later one is 136 bytes further on.
  EXPECT_EQ(24, archive::NameFieldOffset(0));
  EXPECT_EQ(24 + 136 * 3, archive::NameFieldOffset(3));

  archive::IndexEntry back = archive::DecodeIndexEntry(record);
  EXPECT_EQ(152, back.dataOffset);
  EXPECT_EQ(5, back.dataLength);
  EXPECT_EQ(0, std::memcmp(back.name, e.name, archive::kNameSize));
}

TEST(FormatTest, StoredNames) {
  char name[archive::kNameSize];
  // A stored name needs room for its terminating zero, so 128 characters are refused and 127 is
  // the longest accepted. A zero inside the name is refused too, since reading would stop there.
  EXPECT_FALSE(archive::MakeStoredName(std::string(128, 'x'), name));
  EXPECT_FALSE(archive::MakeStoredName(std::string("a\0b", 3), name));
  ASSERT_TRUE(archive::MakeStoredName(std::string(127, 'x'), name));
  EXPECT_EQ('\0', name[127]);
  // The buffer still holds the 127 letters of the previous name, so the loop below shows that
  // MakeStoredName clears the whole field and leaves no remains of a longer name.
  ASSERT_TRUE(archive::MakeStoredName("a\\b", name));
  EXPECT_EQ("a\\b", archive::StoredName(name));
  for (std::size_t i = 3; i < archive::kNameSize; ++i) ASSERT_EQ('\0', name[i]) << i;

  // A name ends at its first zero; one with none is all 128 bytes.
  std::memset(name, 'q', archive::kNameSize);
  EXPECT_EQ(std::string(128, 'q'), archive::StoredName(name));
  name[5] = '\0';
  name[6] = '\\';
  EXPECT_EQ("qqqqq", archive::StoredName(name));
}

// Every pair is compared in both orders. Length counts, including a trailing zero byte, and bytes
// above ASCII must match exactly.
TEST(FormatTest, NamesEqualFoldsOnlyAsciiLetters) {
  struct Case {
    std::string a, b;
    bool equal;
  };
  const Case cases[] = {{"ABC", "abc", true},
                        {"Sounds\\Click.WAV", "sounds\\click.wav", true},
                        {"<ROOT>", "<root>", true},
                        {"abc", "abcd", false},
                        {"a", std::string("a\0", 2), false},
                        {"@", "`", false},  // the bytes either side of A..Z and a..z
                        {"[", "{", false},
                        {"\xc0", "\xe0", false},
                        {"", "", true},
                        {"\\", "/", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a + " / " + c.b);
    EXPECT_EQ(c.equal, archive::NamesEqual(c.a, c.b));
    EXPECT_EQ(c.equal, archive::NamesEqual(c.b, c.a));
    if (c.equal) {
      // Equal names must share a hash, or a lookup by hash would miss a name that differs only in
      // case. Unequal names may collide, so nothing is asked of them.
      EXPECT_EQ(archive::FoldedHash(c.a), archive::FoldedHash(c.b));
    }
  }
  EXPECT_TRUE(archive::IsRootLabel(""));
  EXPECT_TRUE(archive::IsRootLabel("<RoOt>"));
  EXPECT_FALSE(archive::IsRootLabel("root"));
  EXPECT_FALSE(archive::IsRootLabel("<root>\\"));
}

// The split is at the last backslash, which belongs to neither part: "a\\b" with a doubled
// separator gives the directory "a\" and the file "b". With no backslash the directory is empty.
TEST(FormatTest, SplitStoredName) {
  struct Case {
    std::string name;  // up to 128 bytes; 128 means no zero byte
    std::string directory, fileName;
  };
  const Case cases[] = {{"a\\b\\c.txt", "a\\b", "c.txt"},
                        {"plain", "", "plain"},
                        {"\\x", "", "x"},
                        {"\\a\\x", "\\a", "x"},
                        {"a\\\\b", "a\\", "b"},
                        {"dir\\", "dir", ""},
                        {"", "", ""},
                        {"\\", "", ""},
                        {std::string(128, 'n'), "", std::string(128, 'n')},
                        {"d\\" + std::string(126, 'f'), "d", std::string(126, 'f')},
                        {std::string(127, 'd') + "\\", std::string(127, 'd'), ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Zeroing the record first ends every name shorter than 128 bytes; the 128-byte cases fill the
    // field and leave no zero. A longer case would overrun it in the copy below.
    archive::IndexEntry record{};
    std::memcpy(record.name, c.name.data(), c.name.size());
    archive::Catalogue catalogue;
    catalogue.Add(record);
    const archive::CatalogueEntry& e = catalogue.entries[0];
    EXPECT_EQ(c.directory, e.Directory());
    EXPECT_EQ(c.fileName, e.FileName());
    EXPECT_EQ(0, std::memcmp(record.name, e.Record().name, archive::kNameSize));
  }
  // Backslashes after the zero byte play no part, but the bytes stay for a rewrite to copy.
  archive::IndexEntry record{};
  // The record's first 8 bytes are its offset and length, so dropping them leaves the 128-byte
  // name field: "top", its zero, then backslashes.
  std::memcpy(record.name, Record(0, 0, "top", '\\').substr(8).data(), archive::kNameSize);
  archive::Catalogue catalogue;
  catalogue.Add(record);
  const archive::CatalogueEntry& e = catalogue.entries[0];
  EXPECT_EQ("", e.Directory());
  EXPECT_EQ("top", e.FileName());
  EXPECT_EQ(0, std::memcmp(record.name, e.Record().name, archive::kNameSize));
}

// The header checks in their order, on every short prefix.
TEST(FormatTest, ReadArchiveHeader) {
  // The lower-case magic and the values 1 and 4096, where the encoder writes 20 and 12, must still
  // load.
  const std::string header = std::string("gob ") + Le32(1) + Le32(4096) + Le32(7);
  for (std::size_t cut = 0; cut <= header.size(); ++cut) {
    archive::MemorySource in(header.substr(0, cut));
    // A starting value that no case expects shows whether the reader set the count itself.
    std::int32_t count = -5;
    archive::ReadResult r = archive::ReadArchiveHeader(in, count);
    archive::ReadResult want = cut < 4    ? archive::ReadResult::InvalidMagic
                               : cut < 12 ? archive::ReadResult::ShortHeader
                                          : archive::ReadResult::Loaded;
    EXPECT_EQ(want, r) << cut;
    if (r == archive::ReadResult::Loaded) {
      // A header cut at 12 to 15 bytes loads with a count of 0, even when part of the count is
      // there; only all 16 bytes give 7.
      EXPECT_EQ(cut == 16 ? 7 : 0, count) << cut;
    }
  }
}

// The count read from a source whose length cannot be known still sizes nothing: the records that
// are there are read, then the index is bad.
TEST(FormatTest, HugeCountFromASourceOfUnknownLength) {
  // The outcome must not depend on whether the source can tell its length.
  for (bool known : {true, false}) {
    SCOPED_TRACE(known ? "length known" : "length unknown");
    archive::MemorySource in(Record(0, 1, "d\\a") + Record(0, 2, "e\\b"), known);
    archive::Catalogue catalogue;
    std::vector<std::string> directories;
    archive::ReadResult r = archive::ReadArchiveRecords(
        in, 2147483647, catalogue,
        [&](const archive::CatalogueEntry& e) { directories.emplace_back(e.Directory()); });
    EXPECT_EQ(archive::ReadResult::BadIndex, r);
    EXPECT_EQ(2u, catalogue.entries.size());
    EXPECT_EQ((std::vector<std::string>{"d", "e"}), directories);
    // Room for the claimed count would be over two thousand million entries; the bound allows
    // ordinary growth of the vector but not that.
    EXPECT_LT(catalogue.entries.capacity(), 1u << 20);
  }
}

// A count below the records present ignores the rest, and a negative one reads none. When the
// count is too high, the complete records are kept: 3 claimed, with 2 records and 135 bytes, one
// short of a third, gives BadIndex and 2 entries.
TEST(FormatTest, ReadArchiveRecordsCountsAndDirectories) {
  struct Case {
    std::int32_t count;
    std::size_t records;  // complete records in the source
    std::string tail;     // bytes after them
    archive::ReadResult result;
    std::size_t entries;
  };
  const Case cases[] = {{0, 0, "", archive::ReadResult::Loaded, 0},
                        {0, 2, "", archive::ReadResult::Loaded, 0},
                        {2, 2, "", archive::ReadResult::Loaded, 2},
                        {2, 2, "data", archive::ReadResult::Loaded, 2},
                        {3, 2, std::string(135, 'x'), archive::ReadResult::BadIndex, 2},
                        {-1, 2, "", archive::ReadResult::BadIndex, 0},
                        {5000, 4097, "", archive::ReadResult::BadIndex, 4097},
                        {4097, 4097, "", archive::ReadResult::Loaded, 4097}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.count) + " of " + std::to_string(c.records));
    std::string bytes;
    // The names cycle through dir0, dir1 and dir2, so directories repeat from the fourth record
    // on.
    for (std::size_t i = 0; i < c.records; ++i) bytes += Record(0, 1, "dir" + std::to_string(i % 3) + "\\f");
    archive::MemorySource in(bytes + c.tail);
    archive::Catalogue catalogue;
    catalogue.Add(archive::IndexEntry{});  // anything held before is dropped
    std::size_t directories = 0;
    EXPECT_EQ(c.result, archive::ReadArchiveRecords(in, c.count, catalogue,
                                                    [&](const archive::CatalogueEntry&) { ++directories; }));
    EXPECT_EQ(c.entries, catalogue.entries.size());
    // The callback runs once for each different directory, not for each entry: 4097 entries report
    // 3, and 2 entries report 2.
    EXPECT_EQ(std::min<std::size_t>(c.entries, 3), directories);
  }
}

}  // namespace
