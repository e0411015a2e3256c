// render_icon OUT.png [SIZE]: writes the program's icon as a PNG for desktops to show, scaled by a
// whole factor to SIZE pixels so its pixels stay sharp.
#include <QImage>

#include <cstdio>
#include <cstdlib>

#include "platform/qt/program_icon.h"
#include "resources/resources.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: render_icon OUT.png [SIZE]\n");
    return 2;
  }
  const platform::IconGroupTemplate* group = platform::FindIconGroup(IDI_PROGRAM);
  if (group == nullptr || group->images.empty()) {
    std::fprintf(stderr, "render_icon: the program has no icon %d\n", IDI_PROGRAM);
    return 1;
  }
  QImage image = platform::qt::IconImageToQImage(group->images.front());
  if (argc == 3) {
    const int size = std::atoi(argv[2]);
    if (size <= 0 || size % image.width() != 0) {
      std::fprintf(stderr, "render_icon: SIZE must be a multiple of %d\n", image.width());
      return 2;
    }
    image = image.scaled(size, size, Qt::IgnoreAspectRatio, Qt::FastTransformation);
  }
  if (!image.save(QString::fromLocal8Bit(argv[1]), "PNG")) {
    std::fprintf(stderr, "render_icon: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
