// parcelscope [--help | --version] [--] [ARCHIVE]: the program with its Qt front end, on the
// archive the arguments name.
#include <QApplication>
#include <QIcon>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "files/file_services.h"
#include "frontends/qt/command_line.h"
#include "frontends/qt/program_icon.h"
#include "frontends/qt/qt_frontend.h"
#include "platform/frontend.h"
#include "platform/resource.h"
#include "resources/templates.h"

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
  files::KeepFileSizeLimitFromKilling();
  const frontends::qt::CommandLine line = frontends::qt::ReadCommandLine(std::vector<std::string>(argv, argv + argc));
  if (line.action == frontends::qt::CommandLine::Action::Help) {
    std::fputs(frontends::qt::kUsage, stdout);
    return 0;
  }
  if (line.action == frontends::qt::CommandLine::Action::Version) {
    std::printf("Parcelscope %s\n", resources::ProgramVersion().productVersion.c_str());
    return 0;
  }
  if (!HasDisplay()) {
    std::fprintf(stderr,
                 "parcelscope: no display to open a window on (DISPLAY and WAYLAND_DISPLAY are "
                 "unset).\nStart it under a virtual X server with:\n"
                 "  xvfb-run -a -s \"-screen 0 1280x1024x24\" parcelscope [ARCHIVE]\n");
    return 1;
  }
  // Qt takes its options from the arguments before "--" only, and leaves the rest in qtArgv.
  std::vector<std::string> forQt = line.forQt;
  std::vector<char*> qtArgv;
  for (std::string& argument : forQt) qtArgv.push_back(argument.data());
  int qtArgc = static_cast<int>(qtArgv.size());
  qtArgv.push_back(nullptr);
  QApplication app(qtArgc, qtArgv.data());
  QApplication::setApplicationName(QStringLiteral("Parcelscope"));
  QApplication::setApplicationVersion(QString::fromStdString(resources::ProgramVersion().productVersion));
  // The installed desktop entry's name: a Wayland desktop finds the entry, its name and its icon,
  // by the app id this gives the window.
  QGuiApplication::setDesktopFileName(QStringLiteral("org.parcelscope.Parcelscope"));
  // The installed icon theme has the large drawings; icon 103 stands in where none is installed.
  QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("parcelscope"), frontends::qt::ProgramIcon()));
  // Windows come and go with the program's dialogs; only the end of the main dialog ends the run.
  QApplication::setQuitOnLastWindowClosed(false);

  std::string tail = frontends::qt::CommandLineTail(std::vector<std::string>(qtArgv.begin(), qtArgv.begin() + qtArgc),
                                                    line.afterOptions);

  frontends::qt::QtFrontEnd frontEnd;
  platform::SetFrontEnd(&frontEnd);
  try {
    WinMain(reinterpret_cast<HINSTANCE>(&InstanceTagStorage), nullptr, tail.data(), 1);
  } catch (const platform::UserGone&) {
    // The window system went away: the program ends as if its window had been closed.
  }
  platform::SetFrontEnd(nullptr);
  return 0;
}
