// Where each field of a GOB archive lies, byte by byte: the header, and one record of the index.
// The load, the scan, the check and the writers all read and write records through these names,
// so that the layout is written down here and nowhere else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace archive {

// The header: "GOB ", the version, the index offset, then the entry count; the first record follows.
constexpr std::size_t kHeaderVersionAt = 4;
constexpr std::size_t kHeaderIndexOffsetAt = 8;
constexpr std::size_t kHeaderCountAt = 12;
constexpr std::size_t kIndexStart = 16;  // the first record, after the header and entryCount

// A record: the data's offset and length, each a signed 32-bit little-endian field, then the name
// field, kNameSize bytes that end in a zero unless the name fills them all.
constexpr std::size_t kRecordOffsetAt = 0;
constexpr std::size_t kRecordLengthAt = 4;
constexpr std::size_t kRecordNameAt = 8;
constexpr std::size_t kNameSize = 128;
constexpr std::size_t kRecordSize = kRecordNameAt + kNameSize;
static_assert(kRecordSize == 136, "a record is two 32-bit fields and a 128-byte name");

// Little-endian 32-bit fields. Here where the compiler sees them: a scan reads two in every record.
inline std::int32_t ReadLE32(const unsigned char* b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
                                   (static_cast<std::uint32_t>(b[2]) << 16) |
                                   (static_cast<std::uint32_t>(b[3]) << 24));
}

// The fields of one record as the file holds it (kRecordSize bytes at record).
inline std::int32_t RecordOffset(const unsigned char* record) { return ReadLE32(record + kRecordOffsetAt); }
inline std::int32_t RecordLength(const unsigned char* record) { return ReadLE32(record + kRecordLengthAt); }
inline const char* RecordNameField(const unsigned char* record) {
  return reinterpret_cast<const char*>(record + kRecordNameAt);
}
inline char* RecordNameField(unsigned char* record) { return reinterpret_cast<char*>(record + kRecordNameAt); }
// The stored name: the name field's bytes up to the first zero, at most all 128.
inline std::string_view RecordName(const unsigned char* record) {
  const char* field = RecordNameField(record);
  const void* zero = std::memchr(field, 0, kNameSize);
  return std::string_view(
      field, zero == nullptr ? kNameSize : static_cast<std::size_t>(static_cast<const char*>(zero) - field));
}

// Offset of record i's name field in the file.
constexpr std::int64_t NameFieldOffset(std::int64_t i) {
  return static_cast<std::int64_t>(kIndexStart + kRecordNameAt) + static_cast<std::int64_t>(kRecordSize) * i;
}
// Where the data of an archive with n records begins when it is packed.
constexpr std::int64_t PackedDataStart(std::int64_t n) {
  return static_cast<std::int64_t>(kIndexStart) + static_cast<std::int64_t>(kRecordSize) * n;
}

}  // namespace archive
