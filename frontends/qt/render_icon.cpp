// make_icon_png OUT.png SIZE [ICON.svg]: writes the program's icon as a PNG of SIZE pixels for the
// desktop's icon theme. With an SVG the drawing is rendered at that size; without one, icon 103 is
// scaled by a whole factor so that its pixels stay sharp.
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>
#include <cstdlib>

#include "frontends/qt/program_icon.h"
#include "resources/resources.h"
#include "resources/templates.h"

namespace {

int Fail(const char* message, const char* detail) {
  std::fprintf(stderr, "make_icon_png: %s%s\n", message, detail);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: make_icon_png OUT.png SIZE [ICON.svg]\n");
    return 2;
  }
  const int size = std::atoi(argv[2]);
  if (size <= 0 || size > 1024) return Fail("SIZE must be from 1 to 1024, not ", argv[2]);
  QImage image;
  if (argc == 4) {
    // Rendering needs no display: the offscreen platform draws into memory.
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);
    QSvgRenderer svg(QString::fromLocal8Bit(argv[3]));
    if (!svg.isValid()) return Fail("cannot read the drawing ", argv[3]);
    image = QImage(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    svg.render(&painter, QRectF(0, 0, size, size));
  } else {
    const platform::IconGroupTemplate* group = resources::FindIconGroup(IDI_PROGRAM);
    if (group == nullptr || group->images.empty()) return Fail("the program has no icon 103", "");
    image = frontends::qt::IconImageToQImage(group->images.front());
    if (size % image.width() != 0) return Fail("SIZE must be a multiple of 32, not ", argv[2]);
    image = image.scaled(size, size, Qt::IgnoreAspectRatio, Qt::FastTransformation);
  }
  if (!image.save(QString::fromLocal8Bit(argv[1]), "PNG")) return Fail("cannot write ", argv[1]);
  return 0;
}
