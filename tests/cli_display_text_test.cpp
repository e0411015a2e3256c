// The text parcelscope-cli and the program show for a stored name, and the bytes a typed name is
// stored as.
#include <gtest/gtest.h>

#include <string>

#include "archive/display_text.h"


namespace {

// The text a person reads for stored bytes, and the bytes a typed name is stored as.
TEST(DisplayText, StoredBytesShownAsUtf8OrWindows1252AndBack) {
  struct Case {
    const char* what;
    std::string stored;
    std::string shown;
  };
  const Case cases[] = {
      {"ASCII stays byte for byte", "sounds\\<root> \x01\x7F", "sounds\\<root> \x01\x7F"},
      {"valid UTF-8 is shown as it is", "caf\xC3\xA9", "caf\xC3\xA9"},
      {"Windows-1252", "caf\xE9", "caf\xC3\xA9"},
      {"the code page's own letters in 0x80..0x9F", "\x80 \x99 \x9F", "\xE2\x82\xAC \xE2\x84\xA2 \xC5\xB8"},
      {"the five bytes it leaves undefined are C1 controls", "\x81\x8D\x8F\x90\x9D",
       "\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D"},
      {"an overlong slash is not UTF-8", "\xC0\xAF", "\xC3\x80\xC2\xAF"},
      {"nor is a surrogate", "\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xE2\x82\xAC"},
      {"four bytes of UTF-8", "\xF0\x9F\x93\xA6", "\xF0\x9F\x93\xA6"},
      {"UTF-8 cut short", "\xE2\x82", "\xC3\xA2\xE2\x80\x9A"},
      {"past U+10FFFF", "\xF4\x90\x80\x80", "\xC3\xB4\xC2\x90\xE2\x82\xAC\xE2\x82\xAC"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.shown, archive::DisplayText(c.stored));
    EXPECT_TRUE(archive::IsValidUtf8(c.shown));
  }

  const Case typed[] = {
      {"ASCII stays byte for byte", "plain\\name.txt", "plain\\name.txt"},
      {"letters of the code page go back to it", "caf\xE9 \x80\x99", "caf\xC3\xA9 \xE2\x82\xAC\xE2\x84\xA2"},
      {"so do its undefined five, as they came", "\x81\x9D", "\xC2\x81\xC2\x9D"},
      {"one character it lacks keeps the whole name in UTF-8", "caf\xC3\xA9 \xE2\x86\x92",
       "caf\xC3\xA9 \xE2\x86\x92"},
      {"a C1 control it lacks", "\xC2\x80", "\xC2\x80"},
      {"bytes that would read as UTF-8 again stay UTF-8", "\xC3\x83\xC2\xA9", "\xC3\x83\xC2\xA9"},
      {"text that is not UTF-8 is left as it is", "caf\xE9", "caf\xE9"},
  };
  for (const Case& c : typed) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.stored, archive::StoredText(c.shown));
    // What is stored is shown as what was typed, whenever what was typed was UTF-8.
    if (archive::IsValidUtf8(c.shown)) {
      EXPECT_EQ(c.shown, archive::DisplayText(archive::StoredText(c.shown)));
    }
  }
}

}  // namespace
