// The check of a new stored name that every front end makes before it writes one: which names would
// leave their folder when extracted, agreeing with what extraction itself refuses, and which part of
// a new name a refusal names.
#include <gtest/gtest.h>

#include <string>

#include "archive/names.h"
#include "tests/support/unsafe_names.h"

namespace {

// Windows keeps no colon in a file's name, so there extraction refuses every one.
#ifdef _WIN32
constexpr bool kOnWindows = true;
#else
constexpr bool kOnWindows = false;
#endif

TEST(StoredNameLeavesFolder, EachWayOutAndNamesThatStay) {
  struct Case {
    const char* what;
    std::string stored;
    bool leaves;
  } cases[] = {
      {"a file at the top level", "readme.txt", false},
      {"in directories", "sounds\\fx\\click.wav", false},
      {"dots inside and around names that are not . or ..", "...\\.hidden\\a..b\\v1.2", false},
      {"a colon that is no drive", "ab:c\\d", kOnWindows},
      {"Windows-1252 and UTF-8 bytes", "caf\xE9\\na\xC3\xAFve", false},
      {"the empty name", "", true},
      {"a leading backslash", "\\abs", true},
      {"a trailing backslash", "dir\\", true},
      {"an empty component", "a\\\\b", true},
      {"the parent first", "..\\x", true},
      {"the parent inside", "a\\..\\..\\x", true},
      {"the parent last", "a\\..", true},
      {"the folder itself", ".\\x", true},
      {"a slash", "a/b", true},
      {"a slash first", "/abs\\x", true},
      {"a drive", "C:x", true},
      {"a drive's root", "c:\\x", true},
      {"a drive alone", "Z:", true},
  };
  for (const Case& c : cases) EXPECT_EQ(c.leaves, archive::StoredNameLeavesFolder(c.stored)) << c.what;
}

// Whatever extraction refuses to write as a file inside a folder, the check refuses to store, at
// the top level and inside a directory alike, so no name the program makes is one it cannot write.
TEST(StoredNameLeavesFolder, RefusesWhatExtractionRefuses) {
  for (const cli_tests::UnsafeNameCase& c : cli_tests::kUnsafeNames) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.refused, archive::IsUnsafeFileName(c.fileName));
    EXPECT_EQ(c.refused, archive::StoredNameLeavesFolder(c.fileName));
    EXPECT_EQ(c.refused, archive::StoredNameLeavesFolder(std::string("d\\") + c.fileName));
    EXPECT_EQ(c.refused, archive::StoredNameLeavesFolder(std::string(c.fileName) + "\\x"));
  }
}

TEST(NameLeavingFolder, NamesTheOwnNameWithABackslashElseTheStoredName) {
  EXPECT_EQ("we\\ird.txt", archive::NameLeavingFolder("d\\we\\ird.txt", "we\\ird.txt").value_or("none"));
  EXPECT_EQ("..\\a.txt", archive::NameLeavingFolder("..\\a.txt", "a.txt").value_or("none"));
  EXPECT_EQ("none", archive::NameLeavingFolder("d\\a.txt", "a.txt").value_or("none"));
  EXPECT_EQ("none", archive::NameLeavingFolder("d\\e\\a.txt", "").value_or("none"));
}

}  // namespace
