/*
 * Converts between the program's byte strings and Qt's QString, and removes menu-style ampersand
 * marks from text. Decoding first checks the whole string as UTF-8 and falls back to Windows-1252,
 * one character per byte, so it accepts any input. Encoding yields UTF-8 whichever way the text
 * was decoded: byte 0x80, read as U+20AC, goes back as E2 82 AC.
 */
#include "platform/qt/text_codec.h"

#include <array>
#include <cstdint>

namespace platform::qt {

namespace {

// 0x80 to 0x9F in Windows-1252; the five bytes it leaves undefined map to the C1 controls of the
// same value, as Windows itself converts them.
constexpr std::array<char16_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

}  // namespace

bool IsValidUtf8(std::string_view bytes) {
  std::size_t i = 0;
  const std::size_t n = bytes.size();
  while (i < n) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b < 0x80) {
      ++i;
      continue;
    }
    int length = 0;
    std::uint32_t code = 0;
    // The smallest code point that needs this length: C0 AF gives 0x2F, below 0x80, and is refused
    // as overlong.
    std::uint32_t least = 0;
    if ((b & 0xE0) == 0xC0) {
      length = 2, code = b & 0x1F, least = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
      length = 3, code = b & 0x0F, least = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
      length = 4, code = b & 0x07, least = 0x10000;
    } else {
      return false;
    }
    // Checked before the loop, which would otherwise read past the end of a sequence cut short.
    if (i + static_cast<std::size_t>(length) > n) return false;
    for (int k = 1; k < length; ++k) {
      const auto c = static_cast<unsigned char>(bytes[i + static_cast<std::size_t>(k)]);
      if ((c & 0xC0) != 0x80) return false;
      code = (code << 6) | (c & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8 either.
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += static_cast<std::size_t>(length);
  }
  return true;
}

// One malformed sequence switches the whole text to Windows-1252: C3 A9 alone is one character,
// but C3 A9 FF becomes three.
QString DecodeText(std::string_view bytes) {
  if (IsValidUtf8(bytes)) {
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
  }
  QString out;
  out.reserve(static_cast<qsizetype>(bytes.size()));
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    // Outside 0x80 to 0x9F a Windows-1252 byte equals its code point.
    out.append(QChar(b >= 0x80 && b < 0xA0 ? kHighControls[b - 0x80] : char16_t{b}));
  }
  return out;
}

std::string EncodeText(const QString& text) {
  QByteArray utf8 = text.toUtf8();
  return std::string(utf8.constData(), static_cast<std::size_t>(utf8.size()));
}

QString StripMnemonics(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == u'&') {
      // A doubled ampersand stands for one, a single one is dropped, even at the end: "&Cut &&
      // Paste" becomes "Cut & Paste".
      if (i + 1 < text.size() && text[i + 1] == u'&') {
        out.append(u'&');
        ++i;
      }
      continue;
    }
    out.append(text[i]);
  }
  return out;
}

}  // namespace platform::qt
