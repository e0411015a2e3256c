/*
 * Measures a font's base units for dialog layout and supplies the application font to measure.
 */
#include "frontends/qt/font_units.h"

#include <QApplication>
#include <QFontMetrics>
#include <QString>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace frontends::qt {

BaseUnits BaseUnitsOf(const QFont& font) {
  QFontMetrics metrics(font);
  const int width = metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  // A width of 390 gives 15, then 16 / 2 = 8, so halves round up.
  return BaseUnits{(width / 26 + 1) / 2, metrics.height()};
}

QFont DialogFont() { return QApplication::font(); }

}  // namespace frontends::qt
