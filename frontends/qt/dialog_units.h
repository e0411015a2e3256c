// Dialog templates measure in dialog units: a quarter of the dialog font's average character width
// across, an eighth of its height down. Windows turns them into pixels with MulDiv, which rounds.
#pragma once

#include <QFont>
#include <QRect>

#include <string>

namespace platform::qt {

struct BaseUnits {
  int cx = 0;  // average character width, pixels
  int cy = 0;  // character height, pixels
};

// The base units of a font, worked out as Windows does: the advance of the 52 ASCII letters halved
// over 26 and rounded, and the font's height.
BaseUnits BaseUnitsOf(const QFont& font);

// The font every dialog is drawn in: the desktop's general font at its size, the one its menus and
// message boxes use. Templates name Windows' 8-point face, which would not match anything here, and
// the dialog units follow this font so each template keeps its proportions.
QFont DialogFont();

int MulDiv(int value, int numerator, int denominator);

inline int DialogX(int x, BaseUnits u) { return MulDiv(x, u.cx, 4); }
inline int DialogY(int y, BaseUnits u) { return MulDiv(y, u.cy, 8); }
inline QRect DialogRect(int x, int y, int cx, int cy, BaseUnits u) {
  return QRect(DialogX(x, u), DialogY(y, u), DialogX(cx, u), DialogY(cy, u));
}

}  // namespace platform::qt
