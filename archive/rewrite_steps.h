// The copying of a rewrite's data into the new archive: the kept entries' bytes from the archive,
// the added ones' from their files, gathered into large writes and sent on to the disk as they go,
// with what is written told to the rewrite's progress. Shared by the rewrite's steps alone
// (rewrite.cpp, rewrite_copy.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/archive_file.h"
#include "archive/catalogue.h"
#include "files/file.h"
#include "files/file_services.h"

namespace archive {

// Defined in archive/rewrite.h and only declared here: rewrite.cpp includes this header, which
// must not include rewrite.h back.
struct AddedEntry;
enum class CopyResult;

namespace rewrite_steps {

// The new archive goes to the disk as it is written, a few MiB at a time, rather than all of it
// at the Sync that ends the rewrite: the disk writes while the rest is still being put together.
class WriteOut {
 public:
  explicit WriteOut(files::File& out) : out_(out) {}
  void Wrote(std::int64_t bytes) {
    waiting_ += bytes;
    if (waiting_ < files::kWriteOutPiece) return;
    out_.StartWriteOut();
    waiting_ = 0;
  }

 private:
  files::File& out_;
  std::int64_t waiting_ = 0;
};

// What a rewrite tells its progress callback: how many bytes are written, of all of them, and what
// they belong to, at most once per kTellPiece so that a rewrite of many small entries does not tell
// of each. Once the callback has asked to stop, it is not asked again.
class Teller {
 public:
  static constexpr std::int64_t kTellPiece = std::int64_t{1} << 20;
  Teller(const WorkProgress& progress, std::int64_t base, std::int64_t total)
      : progress_(progress), base_(base), total_(total) {}
  // done counts from base; false when the callback asked to stop. A first call, one with every byte
  // done, and one asked to be (always), are told whatever came just before.
  bool At(std::int64_t done, std::string_view name, bool always = false) {
    if (!progress_ || stopped_) return !stopped_;
    if (!always && toldOnce_ && base_ + done < total_ && done - told_ < kTellPiece) return true;
    toldOnce_ = true;
    told_ = done;
    stopped_ = !progress_(base_ + done, total_, name);
    return !stopped_;
  }
  bool stopped() const { return stopped_; }

 private:
  const WorkProgress& progress_;
  std::int64_t base_;
  std::int64_t total_;
  std::int64_t told_ = 0;
  bool toldOnce_ = false;
  bool stopped_ = false;
};

// A run of data at least this long goes through the system's copy; a shorter one, most often one
// small entry between two that are dropped, is cheaper read with its neighbours in one large read
// and written with them in one large write than copied by a system call of its own. Buffers of
// 1 MiB stay in the processor's cache between the read, the gathering and the write; 4 MiB ones
// made deleting every other entry of 100,000 about 15% slower.
constexpr std::int64_t kLongRun = std::int64_t{1} << 20;
constexpr std::size_t kGatherSize = std::size_t{1} << 20;

// Bytes on their way to out, written a buffer at a time: a rewrite of many short pieces, kept or
// added, makes one write for each kGatherSize of them instead of one for each piece.
class PendingWrites {
 public:
  PendingWrites(files::File& out, WriteOut& writeOut) : out_(out), writeOut_(writeOut) {}
  // Room for size bytes (at most kGatherSize) after those waiting, which are written first when
  // they leave too little; nothing when that write failed. The bytes count once Took is told them.
  char* Room(std::size_t size) {
    // The buffer is made when the first short piece comes: a rewrite of long runs only needs none.
    if (!buffer_) buffer_ = std::make_unique_for_overwrite<char[]>(kGatherSize);
    if (kGatherSize - used_ < size && !Flush()) return nullptr;
    return buffer_.get() + used_;
  }
  void Took(std::size_t size) { used_ += size; }
  // How many bytes fit after those waiting.
  std::size_t room() const { return kGatherSize - used_; }
  bool Flush() {
    if (used_ == 0) return true;
    bool ok = out_.Write(buffer_.get(), used_);
    writeOut_.Wrote(static_cast<std::int64_t>(used_));
    used_ = 0;
    return ok;
  }

 private:
  files::File& out_;
  WriteOut& writeOut_;
  std::unique_ptr<char[]> buffer_;
  std::size_t used_ = 0;
};

// An added entry's bytes from its file. A file that has grown or shrunk since its length was taken
// would no longer match the index already written, so it counts as unreadable. A short file is
// read straight into the bytes waiting to be written: an import of many small files then makes one
// read for each and a write for many, where a copy of its own for each cost several times as much.
files::RangeCopy CopySource(const AddedEntry& a, files::File& out, WriteOut& writeOut, PendingWrites& pending,
                            Teller& teller, std::int64_t done);

// The data of these entries of catalogue, in this order, appended at out's position (CopyEntryData),
// told to teller from base, what the new archive held before. Nothing when the teller's callback
// asked to stop.
std::optional<CopyResult> CopyEntryData(const Catalogue& catalogue, const std::string& archivePath,
                                        const files::FileState& loaded, const std::vector<std::int32_t>& indexes,
                                        files::File& out, WriteOut& writeOut, std::int32_t& failedEntry,
                                        Teller& teller, std::int64_t base = 0);

}  // namespace rewrite_steps

}  // namespace archive
