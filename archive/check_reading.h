// The check's reading of an archive: its header kept as it is read, an open file read from its
// start, and the index a block of records at a time, read ahead on a thread of its own where
// there is one, each block's names looked at before the check sees it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "archive/archive_file.h"
#include "archive/check_names.h"
#include "archive/format.h"
#include "files/file.h"

namespace archive {

namespace check {

// Reads through to the source and keeps the first bytes read: the header is read by the load's own
// ReadArchiveHeader, which hands back only the count.
class HeaderKeepingSource : public ByteSource {
 public:
  explicit HeaderKeepingSource(ByteSource& in) : in_(in) {}
  std::size_t Read(void* buffer, std::size_t size) override {
    const std::size_t n = in_.Read(buffer, size);
    const std::size_t kept = std::min(n, sizeof header - got_);
    std::memcpy(header + got_, buffer, kept);
    got_ += kept;
    return n;
  }
  std::int64_t Remaining() const override { return in_.Remaining(); }
  bool Failed() const override { return in_.Failed(); }
  unsigned char header[sizeof(ArchiveHeader)] = {};

 private:
  ByteSource& in_;
  std::size_t got_ = 0;
};

// An open file read from its start at positions of its own, so that reading a name back elsewhere
// in between moves nothing: on some systems a read at a position moves the file's own.
class FileFromStart : public ByteSource {
 public:
  explicit FileFromStart(files::File& file, std::int64_t from = 0) : file_(file), size_(file.Size()), at_(from) {}
  std::size_t Read(void* buffer, std::size_t size) override {
    const std::size_t n = file_.ReadAt(at_, buffer, size);
    at_ += static_cast<std::int64_t>(n);
    return n;
  }
  std::int64_t Remaining() const override { return size_ < 0 ? -1 : size_ - at_; }
  bool Failed() const override { return file_.failed() && !file_.atEnd(); }
  std::int64_t size() const { return size_; }

 private:
  files::File& file_;
  std::int64_t size_;
  std::int64_t at_;
};

// What the check wants of a record's name besides the name itself.
struct RecordShape {
  std::uint8_t length;
  std::uint8_t directoryLength;
  bool mayLeaveFolder;
};

// The records of an index a block at a time, as IndexBlocks hands them out, each block looked at
// (LookAt) before it is handed out.
class RecordBlocks {
 public:
  virtual ~RecordBlocks() = default;
  // The next block into records, shapes, size, first; false once there is none.
  virtual bool Next() = 0;
  const unsigned char* records = nullptr;
  const RecordShape* shapes = nullptr;
  std::size_t size = 0;
  std::int64_t first = 0;
  // After the last block: how many records there were, and whether the bytes ended before the count.
  std::int64_t read = 0;
  bool cutShort = false;
};

// The blocks of the count records that in stands at: read ahead on a thread of their own where
// the caller allows it and the system gives one, else here.
std::unique_ptr<RecordBlocks> BlocksOf(ByteSource& in, std::int64_t count, FirstNames& names, bool readAhead);

}  // namespace check

}  // namespace archive
