// What a load finds on disk: whether a journal is whole and the file's, what the file holds of its
// write, and whether a journal says the file is half-written.
#include "files/journal.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "files/file_services.h"
#include "files/journal_internal.h"

namespace files::internal {

namespace {

// The program's paths are in the system's own narrow encoding, which is what a path made from a
// narrow string takes them in.
std::filesystem::path NativePath(const std::string& path) { return std::filesystem::path(path); }

}  // namespace

bool Exists(const std::string& path) {
  std::error_code ec;
  return !path.empty() && std::filesystem::exists(std::filesystem::symlink_status(NativePath(path), ec));
}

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

}  // namespace files::internal

namespace files {

using namespace internal;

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

}  // namespace files
