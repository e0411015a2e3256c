// Archive bytes held in memory, for tools and tests that read an index without a file.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>

#include "archive/catalogue.h"

namespace archive {

class MemorySource : public ByteSource {
 public:
  // lengthKnown false hides the length, as a stream's can be hidden.
  explicit MemorySource(std::string bytes, bool lengthKnown = true) : bytes_(std::move(bytes)), known_(lengthKnown) {}
  std::size_t Read(void* buffer, std::size_t size) override {
    std::size_t n = std::min(size, bytes_.size() - at_);
    if (n) std::memcpy(buffer, bytes_.data() + at_, n);
    at_ += n;
    return n;
  }
  std::int64_t Remaining() const override { return known_ ? static_cast<std::int64_t>(bytes_.size() - at_) : -1; }

 private:
  std::string bytes_;
  std::size_t at_ = 0;
  bool known_;
};

}  // namespace archive
