// parcelscope-script [--help | --version] [--progress] [--] [FILE]: runs the program on a script
// read from FILE or standard input.
#include <cstring>
#include <fstream>
#include <iostream>

#include "files/file_services.h"
#include "frontends/script/script_frontend.h"
#include "platform/resource.h"
#include "resources/templates.h"

namespace {

constexpr char kUsage[] =
    "Usage: parcelscope-script [--help | --version] [--progress] [--] [FILE]\n"
    "Runs Parcelscope on a script of user actions read from FILE, or from standard input, and\n"
    "prints the transcript of what a person would see.\n"
    "\n"
    "  --help      print this usage and exit\n"
    "  --version   print the program's version and exit\n"
    "  --progress  show the progress window of long work at its start, taking the script's\n"
    "              next lines (\"click 2\" cancels, \"wait\" lets the work go on)\n"
    "  --          end the options: what follows is the script's file, even if it starts with -\n";

}  // namespace

// Options are matched by position: --help and --version count only as the first argument, and
// --progress only before "--". The exit status is 2 for bad usage or an unreadable file, otherwise
// what RunScript returns.
int main(int argc, char** argv) {
  files::KeepFileSizeLimitFromKilling();
  // Has to come before the first use of the standard streams; from here on std::cout buffers apart
  // from C stdio, so output mixed from both could appear out of order.
  std::ios::sync_with_stdio(false);
  int first = 1;
  if (first < argc && std::strcmp(argv[first], "--help") == 0) {
    std::cout << kUsage;
    return 0;
  }
  if (first < argc && std::strcmp(argv[first], "--version") == 0) {
    std::cout << "Parcelscope " << resources::ProgramVersion().productVersion << '\n';
    return 0;
  }
  frontends::script::ScriptOptions options;
  if (first < argc && std::strcmp(argv[first], "--progress") == 0) {
    // Makes the front end's ProgressDelay 0 ms instead of -1.
    options.progress = true;
    ++first;
  }
  if (first < argc && std::strcmp(argv[first], "--") == 0) ++first;
  // What is left after the options: "--progress a b" has argc 4 and first 2, so two names remain
  // and the call is refused.
  if (argc - first > 1) {
    std::cerr << "usage: parcelscope-script [--help | --version] [--progress] [--] [FILE]\n";
    return 2;
  }
  if (argc - first == 1) {
    std::ifstream file(argv[first], std::ios::binary);
    if (!file) {
      std::cerr << "parcelscope-script: cannot read " << argv[first] << '\n';
      return 2;
    }
    return frontends::script::RunScript(file, std::cout, std::cerr, options);
  }
  // Lines are read as the program asks for them, so a driver can answer the transcript through a
  // pipe.
  return frontends::script::RunScript(std::cin, std::cout, std::cerr, options);
}
