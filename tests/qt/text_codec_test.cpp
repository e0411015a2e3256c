// Bytes on screen: UTF-8 where valid, Windows-1252 otherwise; typed text back as UTF-8.
#include <gtest/gtest.h>

#include "frontends/qt/text_codec.h"

namespace {

using frontends::qt::DecodeText;
using frontends::qt::EncodeText;

TEST(TextCodec, DecodesBytesAsUtf8OrWindows1252) {
  struct Case {
    std::string bytes;
    std::u16string shown;
  };
  const Case cases[] = {
      {"plain <root>", u"plain <root>"},
      {"caf\xC3\xA9", u"caf\u00E9"},                                // UTF-8
      {"caf\xE9", u"caf\u00E9"},                                    // the same word written in Windows-1252
      {"\x80 \x99 \x9F", u"\u20AC \u2122 \u0178"},                  // the code page's own letters in 0x80..0x9F
      {"\x81\x8D\x8F\x90\x9D", u"\u0081\u008D\u008F\u0090\u009D"},  // bytes it leaves undefined
      {"\xC0\xAF", u"\u00C0\u00AF"},                                // an overlong slash is not UTF-8
      {"\xED\xA0\x80", u"\u00ED\u00A0\u20AC"},                      // nor is a surrogate
      {"\xF0\x9F\x93\xA6", u"\U0001F4E6"},                          // four bytes
      {"\xE2\x82", u"\u00E2\u201A"},                                // cut short
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DecodeText(c.bytes).toStdU16String(), c.shown) << c.bytes;
  }
  EXPECT_EQ(EncodeText(QString::fromStdU16String(u"na\u00EFve")), "na\xC3\xAFve");
}

TEST(TextCodec, StaticTextDropsMnemonicMarks) {
  EXPECT_EQ(frontends::qt::StripMnemonics(QStringLiteral("&Open")), QStringLiteral("Open"));
  EXPECT_EQ(frontends::qt::StripMnemonics(QStringLiteral("Salt && &Pepper")), QStringLiteral("Salt & Pepper"));
}

}  // namespace
