// Find's patterns: '*' and '?', ASCII case ignored, against the whole stored name and the file name.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>

#include "archive/pattern.h"
#include "tests/support/fixtures.h"

namespace {

// An entry's name lives in its Catalogue's name store, so each Catalogue stays for the whole test.
const archive::CatalogueEntry& Entry(const std::string& name) {
  static std::deque<archive::Catalogue> catalogues;
  archive::IndexEntry record{};
  std::copy(name.begin(), name.end(), record.name);
  catalogues.emplace_back().Add(record);
  return catalogues.back().entries.front();
}

TEST(NamePattern, MatchesTheWholeText) {
  struct Case {
    const char* pattern;
    const char* text;
    bool matches;
  } cases[] = {
      {"", "", true},
      {"", "a", false},
      {"abc", "abc", true},
      {"abc", "ABC", true},
      {"ABC", "abc", true},
      {"abc", "abcd", false},
      {"abc", "ab", false},
      {"a?c", "abc", true},
      {"a?c", "ac", false},
      {"???", "ab", false},
      {"*", "", true},
      {"*", "anything\\at all", true},
      {"**", "x", true},
      {"*.wav", "sounds\\click.wav", true},
      {"*.wav", "click.wave", false},
      {"*.WAV", "click.wav", true},
      {"c*k", "click", true},
      {"c*k", "clicks", false},
      {"c*k*", "clicks", true},
      {"*lic*", "click", true},
      {"*x*", "click", false},
      {"*LiC*", "xxCLICK", true},
      {"*ab*", "aAB", true},  // the first place of the piece's first letter is not the one
      {"*ab*", "aAxB", false},
      {"*1?3*", "0112313", true},
      {"a*b*c", "abc", true},
      {"a*b*c", "aXbYc", true},
      {"a*b*c", "acb", false},
      {"a*a", "a", false},
      {"a*a", "aa", true},
      {"*aab", "aaab", true},  // the tail is anchored at the end, not at its first place
      {"*ab*ab", "abab", true},
      {"*ab*ab", "aabab", true},
      {"*ab*ab", "abba", false},
      {"?*?", "ab", true},
      {"?*?", "a", false},
      {"*?", "", false},
      {"s*\\*", "sounds\\x", true},
      // Only ASCII letters fold: bytes above 127 match themselves alone.
      {"caf\xC9", "caf\xE9", false},
      {"caf\xE9", "CAF\xE9", true},
      {"[ab]", "[ab]", true},
      {"[ab]", "a", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(archive::NamePattern(c.pattern).Matches(std::string_view(c.text)), c.matches)
        << "pattern \"" << c.pattern << "\" on \"" << c.text << "\"";
  }
}

TEST(NamePattern, AnEntryMatchesByItsStoredNameOrByItsFileName) {
  struct Case {
    const char* pattern;
    const char* stored;
    bool matches;
  } cases[] = {
      {"click.wav", "sounds\\click.wav", true},  // the file name
      {"sounds\\click.wav", "sounds\\click.wav", true},
      {"sounds\\*", "sounds\\click.wav", true},  // the whole name
      {"sounds", "sounds\\click.wav", false},    // a directory is no file name
      {"c*", "sounds\\click.wav", true},
      {"s*", "a\\sounds.txt", true},
      {"a\\s*", "a\\sounds.txt", true},
      {"b\\*", "a\\b\\c.txt", false},  // the file name is only what follows the last one
      {"*\\b\\*", "a\\b\\c.txt", true},
      {"c.txt", "a\\b\\c.txt", true},
      {"readme.txt", "readme.txt", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(archive::NamePattern(c.pattern).Matches(Entry(c.stored)), c.matches)
        << "pattern \"" << c.pattern << "\" on \"" << c.stored << "\"";
  }
}

TEST(NamePattern, MatchingEntriesComeInIndexOrder) {
  archive::Catalogue catalogue;
  for (const char* name : {"b.wav", "a\\z.txt", "A\\y.WAV", "c.wav", "wav"}) {
    archive::IndexEntry record{};
    std::copy(name, name + std::strlen(name), record.name);
    catalogue.Add(record);
  }
  EXPECT_EQ(archive::FindMatchingEntries(catalogue, "*.wav"), (std::vector<std::int32_t>{0, 2, 3}));
  EXPECT_EQ(archive::FindMatchingEntries(catalogue, "*"), (std::vector<std::int32_t>{0, 1, 2, 3, 4}));
  EXPECT_TRUE(archive::FindMatchingEntries(catalogue, "").empty());
  EXPECT_TRUE(archive::FindMatchingEntries(archive::Catalogue{}, "*").empty());
}

}  // namespace
