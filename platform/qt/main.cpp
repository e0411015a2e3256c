// parcelscope [ARCHIVE]: the program with its Qt front end, on the archive the arguments name.
#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/frontend.h"
#include "platform/qt/program_icon.h"
#include "platform/qt/qt_frontend.h"

namespace {

char InstanceTagStorage;

bool HasDisplay() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (!HasDisplay()) {
    std::fprintf(stderr,
                 "parcelscope: no display to open a window on (DISPLAY and WAYLAND_DISPLAY are "
                 "unset).\nStart it under a virtual X server with:\n"
                 "  xvfb-run -a -s \"-screen 0 1280x1024x24\" parcelscope [ARCHIVE]\n");
    return 1;
  }
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Parcelscope"));
  QApplication::setApplicationVersion(QStringLiteral("1.0.0.1"));
  QGuiApplication::setDesktopFileName(QStringLiteral("parcelscope"));
  QApplication::setWindowIcon(platform::qt::ProgramIcon());
  // Windows come and go with the program's dialogs; only the end of the main dialog ends the run.
  QApplication::setQuitOnLastWindowClosed(false);

  // The command-line tail is the arguments Qt left, joined by single blanks, bytes as given.
  std::string tail;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) tail += ' ';
    tail += argv[i];
  }

  platform::qt::QtFrontEnd frontEnd;
  platform::SetFrontEnd(&frontEnd);
  try {
    WinMain(reinterpret_cast<HINSTANCE>(&InstanceTagStorage), nullptr, tail.data(), 1);
  } catch (const platform::UserGone&) {
    // The window system went away: the program ends as if its window had been closed.
  }
  platform::SetFrontEnd(nullptr);
  return 0;
}
