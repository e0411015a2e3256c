#include "archive/format.h"

#include <cstring>

std::int32_t ReadLE32(const unsigned char* b) {
  std::uint32_t v = static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
                    (static_cast<std::uint32_t>(b[2]) << 16) |
                    (static_cast<std::uint32_t>(b[3]) << 24);
  return static_cast<std::int32_t>(v);
}

void WriteLE32(unsigned char* b, std::int32_t value) {
  auto v = static_cast<std::uint32_t>(value);
  b[0] = static_cast<unsigned char>(v & 0xFF);
  b[1] = static_cast<unsigned char>((v >> 8) & 0xFF);
  b[2] = static_cast<unsigned char>((v >> 16) & 0xFF);
  b[3] = static_cast<unsigned char>((v >> 24) & 0xFF);
}

void EncodeArchiveStart(unsigned char out[kIndexStart], std::int32_t entryCount) {
  std::memcpy(out, kMagic, 4);
  WriteLE32(out + 4, kVersion);
  WriteLE32(out + 8, kIndexOffset);
  WriteLE32(out + 12, entryCount);
}

void EncodeIndexEntry(unsigned char out[kRecordSize], const IndexEntry& entry) {
  WriteLE32(out, entry.dataOffset);
  WriteLE32(out + 4, entry.dataLength);
  std::memcpy(out + 8, entry.name, kNameSize);
}

IndexEntry DecodeIndexEntry(const unsigned char in[kRecordSize]) {
  IndexEntry e{};
  e.dataOffset = ReadLE32(in);
  e.dataLength = ReadLE32(in + 4);
  std::memcpy(e.name, in + 8, kNameSize);
  return e;
}

std::string_view StoredName(const char (&name)[kNameSize]) {
  return std::string_view(name, strnlen(name, kNameSize));
}

bool MakeStoredName(std::string_view text, char (&name)[kNameSize]) {
  if (text.size() > kMaxNewNameLength || text.find('\0') != std::string_view::npos) return false;
  std::memset(name, 0, kNameSize);
  std::memcpy(name, text.data(), text.size());
  return true;
}

bool NamesEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (FoldByte(static_cast<unsigned char>(a[i])) != FoldByte(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

std::uint64_t FoldedHash(std::string_view text) {
  std::uint64_t h = 1469598103934665603ULL;
  for (char c : text) {
    h ^= FoldByte(static_cast<unsigned char>(c));
    h *= 1099511628211ULL;
  }
  return h;
}

bool IsRootLabel(std::string_view label) { return label.empty() || NamesEqual(label, kRootLabel); }
