#include "archive/pattern.h"

#include <array>
#include <cstring>

namespace archive {

namespace {

constexpr std::array<unsigned char, 256> MakeFoldTable() {
  std::array<unsigned char, 256> table{};
  for (int c = 0; c < 256; ++c) {
    table[static_cast<std::size_t>(c)] = static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  return table;
}

constexpr std::array<unsigned char, 256> kFold = MakeFoldTable();

inline unsigned char Fold(char c) { return kFold[static_cast<unsigned char>(c)]; }

// A piece (no stars; '?' any character) against the text at position at, which has room for it.
inline bool PieceAt(const std::string& piece, std::string_view text, std::size_t at) {
  const char* t = text.data() + at;
  for (std::size_t i = 0; i < piece.size(); ++i) {
    const char p = piece[i];
    if (p != '?' && static_cast<unsigned char>(p) != Fold(t[i])) return false;
  }
  return true;
}

}  // namespace

NamePattern::NamePattern(std::string_view pattern) {
  leadingStar_ = !pattern.empty() && pattern.front() == '*';
  trailingStar_ = !pattern.empty() && pattern.back() == '*';
  std::string piece;
  for (char c : pattern) {
    if (c == '*') {
      if (!piece.empty()) pieces_.push_back(std::move(piece));
      piece.clear();
      continue;
    }
    piece += static_cast<char>(Fold(c));
  }
  if (!piece.empty() || pieces_.empty()) pieces_.push_back(std::move(piece));
  for (const std::string& p : pieces_) fixedLength_ += p.size();
}

bool NamePattern::Matches(std::string_view text) const {
  if (text.size() < fixedLength_) return false;
  const bool anyStar = leadingStar_ || trailingStar_ || pieces_.size() > 1;
  if (!anyStar) return text.size() == fixedLength_ && PieceAt(pieces_.front(), text, 0);

  std::size_t first = 0;
  std::size_t last = pieces_.size();
  std::size_t begin = 0;
  std::size_t end = text.size();
  if (!leadingStar_) {
    if (!PieceAt(pieces_.front(), text, 0)) return false;
    begin = pieces_.front().size();
    ++first;
  }
  if (!trailingStar_ && last > first) {
    const std::string& tail = pieces_.back();
    if (end - begin < tail.size() || !PieceAt(tail, text, end - tail.size())) return false;
    end -= tail.size();
    --last;
  }
  // Every piece between two stars is taken at its first place: taking it later could only leave
  // less room for the pieces after it.
  for (std::size_t i = first; i < last; ++i) {
    const std::string& piece = pieces_[i];
    if (piece.empty()) continue;
    bool found = false;
    const char head = piece.front();
    while (begin + piece.size() <= end) {
      // Most places fail on the piece's first character: the next place it stands is found with
      // memchr, in both cases for a letter, and only there is the rest compared.
      if (head != '?') {
        const std::size_t room = end - piece.size() + 1 - begin;
        const char* from = text.data() + begin;
        const void* lower = std::memchr(from, head, room);
        const char upper = head >= 'a' && head <= 'z' ? static_cast<char>(head - 'a' + 'A') : head;
        const void* other = upper != head ? std::memchr(from, upper, room) : nullptr;
        const char* at = static_cast<const char*>(lower);
        if (other != nullptr && (at == nullptr || static_cast<const char*>(other) < at)) {
          at = static_cast<const char*>(other);
        }
        if (at == nullptr) break;
        begin += static_cast<std::size_t>(at - from);
      }
      if (PieceAt(piece, text, begin)) {
        found = true;
        break;
      }
      ++begin;
    }
    if (!found) return false;
    begin += piece.size();
  }
  return true;
}

bool NamePattern::Matches(const CatalogueEntry& entry) const {
  if (Matches(entry.Name())) return true;
  // The file name ends the stored name, so a leading star that failed on the whole name fails on
  // the file name too.
  if (leadingStar_) return false;
  return entry.fileNameStart != 0 && Matches(entry.FileName());
}

std::vector<std::int32_t> FindMatchingEntries(const Catalogue& catalogue, std::string_view pattern) {
  const NamePattern compiled(pattern);
  std::vector<std::int32_t> found;
  const std::size_t count = catalogue.entries.size();
  for (std::size_t i = 0; i < count; ++i) {
    if (compiled.Matches(catalogue.entries[i])) found.push_back(static_cast<std::int32_t>(i));
  }
  return found;
}

}  // namespace archive
