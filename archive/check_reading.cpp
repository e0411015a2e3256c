#include "archive/check_reading.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "archive/index_scan.h"
#include "archive/record_layout.h"

namespace archive {

namespace check {

namespace {

// The first look at a block of records: the shapes of their names, and each name handed to the
// table of names.
void LookAt(const unsigned char* records, std::size_t size, std::int64_t first, RecordShape* shapes,
            FirstNames& names) {
  for (std::size_t r = 0; r < size; ++r) {
    const NameShape shape = ShapeOf(RecordNameField(records + r * kRecordSize));
    shapes[r] = {static_cast<std::uint8_t>(shape.length), static_cast<std::uint8_t>(shape.directoryLength),
                 shape.mayLeaveFolder};
    if (shape.length > 0) names.Add(shape.hash, static_cast<std::int32_t>(first + static_cast<std::int64_t>(r)));
  }
}

class BlocksHere : public RecordBlocks {
 public:
  BlocksHere(ByteSource& in, std::int64_t count, FirstNames& names)
      : blocks_(in, count), names_(names), shapes_(IndexBlocks::kBlockRecords) {}
  bool Next() override {
    if (!blocks_.Next()) return false;
    records = blocks_[0];
    size = blocks_.size();
    first = blocks_.first();
    LookAt(records, size, first, shapes_.data(), names_);
    shapes = shapes_.data();
    read = first + static_cast<std::int64_t>(size);
    cutShort = blocks_.cutShort();
    return true;
  }

 private:
  IndexBlocks blocks_;
  FirstNames& names_;
  std::vector<RecordShape> shapes_;
};

// The blocks read and looked at on a thread of their own, a few ahead of the one being checked:
// that work then costs the check no time where there is a second processor. Until the last block
// has been handed out, that thread alone touches the source and the table of names.
class BlocksAhead : public RecordBlocks {
 public:
  BlocksAhead(ByteSource& in, std::int64_t count, FirstNames& names)
      : in_(in), count_(std::max<std::int64_t>(count, 0)), names_(names) {
    const auto blockRecords = static_cast<std::size_t>(std::min<std::int64_t>(IndexBlocks::kBlockRecords, count_));
    for (Slot& slot : slots_) {
      slot.bytes.resize(blockRecords * kRecordSize);
      slot.shapes.resize(blockRecords);
    }
    reader_ = std::thread([this] { ReadAll(); });
  }
  ~BlocksAhead() override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    reader_.join();
  }
  bool Next() override {
    std::unique_lock<std::mutex> lock(mutex_);
    if (holding_) {
      holding_ = false;
      ++handedBack_;
      changed_.notify_all();
    }
    changed_.wait(lock, [this] { return filled_ > handedBack_ || finished_; });
    if (filled_ == handedBack_) {
      if (failure_) std::rethrow_exception(failure_);
      return false;
    }
    const Slot& slot = slots_[handedBack_ % kSlots];
    holding_ = true;
    records = slot.bytes.data();
    shapes = slot.shapes.data();
    size = slot.size;
    first = slot.first;
    read = first + static_cast<std::int64_t>(size);
    cutShort = slot.cutShort;
    return true;
  }

 private:
  static constexpr std::size_t kSlots = 3;
  struct Slot {
    std::vector<unsigned char> bytes;
    std::vector<RecordShape> shapes;
    std::size_t size = 0;
    std::int64_t first = 0;
    bool cutShort = false;
  };
  // A failure to read or to make room is handed to the check with the blocks before it.
  void ReadAll() {
    try {
      ReadBlocks();
    } catch (...) {
      const std::lock_guard<std::mutex> lock(mutex_);
      failure_ = std::current_exception();
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      finished_ = true;
    }
    changed_.notify_all();
  }
  void ReadBlocks() {
    for (std::int64_t first = 0; first < count_;) {
      Slot* slot = nullptr;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return stop_ || filled_ - handedBack_ < kSlots; });
        if (stop_) break;
        slot = &slots_[filled_ % kSlots];
      }
      const auto wanted =
          static_cast<std::size_t>(std::min<std::int64_t>(IndexBlocks::kBlockRecords, count_ - first));
      slot->first = first;
      slot->size = in_.Read(slot->bytes.data(), wanted * kRecordSize) / kRecordSize;
      slot->cutShort = slot->size < wanted;
      LookAt(slot->bytes.data(), slot->size, first, slot->shapes.data(), names_);
      first += static_cast<std::int64_t>(slot->size);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        ++filled_;
      }
      changed_.notify_all();
      if (slot->cutShort) break;
    }
  }

  ByteSource& in_;
  std::int64_t count_;
  FirstNames& names_;
  Slot slots_[kSlots];
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t filled_ = 0;      // blocks read so far
  std::size_t handedBack_ = 0;  // blocks the check is done with
  bool holding_ = false;
  bool finished_ = false;
  bool stop_ = false;
  std::exception_ptr failure_;
  std::thread reader_;
};

}  // namespace

// The blocks of the count records that in stands at: read ahead on a thread of their own where
// the caller allows it and the system gives one, else here.
std::unique_ptr<RecordBlocks> BlocksOf(ByteSource& in, std::int64_t count, FirstNames& names, bool readAhead) {
  if (readAhead && count > static_cast<std::int64_t>(IndexBlocks::kBlockRecords)) {
    try {
      return std::make_unique<BlocksAhead>(in, count, names);
    } catch (const std::system_error&) {
      // No thread to be had: the records are read here all the same.
    }
  }
  return std::make_unique<BlocksHere>(in, count, names);
}

}  // namespace check

}  // namespace archive
