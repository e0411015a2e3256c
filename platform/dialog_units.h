// Dialog templates measure in dialog units: a quarter of the dialog font's average character width
// across, an eighth of its height down. Windows turns them into pixels with MulDiv, which rounds
// half away from zero. The stand-in lays its dialogs out with these and a front end draws them with
// the same ones, so a control stands where the stand-in says it does.
#pragma once

#include <cstdint>
#include <cstdlib>

namespace platform {

// value * numerator / denominator, rounded half away from zero, as MulDiv does.
inline int RoundedMulDiv(int value, int numerator, int denominator) {
  const std::int64_t product = static_cast<std::int64_t>(value) * numerator;
  const std::int64_t half = std::llabs(denominator) / 2;
  const std::int64_t rounded = (product >= 0) == (denominator >= 0)
                                   ? (std::llabs(product) + half) / std::llabs(denominator)
                                   : -((std::llabs(product) + half) / std::llabs(denominator));
  return static_cast<int>(rounded);
}

// A distance across or down in dialog units, in pixels of a font whose average character is
// baseUnitX wide and baseUnitY high.
inline int DialogUnitsAcross(int x, int baseUnitX) { return RoundedMulDiv(x, baseUnitX, 4); }
inline int DialogUnitsDown(int y, int baseUnitY) { return RoundedMulDiv(y, baseUnitY, 8); }

}  // namespace platform
