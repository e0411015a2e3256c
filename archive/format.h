// The byte layout of a GOB archive, and the one comparison of names the program uses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "archive/record_layout.h"
#include "text/ascii_fold.h"

namespace archive {

constexpr std::size_t kMaxNewNameLength = kNameSize - 1;  // a name the program writes keeps a zero
constexpr std::int32_t kVersion = 20;
constexpr std::int32_t kIndexOffset = 12;
constexpr std::int64_t kMaxArchiveOffset = 2147483647;  // offsets and lengths are signed 32-bit
constexpr char kMagic[4] = {'G', 'O', 'B', ' '};

struct ArchiveHeader {
  char magic[4];
  std::int32_t version;
  std::int32_t indexOffset;
};

struct IndexEntry {
  std::int32_t dataOffset;
  std::int32_t dataLength;
  char name[kNameSize];
};

// Little-endian 32-bit fields; ReadLE32 is in record_layout.h.
void WriteLE32(unsigned char* bytes, std::int32_t value);

// The 16 bytes that begin every archive the program writes: header and entryCount.
void EncodeArchiveStart(unsigned char out[kIndexStart], std::int32_t entryCount);
void EncodeIndexEntry(unsigned char out[kRecordSize], const IndexEntry& entry);
IndexEntry DecodeIndexEntry(const unsigned char in[kRecordSize]);

// A stored name as text: its bytes up to the first zero, at most all 128.
std::string_view StoredName(const char (&name)[kNameSize]);
// Fills a name field with text and zero bytes; false when text does not leave room for a zero.
bool MakeStoredName(std::string_view text, char (&name)[kNameSize]);

// Names and labels are equal when they are the same bytes once A to Z are read as a to z. No other
// byte is folded and no locale plays a part.
bool NamesEqual(std::string_view a, std::string_view b);
// Eight bytes at once with A to Z made a to z and every other byte left alone: the fold NamesEqual
// and FoldedHash make, a word at a time.
inline std::uint64_t FoldWord(std::uint64_t w) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
  const std::uint64_t low7 = w & ~kHighBits;
  const std::uint64_t aboveZ = low7 + (0x7F - 'Z') * kOnes;
  const std::uint64_t atLeastA = low7 + (0x80 - 'A') * kOnes;
  return w | (((atLeastA ^ aboveZ) & ~w & kHighBits) >> 2);
}
// A hash that agrees with NamesEqual.
std::uint64_t FoldedHash(std::string_view text);

// The literal that stands for the top-level directory in every list.
constexpr std::string_view kRootLabel = "<root>";
// True for "<root>" in any case, and for the empty label.
bool IsRootLabel(std::string_view label);

}  // namespace archive
