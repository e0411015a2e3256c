// The program's icon, drawn from the icon group in the resources.
#pragma once

#include <QIcon>
#include <QImage>

#include "platform/resource.h"

namespace frontends::qt {

// One image of an icon group: palette colours, transparent where the mask says so.
QImage IconImageToQImage(const platform::IconImage& image);
// Every image of icon group 103, for window frames and task bars.
QIcon ProgramIcon();

}  // namespace frontends::qt
