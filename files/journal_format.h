// The journal's layout on disk, shared by the files that write, check and put back journals: its
// head and tables, the pieces its ranges are cut into, and the reading of a journal's head.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "files/journal.h"

namespace files::internal {

// The journal: a fixed head, the journaled file's resolved path, the ranges, their old bytes one
// after another, a table with a checksum of the old and of the new bytes of every piece of the
// ranges, and a CRC-32 of everything but the old bytes (each piece of which its own checksum
// covers). The pieces are the ranges cut at every sector of the disk (a write that is cut short
// reaches the disk a sector at a time), after the file's first four bytes and at the file's new
// size, so that after a kill or a power cut each piece holds its old bytes or its new ones: a load
// puts a journal back only over a file of which that holds, so a journal left from another
// write, or one of a file that has since been given other contents, changes nothing.
//
// A journal whose length or checksum does not add up was cut short by the kill or the power cut
// that stopped its writer before the file was touched.
constexpr char kMagic[8] = {'P', 'S', 'J', 'R', 'N', 'L', '\0', '\2'};
// magic, device, inode, old size, new size, path length, ranges, flags
constexpr std::size_t kHeadSize = 8 + 8 + 8 + 8 + 8 + 4 + 4 + 4;
constexpr std::uint32_t kCompletable = 1;
constexpr std::uint32_t kMarksHeader = 2;
constexpr std::size_t kRangeSize = 16;
constexpr std::size_t kChunkSize = 8;
constexpr std::int64_t kSector = 512;
constexpr std::int64_t kMarkLength = 4;
constexpr std::size_t kPiece = std::size_t{1} << 20;
// A journal of a file that holds several paths' worth of bytes would be no journal of ours.
constexpr std::uint32_t kMaxPath = 32768;
constexpr std::uint32_t kMaxRanges = 1u << 20;
// The note in the state folder that says where the journal of a file (by device and inode) is.
constexpr char kNoteMagic[8] = {'P', 'S', 'J', 'N', 'O', 'T', 'E', '\1'};

void Put64(unsigned char* at, std::uint64_t v);
void Put32(unsigned char* at, std::uint32_t v);
std::uint64_t Get64(const unsigned char* at);
std::uint32_t Get32(const unsigned char* at);

std::uint32_t Crc(std::uint32_t crc, const void* data, std::size_t size);

// One piece of a range: see the journal's layout above.
using Chunk = JournalChunk;

// The pieces of ranges (sorted, apart), for a file whose new size is newSize; dataStart is where
// the old bytes begin in the journal.
std::vector<Chunk> Chunks(const std::vector<InPlaceWrite::Range>& ranges, std::int64_t newSize,
                          std::int64_t dataStart);

// Reads the chunks of [first, last) that follow each other in the file, in runs of at most kPiece
// bytes, and hands each chunk's bytes to take; read(offset, buffer, n) reads the file's bytes.
template <typename Read, typename Take>
bool EachChunk(std::vector<Chunk>& chunks, std::size_t first, std::size_t last, Read read, Take take) {
  auto buffer = std::make_unique_for_overwrite<unsigned char[]>(kPiece);
  for (std::size_t k = first; k < last;) {
    std::size_t end = k + 1;
    std::int64_t length = chunks[k].length;
    while (end < last && chunks[end].offset == chunks[end - 1].offset + chunks[end - 1].length &&
           length + chunks[end].length <= static_cast<std::int64_t>(kPiece)) {
      length += chunks[end].length;
      ++end;
    }
    if (!read(chunks[k], buffer.get(), static_cast<std::size_t>(length))) return false;
    const unsigned char* at = buffer.get();
    for (std::size_t c = k; c < end; ++c) {
      take(chunks[c], at);
      at += chunks[c].length;
    }
    k = end;
  }
  return true;
}

// The journal of a load, as its head and tables describe it.
struct ReadJournal {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t oldSize = 0;
  std::int64_t newSize = 0;
  std::uint32_t flags = 0;
  std::string path;
  std::vector<InPlaceWrite::Range> ranges;
  std::vector<Chunk> chunks;
  std::int64_t dataStart = 0;
};

// What a journal is, looked at as little as that takes: the head first, which says whose file it
// is, then only for the file's own the tables, never the old bytes.
enum class Verdict {
  NotAJournal,  // no journal of this program's at all
  OtherFile,    // a journal of another file
  Unknown,      // the beginning of a journal, too short to say whose file it is
  Torn,         // a journal of this file cut short: its writer died before it touched the file
  Whole         // a journal of this file, whole
};

// Whether the n bytes are all zeros, as a journal's head reads when a power cut kept its later
// sectors and not its first.
bool IsZeros(const unsigned char* bytes, std::size_t n);

// What the journal open at in is for the file in the state file, its head and tables read into j.
Verdict ReadHead(File& in, const FileState& file, ReadJournal& j);

}  // namespace files::internal
