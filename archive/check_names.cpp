#include "archive/check_names.h"

namespace archive {

namespace check {

// The same hash of a text that is not in a name field.
std::uint64_t HashOfText(std::string_view text) {
  NameHasher hasher(text.size());
  for (std::size_t at = 0; at < text.size(); at += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, text.data() + at, std::min<std::size_t>(8, text.size() - at));
    hasher.Add(word);
  }
  return hasher.Done();
}

std::string Names::operator[](std::int32_t i) const {
  if (file_ == nullptr) {
    const auto k = static_cast<std::size_t>(i);
    return std::string(at_[k], length_[k]);
  }
  // The record was read whole a moment ago, under the readers' lock: it is still there. Names
  // are read back from two threads at once, and the file has one position.
  const std::lock_guard<std::mutex> lock(reading_);
  char field[kNameSize];
  const std::size_t got = file_->ReadAt(NameFieldOffset(i), field, sizeof field);
  return std::string(field, strnlen(field, got));
}

}  // namespace check

}  // namespace archive
