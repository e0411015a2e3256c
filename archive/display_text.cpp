/*
 * Converts names between the bytes an archive stores and UTF-8 text. Going out, ASCII and valid
 * UTF-8 are copied, and other bytes are widened one by one through the Windows-1252 table. Going
 * back, text is narrowed to one byte per character only when the way out would restore it. Both
 * directions rest on the same validity test, so they must change together.
 */
#include "archive/display_text.h"

#include <cstdint>

#include "text/windows_1252.h"

namespace archive {

namespace {

bool IsAscii(std::string_view bytes) {
  for (char c : bytes) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// Writes at most three bytes, enough up to U+FFFF and so for what Windows-1252 maps to: byte 0x80
// is the euro sign U+20AC, written as E2 82 AC.
void AppendUtf8(std::string& out, std::uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// The Windows-1252 byte of a character, or -1 when the code page has none.
int Windows1252Byte(std::uint32_t code) {
  if (code < 0x80 || (code >= 0xA0 && code <= 0xFF)) return static_cast<int>(code);
  for (std::size_t i = 0; i < text::kWindows1252High.size(); ++i) {
    if (text::kWindows1252High[i] == code) return static_cast<int>(0x80 + i);
  }
  return -1;
}

// Decodes the character at bytes[i] of text already known to be valid UTF-8.
std::uint32_t NextCode(std::string_view bytes, std::size_t& i) {
  const auto b = static_cast<unsigned char>(bytes[i++]);
  if (b < 0x80) return b;
  // The lead byte tells how many bytes follow: C3 A9 has one, and (0x03 << 6) | 0x29 gives 0xE9.
  int more = (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : 3;
  std::uint32_t code = b & (more == 1 ? 0x1F : more == 2 ? 0x0F : 0x07);
  while (more-- > 0) code = (code << 6) | (static_cast<unsigned char>(bytes[i++]) & 0x3F);
  return code;
}

}  // namespace

bool IsValidUtf8(std::string_view bytes) { return text::IsValidUtf8(bytes); }

void AppendDisplayText(std::string& out, std::string_view stored) {
  if (IsAscii(stored) || IsValidUtf8(stored)) {
    out.append(stored);
    return;
  }
  for (char c : stored) {
    const auto b = static_cast<unsigned char>(c);
    AppendUtf8(out, text::Windows1252Char(b));
  }
}

std::string DisplayText(std::string_view stored) {
  std::string out;
  out.reserve(stored.size());
  AppendDisplayText(out, stored);
  return out;
}

std::string StoredText(std::string_view utf8) {
  // NextCode relies on whole UTF-8 sequences, so other bytes must turn back before the loop.
  if (IsAscii(utf8) || !IsValidUtf8(utf8)) return std::string(utf8);
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    const int byte = Windows1252Byte(NextCode(utf8, i));
    // One character without a byte keeps the whole name in UTF-8, since a name is read back in a
    // single encoding.
    if (byte < 0) return std::string(utf8);
    out += static_cast<char>(byte);
  }
  // Bytes that happen to form UTF-8 again ("\xC3\xA9" from "Ã©") would be shown as other text.
  if (IsValidUtf8(out)) return std::string(utf8);
  return out;
}

std::string DiskFileName(std::string_view stored) { return DisplayText(stored); }

std::string StoredFromSystemText(std::string_view text) { return StoredText(text); }

}  // namespace archive
