#include "files/journal.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <system_error>

#include "files/file_services.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace files {

namespace {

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

// A short, fixed name for a long path, so that a journal's name always fits a folder entry.
std::string Hash(const std::string& text) {
  std::uint64_t h = 14695981039346656037ull;
  for (unsigned char c : text) h = (h ^ c) * 1099511628211ull;
  char out[17];
  static const char digits[] = "0123456789abcdef";
  for (int i = 15; i >= 0; --i) {
    out[i] = digits[h & 15];
    h >>= 4;
  }
  out[16] = '\0';
  return out;
}

std::string Hex(std::uint64_t v) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  do {
    out.insert(out.begin(), digits[v & 15]);
    v >>= 4;
  } while (v != 0);
  return out;
}

std::string BaseName(const std::string& path) {
  const std::size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The program's paths are in the system's own narrow encoding, which is what a path made from a
// narrow string takes them in.
std::filesystem::path NativePath(const std::string& path) { return std::filesystem::path(path); }

// Whether anything has the name, a link included, without following it.
bool Exists(const std::string& path) {
  std::error_code ec;
  return !path.empty() && std::filesystem::exists(std::filesystem::symlink_status(NativePath(path), ec));
}

// One piece of a range: see the journal's layout above.
using Chunk = JournalChunk;

// The pieces of ranges (sorted, apart), for a file whose new size is newSize; dataStart is where
// the old bytes begin in the journal.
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

// What the file holds of a whole journal's write.
enum class Holds {
  Neither,  // some piece holds neither its old bytes nor its new ones, or the size is neither
  Old,      // every piece its old bytes (or the marked header): nothing of the write is there
  Part,     // each piece one or the other
  New       // every piece its new bytes, at the new size
};

// Looks at each piece of the file; needsPutBack receives, for each, whether its old bytes must be
// written back.
Holds WhatFileHolds(const ReadJournal& j, File& target, std::vector<char>& needsPutBack) {
  const std::int64_t size = target.Size();
  if (size < std::min(j.oldSize, j.newSize) || size > std::max(j.oldSize, j.newSize)) return Holds::Neither;
  std::vector<Chunk> chunks = j.chunks;
  needsPutBack.assign(chunks.size(), 0);
  bool allOld = size == j.oldSize, allNew = size == j.newSize, neither = false;
  // Pieces past the file's end are there only in a file the write has cut to its new size.
  std::size_t inside = chunks.size();
  while (inside > 0 && chunks[inside - 1].offset + chunks[inside - 1].length > size) {
    const Chunk& c = chunks[inside - 1];
    if (c.offset < j.newSize || size > c.offset) neither = true;
    needsPutBack[inside - 1] = 1;
    allOld = false;
    --inside;
  }
  if (neither) return Holds::Neither;
  std::size_t index = 0;
  const bool ok = EachChunk(
      chunks, 0, inside,
      [&](const Chunk& c, unsigned char* buffer, std::size_t n) { return target.ReadAt(c.offset, buffer, n) == n; },
      [&](const Chunk& c, const unsigned char* bytes) {
        const std::size_t k = index++;
        const std::uint32_t crc = Crc(0, bytes, static_cast<std::size_t>(c.length));
        const bool old = crc == c.oldCrc;
        const bool fresh = c.offset < j.newSize && crc == c.newCrc;
        const bool marked = (j.flags & kMarksHeader) != 0 && c.offset == 0 && c.length == kMarkLength &&
                            std::memcmp(bytes, kMarkedHeader, kMarkLength) == 0;
        if (!old && !fresh && !marked) neither = true;
        if (!old) {
          allOld = false;
          needsPutBack[k] = 1;
        }
        if (!fresh && c.offset < j.newSize) allNew = false;
        if (c.offset >= j.newSize) allNew = false;
      });
  if (!ok || neither) return Holds::Neither;
  if (allOld) return Holds::Old;
  return allNew ? Holds::New : Holds::Part;
}

// Puts the old bytes of the pieces marked in needsPutBack back into target, each checked against
// its checksum first, then the old size, and flushes.
bool PutBack(File& journal, const ReadJournal& j, File& target, const std::vector<char>& needsPutBack) {
  std::vector<Chunk> chunks = j.chunks;
  bool ok = true;
  for (std::size_t k = 0; k < chunks.size() && ok;) {
    if (!needsPutBack[k]) {
      ++k;
      continue;
    }
    std::size_t end = k + 1;
    while (end < chunks.size() && needsPutBack[end]) ++end;
    ok = EachChunk(
        chunks, k, end,
        [&](const Chunk& c, unsigned char* buffer, std::size_t n) {
          if (journal.ReadAt(c.dataAt, buffer, n) != n) return false;
          // The run's pieces follow each other in the file and in the journal alike.
          for (std::size_t at = 0, c2 = static_cast<std::size_t>(&c - chunks.data()); at < n; ++c2) {
            if (Crc(0, buffer + at, static_cast<std::size_t>(chunks[c2].length)) != chunks[c2].oldCrc) return false;
            at += static_cast<std::size_t>(chunks[c2].length);
          }
          return target.Seek(c.offset) && target.Write(buffer, n);
        },
        [](const Chunk&, const unsigned char*) {});
    k = end;
  }
  return ok && target.Truncate(j.oldSize) && target.Sync();
}

bool RemoveJournal(const std::string& journal) { return RemoveFile(journal) && SyncFolder(ParentFolder(journal)); }

// The place a journal goes: beside the file when its folder keeps it across a power cut,
// otherwise the state folder; a place that keeps nothing only when no other can be written. A
// journal that does not fit in one place (a full disk) is tried in the next.
std::vector<std::string> JournalPlaces(const std::string& path) {
  std::vector<std::string> places;
  const std::string beside = JournalBeside(path);
  const bool besideKeeps = KeepsAcrossPowerCut(ParentFolder(path));
  if (besideKeeps) places.push_back(beside);
  if (!UsableStateFolder(true).empty()) places.push_back(JournalInStateFolder(path));
  if (!besideKeeps) places.push_back(beside);
  return places;
}

}  // namespace

std::string JournalBeside(const std::string& path) {
  std::string base = BaseName(path);
  // A folder entry holds 255 bytes: a long name is shortened, and made unique again by its hash.
  if (base.size() > 200) base = base.substr(0, 100) + "-" + Hash(base);
  return JoinPath(ParentFolder(path), "." + base + ".parcelscope-journal");
}

std::string JournalInStateFolder(const std::string& path) {
  const std::string state = StateFolder();
  if (state.empty()) return {};
  std::string base = BaseName(path);
  if (base.size() > 100) base.resize(100);
  return JoinPath(state, base + "-" + Hash(path) + ".parcelscope-journal");
}

std::string JournalNoteFor(std::uint64_t device, std::uint64_t inode) {
  const std::string state = StateFolder();
  if (state.empty()) return {};
  return JoinPath(state, "file-" + Hex(device) + "-" + Hex(inode) + ".parcelscope-journal-note");
}

std::string TornJournalName(const std::string& journal) { return journal + "-torn"; }

namespace {

unsigned long ProcessNumber() {
#ifdef _WIN32
  return GetCurrentProcessId();
#else
  return static_cast<unsigned long>(::getpid());
#endif
}

// A journal's name without its "journal": what every kept file of its file begins with.
std::string WithoutJournalWord(const std::string& journal) {
  static const std::string word = "journal";
  if (journal.size() < word.size() || journal.compare(journal.size() - word.size(), word.size(), word) != 0) {
    return journal;
  }
  return journal.substr(0, journal.size() - word.size());
}

// The note of the file in state: the path of the journal it names, when it is this user's note.
// A note is written after its journal is whole and goes after it, so one whose journal is gone is
// only left over.
std::string ReadNote(const FileState& state, bool& present) {
  present = false;
  if (!state.known || UsableStateFolder(false).empty()) return {};
  const std::string bytes =
      ReadOwnNote(JournalNoteFor(state.device, state.inode), sizeof kNoteMagic + kMaxPath, present);
  if (bytes.size() <= sizeof kNoteMagic || bytes.compare(0, sizeof kNoteMagic, kNoteMagic, sizeof kNoteMagic) != 0) {
    return {};
  }
  return bytes.substr(sizeof kNoteMagic);
}

// Not flushed: the note serves the file's other names after a kill; after a power cut the journal
// is still found under the name it was written for, and a reader through another name finds the
// header marked invalid.
void WriteNote(const std::string& note, const std::string& journal) {
  if (note.empty()) return;
  RemoveOwnNote(note);
  WriteOwnNote(note, std::string(kNoteMagic, sizeof kNoteMagic) + journal);
}

// Every name a journal of the file at resolved may have: beside it, in the state folder under its
// path, and where the note of the file itself says.
// byNote receives the one the note names when it is none of the others: a journal found only that
// way may be another file's whose inode this one has since been given, and counts only when it
// fits this file.
std::vector<std::string> JournalCandidates(const std::string& resolved, const FileState& state, bool& noted,
                                           std::string* byNote = nullptr) {
  std::vector<std::string> names{JournalBeside(resolved)};
  if (!UsableStateFolder(false).empty()) names.push_back(JournalInStateFolder(resolved));
  const std::string fromNote = ReadNote(state, noted);
  if (!fromNote.empty() && std::find(names.begin(), names.end(), fromNote) == names.end()) {
    names.push_back(fromNote);
    if (byNote != nullptr) *byNote = fromNote;
  }
  return names;
}

struct Examined {
  OwnFile found = OwnFile::Missing;
  Verdict verdict = Verdict::NotAJournal;
  ReadJournal j;
  File journal;
};

// A journal a load has found not to fit its file, and the two as they were then: the check of the
// opened file that follows under the readers' lock finds them the same, and reads neither again.
struct Unfitting {
  FileState journal;
  FileState file;
};
std::map<std::string, Unfitting>& UnfittingJournals() {
  static std::map<std::string, Unfitting> journals;
  return journals;
}

Examined Examine(const std::string& name, const FileState& state) {
  Examined e;
  e.found = OpenOwnFile(name, e.journal);
  if (e.found == OwnFile::Opened) e.verdict = ReadHead(e.journal, state, e.j);
  return e;
}

}  // namespace

std::string KeptJournalName(const std::string& journal) {
  // Random, not counted: the process number is anyone's to see, and a file put at the next name
  // beforehand would take the undo away.
  static std::random_device source;
  const std::uint64_t number = (static_cast<std::uint64_t>(source()) << 32) ^ source();
  return WithoutJournalWord(journal) + std::to_string(ProcessNumber()) + "-" + std::to_string(number) + ".undo";
}

std::string KeptPrefixBeside(const std::string& path) { return WithoutJournalWord(JournalBeside(path)); }

std::string KeptPrefixInStateFolder(const std::string& path) {
  const std::string journal = JournalInStateFolder(path);
  return journal.empty() ? std::string() : WithoutJournalWord(journal);
}

bool JournaledContents(File& journal, const FileState& state, std::int64_t& offset, std::int64_t& length) {
  ReadJournal j;
  if (ReadHead(journal, state, j) != Verdict::Whole || (j.flags & kCompletable) != 0) return false;
  // One range over the whole old file, or none for a file that was empty.
  if (j.oldSize > 0 && (j.ranges.size() != 1 || j.ranges[0].offset != 0 || j.ranges[0].length != j.oldSize)) {
    return false;
  }
  if (j.oldSize == 0 && !j.ranges.empty()) return false;
  // Each piece of the old bytes is checked: what is put back from here is what was journaled.
  bool intact = true;
  const bool read = EachChunk(
      j.chunks, 0, j.chunks.size(),
      [&](const Chunk& c, unsigned char* buffer, std::size_t n) { return journal.ReadAt(c.dataAt, buffer, n) == n; },
      [&](const Chunk& c, const unsigned char* bytes) {
        intact = intact && Crc(0, bytes, static_cast<std::size_t>(c.length)) == c.oldCrc;
      });
  if (!read || !intact) return false;
  offset = j.dataStart;
  length = j.oldSize;
  return true;
}

bool HasJournal(const std::string& path) {
  const std::string resolved = ResolvedPath(path);
  return Exists(JournalBeside(resolved)) || Exists(JournalInStateFolder(resolved));
}

bool JournalNames(const std::string& path, const FileState& state) {
  const std::string resolved = ResolvedPath(path);
  bool noted = false;
  for (const std::string& candidate : JournalCandidates(resolved, state, noted)) {
    const auto known = UnfittingJournals().find(candidate);
    if (known != UnfittingJournals().end()) {
      File look;
      if (OpenOwnFile(candidate, look) == OwnFile::Opened && StateOf(look) == known->second.journal &&
          state == known->second.file) {
        continue;
      }
    }
    Examined e = Examine(candidate, state);
    // A journal that cannot be looked at may be the one that says the file is half-written.
    if (e.found == OwnFile::Unreadable) return true;
    if (e.found != OwnFile::Opened || e.verdict != Verdict::Whole) continue;
    File target(resolved, File::Mode::Read);
    std::vector<char> needs;
    if (!target.IsOpen()) return true;
    if (WhatFileHolds(e.j, target, needs) != Holds::Neither) return true;
  }
  return false;
}

InPlaceWrite::~InPlaceWrite() {
  if (open_) Undo();
}

InPlaceWrite::Begun InPlaceWrite::Begin(File& target, const std::string& path, const std::vector<Range>& ranges,
                                        const std::vector<std::string>& newBytes) {
  if (newBytes.size() != ranges.size()) return Begun::NoJournal;
  for (std::size_t k = 0; k < ranges.size(); ++k) {
    if (newBytes[k].size() != static_cast<std::size_t>(ranges[k].length)) return Begun::NoJournal;
  }
  const std::int64_t size = target.Size();
  NewContents next;
  next.size = size;
  next.completable = true;
  // The new contents are the file's own bytes with each range's new ones over them.
  next.read = [&target, &ranges, &newBytes](std::int64_t offset, void* buffer, std::size_t n) {
    if (target.ReadAt(offset, buffer, n) != n) return false;
    auto* out = static_cast<char*>(buffer);
    const std::int64_t end = offset + static_cast<std::int64_t>(n);
    for (std::size_t k = 0; k < ranges.size(); ++k) {
      const std::int64_t from = std::max(offset, ranges[k].offset);
      const std::int64_t to = std::min(end, ranges[k].offset + ranges[k].length);
      if (from < to) {
        std::memcpy(out + (from - offset), newBytes[k].data() + (from - ranges[k].offset),
                    static_cast<std::size_t>(to - from));
      }
    }
    return true;
  };
  return Begin(target, path, ranges, next);
}

InPlaceWrite::Begun InPlaceWrite::Begin(File& target, const std::string& path, const std::vector<Range>& ranges,
                                        const NewContents& next) {
  switch (ExcludeReaders(target, kWriterWait)) {
    case LockWait::Held:
      break;
    case LockWait::Busy:
      return Begun::Busy;
    case LockWait::Failed:
      return Begun::NoJournal;
  }
  const FileState state = StateOf(target);
  if (!state.known || next.size < 0 || !next.read) return Begun::NoJournal;
  std::vector<Range> kept;
  withNewBytes_ = next.completable;
  for (Range r : ranges) {
    r.length = std::min(r.length, state.size - r.offset);
    if (r.offset < 0 || r.length <= 0) continue;
    // The pieces are checked in order at the next load; ranges given out of order or over each
    // other are no write this journal can describe.
    if (!kept.empty() && r.offset < kept.back().offset + kept.back().length) return Begun::NoJournal;
    kept.push_back(r);
  }
  const std::int64_t dataStart = static_cast<std::int64_t>(kHeadSize + path.size() + kept.size() * kRangeSize);
  std::vector<Chunk> chunks = Chunks(kept, next.size, dataStart);
  // The new bytes' checksums first: the new contents may be a file as large as the old one.
  std::size_t inNew = 0;
  while (inNew < chunks.size() && chunks[inNew].offset < next.size) ++inNew;
  if (!EachChunk(
          chunks, 0, inNew,
          [&](const Chunk& c, unsigned char* buffer, std::size_t n) { return next.read(c.offset, buffer, n); },
          [](Chunk& c, const unsigned char* bytes) {
            c.newCrc = Crc(0, bytes, static_cast<std::size_t>(c.length));
          })) {
    return Begun::NoJournal;
  }
  std::vector<unsigned char> head(static_cast<std::size_t>(dataStart));
  std::memcpy(head.data(), kMagic, sizeof kMagic);
  Put64(head.data() + 8, state.device);
  Put64(head.data() + 16, state.inode);
  Put64(head.data() + 24, static_cast<std::uint64_t>(state.size));
  Put64(head.data() + 32, static_cast<std::uint64_t>(next.size));
  Put32(head.data() + 40, static_cast<std::uint32_t>(path.size()));
  Put32(head.data() + 44, static_cast<std::uint32_t>(kept.size()));
  Put32(head.data() + 48, (next.completable ? kCompletable : 0) | (next.marksHeader ? kMarksHeader : 0));
  std::memcpy(head.data() + kHeadSize, path.data(), path.size());
  for (std::size_t k = 0; k < kept.size(); ++k) {
    unsigned char* r = head.data() + kHeadSize + path.size() + k * kRangeSize;
    Put64(r, static_cast<std::uint64_t>(kept[k].offset));
    Put64(r + 8, static_cast<std::uint64_t>(kept[k].length));
  }

  // Writes the whole journal into the file made for it; false when any of it failed.
  auto write = [&](File& journal) {
    bool ok = journal.Write(head.data(), head.size());
    // The old bytes gather in one buffer, written when it is full: a rename of a thousand names
    // journals a thousand pieces of 128 bytes, which one write each made twice as slow.
    auto buffer = std::make_unique_for_overwrite<unsigned char[]>(kPiece);
    std::size_t used = 0;
    ok = ok && EachChunk(
                   chunks, 0, chunks.size(),
                   [&](const Chunk& c, unsigned char* piece, std::size_t n) {
                     if (target.ReadAt(c.offset, piece, n) != n) return false;
                     if (kPiece - used < n) {
                       if (!journal.Write(buffer.get(), used)) return false;
                       used = 0;
                     }
                     std::memcpy(buffer.get() + used, piece, n);
                     used += n;
                     return true;
                   },
                   [](Chunk& c, const unsigned char* bytes) {
                     c.oldCrc = Crc(0, bytes, static_cast<std::size_t>(c.length));
                   });
    ok = ok && journal.Write(buffer.get(), used);
    std::vector<unsigned char> table(chunks.size() * kChunkSize + 4);
    for (std::size_t k = 0; k < chunks.size(); ++k) {
      Put32(table.data() + k * kChunkSize, chunks[k].oldCrc);
      Put32(table.data() + k * kChunkSize + 4, chunks[k].newCrc);
    }
    std::uint32_t crc = Crc(0, head.data(), head.size());
    crc = Crc(crc, table.data(), table.size() - 4);
    Put32(table.data() + table.size() - 4, crc);
    // The journal and its name are on the disk before the first byte of the file changes.
    ok = ok && journal.Write(table.data(), table.size()) && journal.Sync();
    return journal.Close() && ok;
  };
  // The note goes first, naming the journal about to be written: a load through another name that
  // finds it while the journal is being written waits for this writer's lock, and after a kill
  // finds the journal as the kill left it, whole or torn.
  const bool noting = !UsableStateFolder(false).empty();
  if (noting) notePath_ = JournalNoteFor(state.device, state.inode);
  for (const std::string& place : JournalPlaces(path)) {
    // A journal already there belongs to a write a load could not put back; it is never replaced.
    File journal(place, File::Mode::CreateExclusive);
    if (!journal.IsOpen()) continue;
    if (noting) WriteNote(notePath_, place);
    if (write(journal) && SyncFolder(ParentFolder(place))) {
      journalPath_ = place;
      break;
    }
    journal.Close();
    RemoveFile(place);
  }
  if (journalPath_.empty()) {
    ForgetNote();
    return Begun::NoJournal;
  }
  target_ = &target;
  path_ = path;
  state_ = state;
  oldSize_ = state.size;
  chunks_ = std::move(chunks);
  oldBytesAt_ = dataStart;
  open_ = true;
  return Begun::Ready;
}

bool InPlaceWrite::MarkHeader() {
  if (!open_ || target_ == nullptr) return false;
  return target_->Seek(0) && target_->Write(kMarkedHeader, sizeof kMarkedHeader) && target_->Sync();
}

bool InPlaceWrite::Commit() { return Finish(nullptr); }

bool InPlaceWrite::CommitKeeping(std::string& keptAs) { return Finish(&keptAs); }

void InPlaceWrite::ForgetNote() {
  if (!notePath_.empty()) RemoveOwnNote(notePath_);
  notePath_.clear();
}

bool InPlaceWrite::Finish(std::string* keptAs) {
  if (!open_) return false;
  if (!target_->Sync()) {
    if (keptAs != nullptr) keptAs->clear();
    Undo();
    return false;
  }
  // A journal renamed away is gone from where a load looks as surely as one removed: once the
  // rename is on the disk, the write is done, and the journal's old bytes are the file as it was.
  // As with a removal, a folder that cannot be flushed after it leaves the write done.
  if (keptAs != nullptr) {
    if (!withNewBytes_ && RenameFileExclusive(journalPath_, *keptAs)) {
      SyncFolder(ParentFolder(journalPath_));
      ForgetNote();
      open_ = false;
      return true;
    }
    keptAs->clear();
  }
  // Once the journal's removal is on the disk, a power cut can no longer undo the write. A journal
  // of a write that keeps the file's size cannot undo it anyway: the file now holds its new bytes,
  // and a load that finds them there only removes the journal.
  if (withNewBytes_ && RemoveFile(journalPath_)) {
    ForgetNote();
    open_ = false;
    return true;
  }
  if (!RemoveJournal(journalPath_)) {
    // The journal would take the file back at the next load: better now, while the program can
    // still say so.
    if (!Exists(journalPath_)) {
      ForgetNote();
      open_ = false;
      return true;
    }
    Undo();
    return false;
  }
  ForgetNote();
  open_ = false;
  return true;
}

bool InPlaceWrite::Undo() {
  if (!open_) return false;
  open_ = false;
  File journal(journalPath_, File::Mode::Read);
  if (!journal.IsOpen()) return false;
  // The writer puts back every piece: it knows its own journal, whatever the failed write left.
  ReadJournal j;
  j.oldSize = oldSize_;
  j.chunks = chunks_;
  std::vector<char> all(chunks_.size(), 1);
  // A failed write marks the file failed; the undo needs a file that writes again.
  File again(path_, File::Mode::Update);
  const FileState now = StateOf(again);
  bool ok = again.IsOpen() && now.inode == state_.inode && now.device == state_.device &&
            PutBack(journal, j, again, all);
  ok = again.Close() && ok;
  journal.Close();
  ok = ok && RemoveJournal(journalPath_);
  if (ok) ForgetNote();
  return ok;
}

namespace {

// Puts back the journal at journalPath of the file at resolved, under the writers' lock. One found
// only by the note (byNote) is passed over without a word unless it is this file's: None then.
Recovery RecoverFrom(const std::string& resolved, const std::string& journalPath, bool byNote) {
  Recovery done{Recovery::Kind::None, journalPath, {}};
  File target(resolved, File::Mode::Update);
  const FileState state = StateOf(target);
  Examined e = Examine(journalPath, state);
  switch (e.found) {
    case OwnFile::Missing:
      return done;  // gone meanwhile: its writer finished it, or another load put it back
    case OwnFile::NotOurs:
      done.kind = Recovery::Kind::NotOurs;
      return done;
    case OwnFile::Unreadable:
      done.kind = Recovery::Kind::Failed;
      return done;
    case OwnFile::Opened:
      break;
  }
  if (byNote &&
      (e.verdict == Verdict::NotAJournal || e.verdict == Verdict::OtherFile || e.verdict == Verdict::Unknown)) {
    return done;
  }
  switch (e.verdict) {
    case Verdict::NotAJournal:
      done.kind = Recovery::Kind::NotOurs;
      return done;
    case Verdict::OtherFile:
      done.kind = target.IsOpen() || !Exists(resolved) ? Recovery::Kind::Mismatch : Recovery::Kind::Failed;
      return done;
    case Verdict::Torn:
      // Its writer died before the journal was whole, so before the file was touched.
      e.journal.Close();
      RemoveJournal(journalPath);
      return done;
    case Verdict::Unknown: {
      // Too little of it to say whose it was, or whether its writer lived to touch the file: set
      // aside rather than removed, so that it is not met again and whoever wants it still has it.
      e.journal.Close();
      done.kind = Recovery::Kind::SetAside;
      done.setAsideAs = TornJournalName(journalPath);
      if (!RenameFile(journalPath, done.setAsideAs)) done.setAsideAs.clear();
      SyncFolder(ParentFolder(journalPath));
      return done;
    }
    case Verdict::Whole:
      break;
  }
  if (!target.IsOpen()) {
    done.kind = Recovery::Kind::Failed;
    return done;
  }
  switch (ExcludeReaders(target, kWriterWait)) {
    case LockWait::Held:
      break;
    case LockWait::Busy:
      done.kind = Recovery::Kind::Busy;
      return done;
    case LockWait::Failed:
      done.kind = Recovery::Kind::Failed;
      return done;
  }
  std::vector<char> needs;
  switch (WhatFileHolds(e.j, target, needs)) {
    case Holds::Neither:
      if (!byNote) done.kind = Recovery::Kind::Mismatch;
      UnfittingJournals()[journalPath] = {StateOf(e.journal), StateOf(target)};
      return done;
    case Holds::New:
      if ((e.j.flags & kCompletable) != 0) {
        // The write was finished; only its journal's removal was lost. The file is flushed first,
        // so the write stays done once the journal is gone.
        e.journal.Close();
        done.kind = target.Sync() && RemoveJournal(journalPath) ? Recovery::Kind::Completed : Recovery::Kind::Failed;
        return done;
      }
      break;
    case Holds::Old:
    case Holds::Part:
      break;
  }
  bool ok = PutBack(e.journal, e.j, target, needs);
  ok = target.Close() && ok;
  e.journal.Close();
  done.kind = ok && RemoveJournal(journalPath) ? Recovery::Kind::Undone : Recovery::Kind::Failed;
  return done;
}

// Of two places' outcomes, the one a load must act on: a file that may be half-written first,
// then one put back, then a journal left alone.
int Weight(Recovery::Kind kind) {
  switch (kind) {
    case Recovery::Kind::None:
      return 0;
    case Recovery::Kind::NotOurs:
      return 1;
    case Recovery::Kind::SetAside:
      return 1;
    case Recovery::Kind::Mismatch:
      return 1;
    case Recovery::Kind::Completed:
      return 2;
    case Recovery::Kind::Undone:
      return 2;
    case Recovery::Kind::Busy:
      return 3;
    case Recovery::Kind::Failed:
      return 4;
  }
  return 0;
}

}  // namespace

Recovery RecoverInterruptedWrite(const std::string& path) {
  Recovery recovery;
  const std::string resolved = ResolvedPath(path);
  const FileState state = StateOfPath(resolved);
  bool noted = false;
  std::string byNote;
  std::vector<std::string> ours;
  // A note that names a journal which is not this file's is left over: it goes, without a word.
  bool staleNote = false;
  for (const std::string& candidate : JournalCandidates(resolved, state, noted, &byNote)) {
    // What is not this user's own file, or is no journal of this program's, is looked at no further
    // and needs no lock: it says nothing about the file, and no live writer of ours is making it.
    File look;
    const OwnFile found = OpenOwnFile(candidate, look);
    if (found == OwnFile::Missing) continue;
    if (candidate == byNote && found == OwnFile::NotOurs) {
      staleNote = true;
      continue;
    }
    if (found == OwnFile::Opened) {
      unsigned char magic[sizeof kMagic];
      const std::size_t got =
          look.ReadAt(0, magic, std::min<std::int64_t>(std::max<std::int64_t>(look.Size(), 0), sizeof magic));
      const bool journal = got == sizeof magic ? std::memcmp(magic, kMagic, sizeof magic) == 0 || IsZeros(magic, got)
                                               : std::memcmp(magic, kMagic, got) == 0;
      if (!journal && candidate == byNote) {
        staleNote = true;
        continue;
      }
      if (!journal) {
        if (Weight(Recovery::Kind::NotOurs) > Weight(recovery.kind))
          recovery = {Recovery::Kind::NotOurs, candidate, {}};
        continue;
      }
    } else if (found == OwnFile::NotOurs) {
      if (Weight(Recovery::Kind::NotOurs) > Weight(recovery.kind))
        recovery = {Recovery::Kind::NotOurs, candidate, {}};
      continue;
    }
    ours.push_back(candidate);
  }
  // A note whose journal is gone is only left over from a write that ended, or that was put back.
  auto forgetStaleNote = [&] {
    if (!noted) return;
    bool present = false;
    const std::string journal = ReadNote(state, present);
    File look;
    if (present && (staleNote || journal.empty() || OpenOwnFile(journal, look) == OwnFile::Missing)) {
      RemoveOwnNote(JournalNoteFor(state.device, state.inode));
    }
  };
  if (ours.empty()) {
    forgetStaleNote();
    return recovery;
  }

  // The writers' lock first: a live writer in place holds it, and its journal is not ours to touch.
  // Within a command of this process that holds it already, the journal is its own failed write's.
  FileLock lock;
  switch (FileLock::HeldHere(resolved) ? FileLock::Result::Locked : lock.Acquire(resolved, kWriterLockWait)) {
    case FileLock::Result::Locked:
      break;
    case FileLock::Result::Busy:
      return ours.empty() ? recovery : Recovery{Recovery::Kind::Busy, ours.front(), {}};
    case FileLock::Result::Failed:
      return ours.empty() ? recovery : Recovery{Recovery::Kind::Mismatch, ours.front(), {}};
  }
  // A journal left alone beside the archive makes the next write put its own in the state folder,
  // so every place is looked at.
  for (const std::string& journal : ours) {
    const Recovery found = RecoverFrom(resolved, journal, journal == byNote);
    if (journal == byNote && found.kind == Recovery::Kind::None) staleNote = true;
    if (Weight(found.kind) > Weight(recovery.kind)) recovery = found;
  }
  forgetStaleNote();
  return recovery;
}

}  // namespace files
