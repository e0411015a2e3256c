/*
 * Measures a font into base units and scales integers by a ratio, rounding to the nearest.
 */
#include "frontends/qt/dialog_units.h"

#include <QApplication>
#include <QFontMetrics>
#include <QString>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace platform::qt {

BaseUnits BaseUnitsOf(const QFont& font) {
  QFontMetrics metrics(font);
  const int width =
      metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  // Adding 1 before halving rounds up: 390 pixels give 15, then 16 / 2 = 8.
  return BaseUnits{(width / 26 + 1) / 2, metrics.height()};
}

QFont DialogFont() { return QApplication::font(); }

int MulDiv(int value, int numerator, int denominator) {
  // Widened first, since two ints can overflow an int when multiplied.
  const std::int64_t product = static_cast<std::int64_t>(value) * numerator;
  const std::int64_t half = std::llabs(denominator) / 2;
  // Magnitudes are divided so halves round away from zero: 5 * 6 / 4 gives 8, -5 * 6 / 4 gives -8.
  const std::int64_t rounded = (product >= 0) == (denominator >= 0)
                                   ? (std::llabs(product) + half) / std::llabs(denominator)
                                   : -((std::llabs(product) + half) / std::llabs(denominator));
  return static_cast<int>(rounded);
}

}  // namespace platform::qt
