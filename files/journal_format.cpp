#include "files/journal_format.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace files::internal {

void Put64(unsigned char* at, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) at[i] = static_cast<unsigned char>(v >> (8 * i));
}
void Put32(unsigned char* at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(v >> (8 * i));
}
std::uint64_t Get64(const unsigned char* at) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | at[i];
  return v;
}
std::uint32_t Get32(const unsigned char* at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | at[i];
  return v;
}

std::uint32_t Crc(std::uint32_t crc, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const Bytef*>(data);
  while (size > 0) {
    const auto n = static_cast<uInt>(std::min<std::size_t>(size, kPiece));
    crc = static_cast<std::uint32_t>(::crc32(crc, bytes, n));
    bytes += n;
    size -= n;
  }
  return crc;
}

std::vector<Chunk> Chunks(const std::vector<InPlaceWrite::Range>& ranges, std::int64_t newSize,
                          std::int64_t dataStart) {
  std::vector<Chunk> chunks;
  std::int64_t data = dataStart;
  for (const InPlaceWrite::Range& r : ranges) {
    for (std::int64_t at = r.offset, end = r.offset + r.length; at < end;) {
      std::int64_t next = std::min(end, (at / kSector + 1) * kSector);
      if (at < kMarkLength && next > kMarkLength) next = kMarkLength;
      if (at < newSize && next > newSize) next = newSize;
      chunks.push_back({at, next - at, data, 0, 0});
      data += next - at;
      at = next;
    }
  }
  return chunks;
}

bool IsZeros(const unsigned char* bytes, std::size_t n) {
  return std::all_of(bytes, bytes + n, [](unsigned char b) { return b == 0; });
}

Verdict ReadHead(File& in, const FileState& file, ReadJournal& j) {
  const std::int64_t size = in.Size();
  unsigned char head[kHeadSize];
  const std::size_t got = in.ReadAt(0, head, std::min<std::int64_t>(std::max<std::int64_t>(size, 0), kHeadSize));
  // A writer killed as soon as it made its journal leaves it empty: it holds nothing, and goes.
  if (size == 0) return Verdict::Torn;
  if (got < sizeof kMagic) return std::memcmp(head, kMagic, got) == 0 ? Verdict::Unknown : Verdict::NotAJournal;
  // A power cut before the journal was flushed may keep its later sectors and not its first: the
  // head then reads as zeros, and that journal too was never flushed, so never acted on.
  if (IsZeros(head, sizeof kMagic)) return Verdict::Torn;
  if (std::memcmp(head, kMagic, sizeof kMagic) != 0) return Verdict::NotAJournal;
  if (got < kHeadSize) return Verdict::Unknown;
  j.device = Get64(head + 8);
  j.inode = Get64(head + 16);
  if (!file.known || j.device != file.device || j.inode != file.inode) return Verdict::OtherFile;
  j.oldSize = static_cast<std::int64_t>(Get64(head + 24));
  j.newSize = static_cast<std::int64_t>(Get64(head + 32));
  const std::uint32_t pathLength = Get32(head + 40);
  const std::uint32_t count = Get32(head + 44);
  j.flags = Get32(head + 48);
  if (pathLength > kMaxPath || count > kMaxRanges || j.oldSize < 0 || j.newSize < 0 ||
      (j.flags & ~(kCompletable | kMarksHeader)) != 0) {
    return Verdict::Torn;
  }
  // A file whose size is neither the old one, the new one nor on the way between them is not the
  // file this journal was written for, whatever its inode; nothing more of the journal is read.
  if (file.size < std::min(j.oldSize, j.newSize) || file.size > std::max(j.oldSize, j.newSize)) {
    return Verdict::OtherFile;
  }
  // The tables are read only when the journal is as long as they say, so a journal claiming more
  // than it holds costs nothing; and no longer than the old file (whose every byte at most the
  // journal holds) and its tables, so a huge one costs nothing either.
  const std::int64_t tables = static_cast<std::int64_t>(kHeadSize + pathLength + std::size_t{count} * kRangeSize);
  const std::int64_t largest =
      tables + j.oldSize +
      (j.oldSize / kSector + 3 * std::int64_t{count} + 1) * static_cast<std::int64_t>(kChunkSize) + 4;
  if (size < tables || size > largest) return Verdict::Torn;
  std::vector<unsigned char> rest(pathLength + std::size_t{count} * kRangeSize);
  if (!rest.empty() && in.ReadAt(static_cast<std::int64_t>(kHeadSize), rest.data(), rest.size()) != rest.size()) {
    return Verdict::Torn;
  }
  j.path.assign(reinterpret_cast<const char*>(rest.data()), pathLength);
  std::int64_t data = 0, end = 0;
  for (std::uint32_t k = 0; k < count; ++k) {
    const unsigned char* r = rest.data() + pathLength + std::size_t{k} * kRangeSize;
    InPlaceWrite::Range range{static_cast<std::int64_t>(Get64(r)), static_cast<std::int64_t>(Get64(r + 8))};
    if (range.offset < end || range.length <= 0 || range.length > j.oldSize - range.offset) return Verdict::Torn;
    end = range.offset + range.length;
    data += range.length;
    j.ranges.push_back(range);
  }
  j.dataStart = tables;
  j.chunks = Chunks(j.ranges, j.newSize, j.dataStart);
  const std::int64_t tableAt = j.dataStart + data;
  const std::int64_t tableSize = static_cast<std::int64_t>(j.chunks.size() * kChunkSize);
  if (size != tableAt + tableSize + 4) return Verdict::Torn;
  std::vector<unsigned char> table(static_cast<std::size_t>(tableSize) + 4);
  if (in.ReadAt(tableAt, table.data(), table.size()) != table.size()) return Verdict::Torn;
  std::uint32_t crc = Crc(0, head, sizeof head);
  crc = Crc(crc, rest.data(), rest.size());
  crc = Crc(crc, table.data(), static_cast<std::size_t>(tableSize));
  if (Get32(table.data() + tableSize) != crc) return Verdict::Torn;
  for (std::size_t k = 0; k < j.chunks.size(); ++k) {
    j.chunks[k].oldCrc = Get32(table.data() + k * kChunkSize);
    j.chunks[k].newCrc = Get32(table.data() + k * kChunkSize + 4);
  }
  return Verdict::Whole;
}

}  // namespace files::internal
