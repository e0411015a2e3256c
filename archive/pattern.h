// The patterns of Find: '*' stands for any run of characters (backslashes included), '?' for any
// one character, every other byte for itself, with the ASCII letters matching in either case. A
// pattern is compiled once and then tried against every name of the archive, so the work per name
// is a few comparisons of its bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "archive/catalogue.h"

namespace archive {

class NamePattern {
 public:
  explicit NamePattern(std::string_view pattern);

  // The whole of text matches the pattern.
  bool Matches(std::string_view text) const;
  // The entry's whole stored name matches, or its file name does.
  bool Matches(const CatalogueEntry& entry) const;

 private:
  // The pattern cut at its stars: the first piece must begin the text, the last must end it
  // (unless the pattern ends with a star), the ones between come in order anywhere.
  std::vector<std::string> pieces_;  // ASCII letters folded to lower case
  bool leadingStar_ = false;
  bool trailingStar_ = false;
  std::size_t fixedLength_ = 0;  // the characters the pieces need at least
};

// The entries of the catalogue that match pattern, in index order.
std::vector<std::int32_t> FindMatchingEntries(const Catalogue& catalogue, std::string_view pattern);

}  // namespace archive
