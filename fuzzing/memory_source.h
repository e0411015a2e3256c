// Archive bytes held in memory, for the fuzzers.
#pragma once

#include <algorithm>
#include <cstring>

#include "archive/catalogue.h"

// Hands out a borrowed buffer front to back through one cursor; the buffer must outlive the
// object.
class MemorySource : public ByteSource {
 public:
  MemorySource(const unsigned char* data, std::size_t size) : data_(data), size_(size) {}
  std::size_t Read(void* buffer, std::size_t size) override {
    // at_ never passes size_, so the subtraction cannot wrap: with 3 bytes left, asking for 8
    // gives 3, then 0.
    std::size_t n = std::min(size, size_ - at_);
    if (n) std::memcpy(buffer, data_ + at_, n);
    at_ += n;
    return n;
  }
  std::int64_t Remaining() const override { return static_cast<std::int64_t>(size_ - at_); }

 private:
  const unsigned char* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};
