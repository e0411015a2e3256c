// The one case fold of the program: the bytes A to Z read as a to z, no other byte folded, no
// locale. Names in an archive and the items of a list box compare through it alike.
#pragma once

namespace text {

inline unsigned char FoldByte(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

}  // namespace text
