// What Preview shows of an entry's first bytes, and reading those bytes from the archive.
#include <gtest/gtest.h>

#include <filesystem>

#include "archive/archive_file.h"
#include "archive/entry_reader.h"
#include "operations/operations.h"
#include "tests/support/fixtures.h"

namespace {

using namespace testing_support;

// The tests give FormatPreview raw bytes with the entry's full size and compare the exact text it
// returns, then read the start of entries back from a real archive on disk. The formatting tests
// need no files. The reading tests share a fixture that packs a two-entry archive and loads its
// catalogue. Both the catalogue and the file state recorded by that load go into ReadEntryStart,
// so a read is checked against the file as it was when indexed.
std::vector<char> Bytes(const std::string& text) { return std::vector<char>(text.begin(), text.end()); }

TEST(PreviewText, TextOrHexDumpAndWhatIsLeftOut) {
  struct Case {
    const char* what;
    std::string bytes;
    // The entry's full size, which may exceed the bytes given. The notice counts total minus the
    // bytes shown, so a dropped partial character counts as not shown: "caf\xC3" of 5 shows 3
    // bytes and reports 2.
    std::int64_t total;
    std::string shown;
  } cases[] = {
      {"empty", "", 0, ""},
      {"text, line feeds", "a\nb\n", 4, "a\r\nb\r\n"},
      {"text, CR LF stays", "a\r\nb", 4, "a\r\nb"},
      {"text, lone CR", "a\rb", 3, "a\r\nb"},
      {"tabs and form feeds are text", "a\tb\fc", 5, "a\tb\fc"},
      {"Windows-1252 is text too", "caf\xE9", 4, "caf\xE9"},
      {"UTF-8 cut in a character: the broken end is left out", "caf\xC3", 5, "caf\r\n(2 more bytes not shown)"},
      {"UTF-8 cut after a whole character", "caf\xC3\xA9", 9, "caf\xC3\xA9\r\n(4 more bytes not shown)"},
      {"text cut short", "abc", 10, "abc\r\n(7 more bytes not shown)"},
      {"text cut after a line end", "abc\n", 10, "abc\r\n(6 more bytes not shown)"},
      {"a zero byte makes it binary", std::string("ab\0", 3), 3,
       "00000000  61 62 00" + std::string(39 + 2, ' ') + "ab.\r\n"},
      {"DEL makes it binary", "\x7F", 1, "00000000  7F" + std::string(45 + 2, ' ') + ".\r\n"},
      {"Windows-1252 cut short stays whole", "\xE9t\xE9", 8, "\xE9t\xE9\r\n(5 more bytes not shown)"},
      {"sixteen to a line, offsets in hex", std::string("\x01") + std::string(16, 'A'), 20,
       "00000000  01 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41  .AAAAAAAAAAAAAAA\r\n"
       "00000010  41" +
           std::string(45 + 2, ' ') +
           "A\r\n"
           "(3 more bytes not shown)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatPreview(Bytes(c.bytes), c.total), c.shown) << c.what;
  }
}

TEST(PreviewText, AHexDumpLineHasItsOffsetInEightDigits) {
  // The byte 0x01 forces a hex dump. 0x120 is 288 bytes, which makes 18 full lines, the last at
  // offset 0x110.
  std::string data(0x120, '\x01');
  const std::string text = FormatPreview(Bytes(data), static_cast<std::int64_t>(data.size()));
  EXPECT_NE(text.find("\r\n00000110  01"), std::string::npos);
  // A full line is 10 characters of offset and gap, 49 of hex and gap, 16 of text and 2 of line
  // end: 77.
  EXPECT_EQ(text.size(), 18u * 77u);
}

class EntryReader : public ::testing::Test {
 protected:
  void SetUp() override {
    path = dir / "a.gob";
    WriteFile(path, PackArchive({{"one.bin", "0123456789"}, {"two.bin", "abc"}}));
    bool refreshed = false;
    // A fatal failure here keeps the test body from running, so the tests can index the
    // catalogue's entries.
    ASSERT_EQ(archive::LoadCatalogue(
                  path, catalogue, state, [](const archive::CatalogueEntry&) {}, refreshed),
              archive::LoadResult::Loaded);
  }
  TempDir dir;
  std::string path;
  archive::Catalogue catalogue;
  files::FileState state;
};

TEST_F(EntryReader, ReadsAtMostTheLimitOfTheEntrysOwnBytes) {
  std::vector<char> bytes;
  ASSERT_EQ(archive::ReadEntryStart(path, state, catalogue.entries[0], 4, bytes), archive::ReadEntryResult::Done);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "0123");
  ASSERT_EQ(archive::ReadEntryStart(path, state, catalogue.entries[1], 100, bytes), archive::ReadEntryResult::Done);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "abc");
  // The vector still holds "abc" from the read before, so an empty result shows that old contents
  // are dropped even when the limit is 0.
  ASSERT_EQ(archive::ReadEntryStart(path, state, catalogue.entries[1], 0, bytes), archive::ReadEntryResult::Done);
  EXPECT_TRUE(bytes.empty());
}

TEST_F(EntryReader, RefusesAChangedFileAndReportsDataPastItsEnd) {
  std::vector<char> bytes;
  // A copy is altered, so the catalogue keeps its true lengths for the later reads.
  archive::IndexEntry past = catalogue.entries[1];
  past.dataLength = 1000;
  EXPECT_EQ(archive::ReadEntryStart(path, state, past, 2000, bytes), archive::ReadEntryResult::EndOfFile);
  EXPECT_TRUE(bytes.empty());
  archive::IndexEntry negative = catalogue.entries[1];
  negative.dataLength = -1;
  EXPECT_EQ(archive::ReadEntryStart(path, state, negative, 10, bytes), archive::ReadEntryResult::EndOfFile);

  EXPECT_EQ(archive::ReadEntryStart(dir / "missing.gob", state, catalogue.entries[0], 10, bytes),
            archive::ReadEntryResult::CannotOpenArchive);
  // Another file put in its place: the old index's offsets mean nothing there.
  WriteFile(path + ".new", PackArchive({{"one.bin", "XXXXXXXXXX"}}));
  // The rename puts a different file at the same path. Its first entry has the old name and
  // length, and the read must still answer Changed.
  std::filesystem::rename(path + ".new", path);
  EXPECT_EQ(archive::ReadEntryStart(path, state, catalogue.entries[0], 10, bytes), archive::ReadEntryResult::Changed);
}

}  // namespace
