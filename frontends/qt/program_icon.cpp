/*
 * Turns the icon group's palette images into ARGB pictures and gathers them in one QIcon, so Qt
 * can pick a size; without the group the icon stays null.
 */
#include "frontends/qt/program_icon.h"

#include <QPixmap>

#include "platform/resource.h"
#include "resources/resources.h"
#include "resources/templates.h"

namespace frontends::qt {

QImage IconImageToQImage(const platform::IconImage& image) {
  QImage out(image.width, image.height, QImage::Format_ARGB32);
  out.fill(Qt::transparent);
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      // Rows are stored top first: at width 16, x 3 and y 2 give entry 35.
      const std::size_t at = static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) +
                             static_cast<std::size_t>(x);
      // Pixels without data keep the transparent fill.
      if (at >= image.pixels.size()) continue;
      if (at < image.mask.size() && image.mask[at] != 0) continue;
      const std::size_t index = image.pixels[at];
      if (index >= image.palette.size()) continue;
      // The OR makes the pixel opaque: 0x00112233 becomes 0xFF112233.
      out.setPixel(x, y, 0xFF000000u | image.palette[index]);
    }
  }
  return out;
}

QIcon ProgramIcon() {
  QIcon icon;
  if (const platform::IconGroupTemplate* group = resources::FindIconGroup(IDI_PROGRAM)) {
    for (const platform::IconImage& image : group->images) {
      icon.addPixmap(QPixmap::fromImage(IconImageToQImage(image)));
    }
  }
  return icon;
}

}  // namespace frontends::qt
