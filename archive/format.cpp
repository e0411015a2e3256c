/*
 * Turns the header, index records and name fields of an archive into bytes and back, and compares
 * and hashes names without regard to ASCII case. Integers are written byte by byte, so the layout
 * does not depend on the machine's byte order. NamesEqual and FoldedHash load and fold words in
 * the same way, which lets a hash table find a name under other capitals; they must change
 * together.
 */
#include "archive/format.h"

#include <cstring>

namespace archive {

void WriteLE32(unsigned char* b, std::int32_t value) {
  auto v = static_cast<std::uint32_t>(value);
  b[0] = static_cast<unsigned char>(v & 0xFF);
  b[1] = static_cast<unsigned char>((v >> 8) & 0xFF);
  b[2] = static_cast<unsigned char>((v >> 16) & 0xFF);
  b[3] = static_cast<unsigned char>((v >> 24) & 0xFF);
}

void EncodeArchiveStart(unsigned char out[kIndexStart], std::int32_t entryCount) {
  std::memcpy(out, kMagic, 4);
  WriteLE32(out + kHeaderVersionAt, kVersion);
  WriteLE32(out + kHeaderIndexOffsetAt, kIndexOffset);
  WriteLE32(out + kHeaderCountAt, entryCount);
}

void EncodeIndexEntry(unsigned char out[kRecordSize], const IndexEntry& entry) {
  WriteLE32(out + kRecordOffsetAt, entry.dataOffset);
  WriteLE32(out + kRecordLengthAt, entry.dataLength);
  std::memcpy(RecordNameField(out), entry.name, kNameSize);
}

IndexEntry DecodeIndexEntry(const unsigned char in[kRecordSize]) {
  IndexEntry e{};
  e.dataOffset = RecordOffset(in);
  e.dataLength = RecordLength(in);
  std::memcpy(e.name, RecordNameField(in), kNameSize);
  return e;
}

std::string_view StoredName(const char (&name)[kNameSize]) {
  return std::string_view(name, strnlen(name, kNameSize));
}

bool MakeStoredName(std::string_view text, char (&name)[kNameSize]) {
  // A zero inside the text would cut the name when it is read back: StoredName would give "a" for
  // "a\0b".
  if (text.size() > kMaxNewNameLength || text.find('\0') != std::string_view::npos) return false;
  std::memset(name, 0, kNameSize);
  std::memcpy(name, text.data(), text.size());
  return true;
}

namespace {

// n is at most 8. The bytes not copied stay zero, which folding leaves alone, so a short tail is
// handled like a full word.
std::uint64_t LoadWord(const char* p, std::size_t n) {
  std::uint64_t w = 0;
  std::memcpy(&w, p, n);
  return w;
}

}  // namespace

bool NamesEqual(std::string_view a, std::string_view b) {
  // Sizes must be compared first: with the tail padded by zeros, "a" and "a\0" load as the same
  // word.
  if (a.size() != b.size()) return false;
  const std::size_t n = a.size();
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t x = LoadWord(a.data() + i, 8);
    std::uint64_t y = LoadWord(b.data() + i, 8);
    if (x != y && FoldWord(x) != FoldWord(y)) return false;
  }
  if (i < n) {
    std::uint64_t x = LoadWord(a.data() + i, n - i);
    std::uint64_t y = LoadWord(b.data() + i, n - i);
    if (x != y && FoldWord(x) != FoldWord(y)) return false;
  }
  return true;
}

std::uint64_t FoldedHash(std::string_view text) {
  // The length goes into the seed for the same reason: padding alone would not tell such texts
  // apart.
  std::uint64_t h = 0x9E3779B97F4A7C15ULL ^ text.size();
  std::size_t i = 0;
  auto mix = [&h](std::uint64_t w) {
    h = (h ^ w) * 0xFF51AFD7ED558CCDULL;
    h ^= h >> 32;
  };
  for (; i + 8 <= text.size(); i += 8) mix(FoldWord(LoadWord(text.data() + i, 8)));
  if (i < text.size()) mix(FoldWord(LoadWord(text.data() + i, text.size() - i)));
  h *= 0xC4CEB9FE1A85EC53ULL;
  return h ^ (h >> 29);
}

bool IsRootLabel(std::string_view label) { return label.empty() || NamesEqual(label, kRootLabel); }

}  // namespace archive
