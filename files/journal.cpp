#include "files/journal.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

#include "files/file_services.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace platform {

namespace {

// The journal: a fixed head, the journaled file's resolved path, the ranges, their old bytes one
// after another, then (when the head's flag says so) their new bytes likewise, and a CRC-32 of
// everything before it. A journal whose length or checksum does not
// add up was cut short by the kill or the power cut that stopped its writer before the file was
// touched, and is of no use to anyone.
constexpr char kMagic[8] = {'P', 'S', 'J', 'R', 'N', 'L', '\0', '\1'};
// magic, device, inode, old size, path length, ranges, flags
constexpr std::size_t kHeadSize = 8 + 8 + 8 + 8 + 4 + 4 + 4;
constexpr std::uint32_t kWithNewBytes = 1;
constexpr std::size_t kRangeSize = 16;
constexpr std::size_t kPiece = std::size_t{1} << 20;
// A journal of a file that holds several paths' worth of bytes would be no journal of ours.
constexpr std::uint32_t kMaxPath = 32768;
constexpr std::uint32_t kMaxRanges = 1u << 20;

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

std::string BaseName(const std::string& path) {
  const std::size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The program's paths are in the system's own narrow encoding, which is what a path made from a
// narrow string takes them in.
std::filesystem::path NativePath(const std::string& path) { return std::filesystem::path(path); }

bool Exists(const std::string& path) {
  std::error_code ec;
  return !path.empty() && std::filesystem::exists(NativePath(path), ec);
}

// The journal's place for the file at path: beside it when its folder takes a new file and keeps
// it across a power cut, otherwise the state folder; a place that keeps nothing only when no other
// can be written. Creates the journal there; name receives its path.
File CreateJournal(const std::string& path, std::string& name) {
  struct Place {
    std::string folder;
    std::string journal;
  };
  const Place beside{ParentFolder(path), JournalBeside(path)};
  auto create = [&name](const Place& place) {
    // A journal already there belongs to a write a load could not put back; it is never replaced.
    File journal(place.journal, File::Mode::CreateExclusive);
    if (journal.IsOpen()) name = place.journal;
    return journal;
  };
  // Most often the archive's own folder takes it and keeps it: nothing else is looked at.
  const bool besideKeeps = KeepsAcrossPowerCut(beside.folder);
  if (besideKeeps) {
    if (File journal = create(beside); journal.IsOpen()) return journal;
  }
  const std::string stateFolder = StateFolder();
  if (!stateFolder.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(NativePath(stateFolder), ec);
    std::filesystem::permissions(NativePath(stateFolder), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace, ec);
    // The archive's folder could not take the journal, or keeps nothing: the state folder, whatever
    // it keeps, is then as good a place as any that is left.
    if (File journal = create({stateFolder, JournalInStateFolder(path)}); journal.IsOpen()) return journal;
  }
  // A place that keeps nothing across a power cut only when no other can be written.
  if (!besideKeeps) {
    if (File journal = create(beside); journal.IsOpen()) return journal;
  }
  name.clear();
  return File();
}

// The journal of a load: its head and ranges read and checked against its length and checksum.
struct ReadJournal {
  bool whole = false;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t oldSize = 0;
  std::string path;
  std::vector<InPlaceWrite::Range> ranges;
  std::int64_t dataStart = 0;
  std::int64_t newStart = -1;  // where the new bytes begin, when the journal has them
};

ReadJournal Read(File& in) {
  ReadJournal j;
  const std::int64_t size = in.Size();
  unsigned char head[kHeadSize];
  if (size < static_cast<std::int64_t>(kHeadSize + 4) || in.ReadAt(0, head, sizeof head) != sizeof head ||
      std::memcmp(head, kMagic, sizeof kMagic) != 0) {
    return j;
  }
  j.device = Get64(head + 8);
  j.inode = Get64(head + 16);
  j.oldSize = static_cast<std::int64_t>(Get64(head + 24));
  const std::uint32_t pathLength = Get32(head + 32);
  const std::uint32_t count = Get32(head + 36);
  const std::uint32_t flags = Get32(head + 40);
  if (pathLength > kMaxPath || count > kMaxRanges || j.oldSize < 0 || (flags & ~kWithNewBytes) != 0) return j;
  std::int64_t at = static_cast<std::int64_t>(kHeadSize);
  std::vector<unsigned char> rest(pathLength + std::size_t{count} * kRangeSize);
  if (!rest.empty() && in.ReadAt(at, rest.data(), rest.size()) != rest.size()) return j;
  j.path.assign(reinterpret_cast<const char*>(rest.data()), pathLength);
  std::int64_t data = 0;
  for (std::uint32_t k = 0; k < count; ++k) {
    const unsigned char* r = rest.data() + pathLength + std::size_t{k} * kRangeSize;
    InPlaceWrite::Range range{static_cast<std::int64_t>(Get64(r)), static_cast<std::int64_t>(Get64(r + 8))};
    if (range.offset < 0 || range.length < 0 || range.offset + range.length > j.oldSize) return j;
    data += range.length;
    j.ranges.push_back(range);
  }
  j.dataStart = at + static_cast<std::int64_t>(rest.size());
  if ((flags & kWithNewBytes) != 0) {
    j.newStart = j.dataStart + data;
    data *= 2;
  }
  if (j.dataStart + data + 4 != size) return j;
  // The checksum covers the head, the path, the ranges and the bytes.
  std::uint32_t crc = Crc(0, head, sizeof head);
  crc = Crc(crc, rest.data(), rest.size());
  auto buffer = std::make_unique_for_overwrite<unsigned char[]>(kPiece);
  for (std::int64_t done = 0; done < data;) {
    const auto n = static_cast<std::size_t>(std::min<std::int64_t>(data - done, kPiece));
    if (in.ReadAt(j.dataStart + done, buffer.get(), n) != n) return j;
    crc = Crc(crc, buffer.get(), n);
    done += static_cast<std::int64_t>(n);
  }
  unsigned char stored[4];
  if (in.ReadAt(size - 4, stored, 4) != 4 || Get32(stored) != crc) return j;
  j.whole = true;
  return j;
}

// Puts the journal's old bytes and size back into target, and flushes it.
bool PutBack(File& journal, const ReadJournal& j, File& target) {
  auto buffer = std::make_unique_for_overwrite<unsigned char[]>(kPiece);
  std::int64_t from = j.dataStart;
  for (const InPlaceWrite::Range& r : j.ranges) {
    for (std::int64_t done = 0; done < r.length;) {
      const auto n = static_cast<std::size_t>(std::min<std::int64_t>(r.length - done, kPiece));
      if (journal.ReadAt(from, buffer.get(), n) != n) return false;
      if (!target.Seek(r.offset + done) || !target.Write(buffer.get(), n)) return false;
      from += static_cast<std::int64_t>(n);
      done += static_cast<std::int64_t>(n);
    }
  }
  return target.Truncate(j.oldSize) && target.Sync();
}

bool RemoveJournal(const std::string& journal) {
  return RemoveFile(journal) && SyncFolder(ParentFolder(journal));
}

// True when target holds every new byte of the journal: the write it began was finished.
bool HoldsNewBytes(File& journal, const ReadJournal& j, File& target) {
  if (j.newStart < 0) return false;
  std::int64_t from = j.newStart;
  for (const InPlaceWrite::Range& r : j.ranges) {
    std::string expected(static_cast<std::size_t>(r.length), '\0'), now(static_cast<std::size_t>(r.length), '\0');
    if (journal.ReadAt(from, expected.data(), expected.size()) != expected.size() ||
        target.ReadAt(r.offset, now.data(), now.size()) != now.size() || expected != now) {
      return false;
    }
    from += r.length;
  }
  return true;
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

}  // namespace

std::string KeptJournalName(const std::string& journal) {
  static unsigned long next = 0;
  return WithoutJournalWord(journal) + std::to_string(ProcessNumber()) + "-" + std::to_string(++next) + ".undo";
}

std::string KeptPrefixBeside(const std::string& path) { return WithoutJournalWord(JournalBeside(path)); }

std::string KeptPrefixInStateFolder(const std::string& path) {
  const std::string journal = JournalInStateFolder(path);
  return journal.empty() ? std::string() : WithoutJournalWord(journal);
}

bool JournaledContents(File& journal, const FileState& state, std::int64_t& offset, std::int64_t& length) {
  const ReadJournal j = Read(journal);
  if (!j.whole || !state.known || j.device != state.device || j.inode != state.inode || j.newStart >= 0) {
    return false;
  }
  // One range over the whole old file, or none for a file that was empty.
  if (j.oldSize > 0 && (j.ranges.size() != 1 || j.ranges[0].offset != 0 || j.ranges[0].length != j.oldSize)) {
    return false;
  }
  if (j.oldSize == 0 && !j.ranges.empty()) return false;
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
  for (const std::string& candidate : {JournalBeside(resolved), JournalInStateFolder(resolved)}) {
    if (!Exists(candidate)) continue;
    File journal(candidate, File::Mode::Read);
    unsigned char head[kHeadSize];
    if (!journal.IsOpen() || journal.ReadAt(0, head, sizeof head) != sizeof head) return true;
    if (std::memcmp(head, kMagic, sizeof kMagic) != 0) continue;
    if (Get64(head + 8) == state.device && Get64(head + 16) == state.inode) return true;
  }
  return false;
}

InPlaceWrite::~InPlaceWrite() {
  if (open_) Undo();
}

InPlaceWrite::Begun InPlaceWrite::Begin(File& target, const std::string& path, const std::vector<Range>& ranges) {
  return Begin(target, path, ranges, {});
}

InPlaceWrite::Begun InPlaceWrite::Begin(File& target, const std::string& path, const std::vector<Range>& ranges,
                                        const std::vector<std::string>& newBytes) {
  switch (ExcludeReaders(target, kWriterWait)) {
    case LockWait::Held: break;
    case LockWait::Busy: return Begun::Busy;
    case LockWait::Failed: return Begun::NoJournal;
  }
  const FileState state = StateOf(target);
  if (!state.known) return Begun::NoJournal;
  std::vector<Range> kept;
  withNewBytes_ = !newBytes.empty();
  for (std::size_t k = 0; k < ranges.size(); ++k) {
    Range r = ranges[k];
    r.length = std::min(r.length, state.size - r.offset);
    // New bytes are journaled only for ranges wholly inside the file, as given.
    if (withNewBytes_ && (k >= newBytes.size() || r.length != ranges[k].length ||
                          newBytes[k].size() != static_cast<std::size_t>(r.length))) {
      return Begun::NoJournal;
    }
    if (r.offset >= 0 && r.length > 0) kept.push_back(r);
  }

  File journal = CreateJournal(path, journalPath_);
  if (!journal.IsOpen()) return Begun::NoJournal;
  std::vector<unsigned char> head(kHeadSize + path.size() + kept.size() * kRangeSize);
  std::memcpy(head.data(), kMagic, sizeof kMagic);
  Put64(head.data() + 8, state.device);
  Put64(head.data() + 16, state.inode);
  Put64(head.data() + 24, static_cast<std::uint64_t>(state.size));
  Put32(head.data() + 32, static_cast<std::uint32_t>(path.size()));
  Put32(head.data() + 36, static_cast<std::uint32_t>(kept.size()));
  Put32(head.data() + 40, withNewBytes_ ? kWithNewBytes : 0);
  std::memcpy(head.data() + kHeadSize, path.data(), path.size());
  for (std::size_t k = 0; k < kept.size(); ++k) {
    unsigned char* r = head.data() + kHeadSize + path.size() + k * kRangeSize;
    Put64(r, static_cast<std::uint64_t>(kept[k].offset));
    Put64(r + 8, static_cast<std::uint64_t>(kept[k].length));
  }
  std::uint32_t crc = Crc(0, head.data(), head.size());
  bool ok = journal.Write(head.data(), head.size());
  // The ranges' bytes gather in one buffer, written when it is full: a rename of a thousand names
  // journals two thousand pieces of 128 bytes, which one write each made twice as slow.
  auto buffer = std::make_unique_for_overwrite<unsigned char[]>(kPiece);
  std::size_t used = 0;
  auto room = [&](std::size_t wanted) {
    if (kPiece - used < wanted) {
      ok = ok && journal.Write(buffer.get(), used);
      used = 0;
    }
    return std::min(wanted, kPiece - used);
  };
  for (const Range& r : kept) {
    for (std::int64_t done = 0; ok && done < r.length;) {
      const std::size_t n = room(static_cast<std::size_t>(std::min<std::int64_t>(r.length - done, kPiece)));
      ok = ok && target.ReadAt(r.offset + done, buffer.get() + used, n) == n;
      crc = Crc(crc, buffer.get() + used, n);
      used += n;
      done += static_cast<std::int64_t>(n);
    }
  }
  for (const std::string& bytes : newBytes) {
    for (std::size_t done = 0; ok && done < bytes.size();) {
      const std::size_t n = room(bytes.size() - done);
      std::memcpy(buffer.get() + used, bytes.data() + done, n);
      crc = Crc(crc, bytes.data() + done, n);
      used += n;
      done += n;
    }
  }
  unsigned char tail[4];
  Put32(tail, crc);
  std::memcpy(buffer.get() + used, tail, room(sizeof tail));
  used += sizeof tail;
  // The journal and its name are on the disk before the first byte of the file changes.
  ok = ok && journal.Write(buffer.get(), used) && journal.Sync();
  ok = journal.Close() && ok;
  if (!ok || !SyncFolder(ParentFolder(journalPath_))) {
    RemoveFile(journalPath_);
    journalPath_.clear();
    return Begun::NoJournal;
  }
  target_ = &target;
  oldBytesAt_ = static_cast<std::int64_t>(head.size());
  open_ = true;
  return Begun::Ready;
}

bool InPlaceWrite::Commit() { return Finish(nullptr); }

bool InPlaceWrite::CommitKeeping(std::string& keptAs) { return Finish(&keptAs); }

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
    if (!withNewBytes_ && RenameFile(journalPath_, *keptAs)) {
      SyncFolder(ParentFolder(journalPath_));
      open_ = false;
      return true;
    }
    keptAs->clear();
  }
  // Once the journal's removal is on the disk, a power cut can no longer undo the write. A journal
  // with the new bytes cannot undo it anyway: the file now holds them, and a load that finds them
  // only removes the journal.
  if (withNewBytes_ && RemoveFile(journalPath_)) {
    open_ = false;
    return true;
  }
  if (!RemoveJournal(journalPath_)) {
    // The journal would take the file back at the next load: better now, while the program can
    // still say so.
    if (!Exists(journalPath_)) {
      open_ = false;
      return true;
    }
    Undo();
    return false;
  }
  open_ = false;
  return true;
}

bool InPlaceWrite::Undo() {
  if (!open_) return false;
  open_ = false;
  File journal(journalPath_, File::Mode::Read);
  const ReadJournal j = journal.IsOpen() ? Read(journal) : ReadJournal{};
  if (!j.whole) return false;
  // A failed write marks the file failed; the undo needs a file that writes again.
  File again(j.path, File::Mode::Update);
  bool ok = again.IsOpen() && StateOf(again).inode == j.inode && StateOf(again).device == j.device &&
            PutBack(journal, j, again);
  ok = again.Close() && ok;
  journal.Close();
  return ok && RemoveJournal(journalPath_);
}

namespace {

// Puts back the journal at journalPath of the file at resolved, under the writers' lock.
Recovery::Kind RecoverFrom(const std::string& resolved, const std::string& journalPath) {
  File journal(journalPath, File::Mode::Read);
  if (!journal.IsOpen()) {
    // Gone meanwhile: its writer finished it, or another load put it back.
    return Exists(journalPath) ? Recovery::Kind::Failed : Recovery::Kind::None;
  }
  const ReadJournal j = Read(journal);
  if (!j.whole) {
    // Its writer died before the journal was whole, so before the file was touched.
    journal.Close();
    RemoveJournal(journalPath);
    return Recovery::Kind::None;
  }
  File target(resolved, File::Mode::Update);
  const FileState state = StateOf(target);
  // The journal is this file's when it names the file's path and the file there is still the one
  // it was written for.
  if (!target.IsOpen() || !state.known || j.path != resolved || state.device != j.device || state.inode != j.inode) {
    return target.IsOpen() || !Exists(resolved) ? Recovery::Kind::Mismatch : Recovery::Kind::Failed;
  }
  switch (ExcludeReaders(target, kWriterWait)) {
    case LockWait::Held: break;
    case LockWait::Busy: return Recovery::Kind::Busy;
    case LockWait::Failed: return Recovery::Kind::Failed;
  }
  if (HoldsNewBytes(journal, j, target)) {
    journal.Close();
    return RemoveJournal(journalPath) ? Recovery::Kind::Completed : Recovery::Kind::Failed;
  }
  bool ok = PutBack(journal, j, target);
  ok = target.Close() && ok;
  journal.Close();
  return ok && RemoveJournal(journalPath) ? Recovery::Kind::Undone : Recovery::Kind::Failed;
}

// Of two places' outcomes, the one a load must act on: a file that may be half-written first,
// then one put back, then a journal left alone.
int Weight(Recovery::Kind kind) {
  switch (kind) {
    case Recovery::Kind::None: return 0;
    case Recovery::Kind::Mismatch: return 1;
    case Recovery::Kind::Completed: return 2;
    case Recovery::Kind::Undone: return 2;
    case Recovery::Kind::Busy: return 3;
    case Recovery::Kind::Failed: return 4;
  }
  return 0;
}

}  // namespace

Recovery RecoverInterruptedWrite(const std::string& path) {
  Recovery recovery;
  const std::string resolved = ResolvedPath(path);
  std::vector<std::string> journals;
  for (const std::string& candidate : {JournalBeside(resolved), JournalInStateFolder(resolved)}) {
    if (Exists(candidate)) journals.push_back(candidate);
  }
  if (journals.empty()) return recovery;

  // The writers' lock first: a live writer in place holds it, and its journal is not ours to touch.
  // Within a command of this process that holds it already, the journal is its own failed write's.
  FileLock lock;
  switch (FileLock::HeldHere(resolved) ? FileLock::Result::Locked : lock.Acquire(resolved, kWriterLockWait)) {
    case FileLock::Result::Locked: break;
    case FileLock::Result::Busy: return {Recovery::Kind::Busy, journals.front()};
    case FileLock::Result::Failed: return {Recovery::Kind::Mismatch, journals.front()};
  }
  // A journal left alone beside the archive makes the next write put its own in the state folder,
  // so both places are looked at.
  for (const std::string& journal : journals) {
    const Recovery::Kind kind = RecoverFrom(resolved, journal);
    if (Weight(kind) > Weight(recovery.kind)) recovery = {kind, journal};
  }
  return recovery;
}

}  // namespace platform
