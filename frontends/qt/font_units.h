// Dialog units in the pixels of a Qt font, by the stand-in's own conversion
// (platform/dialog_units.h), so the view puts each control where the stand-in says it is.
#pragma once

#include <QFont>
#include <QRect>

#include <string>

#include "platform/dialog_units.h"

namespace frontends::qt {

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

inline int DialogX(int x, BaseUnits u) { return platform::DialogUnitsAcross(x, u.cx); }
inline int DialogY(int y, BaseUnits u) { return platform::DialogUnitsDown(y, u.cy); }
inline QRect DialogRect(int x, int y, int cx, int cy, BaseUnits u) {
  return QRect(DialogX(x, u), DialogY(y, u), DialogX(cx, u), DialogY(cy, u));
}

}  // namespace frontends::qt
