/*
 * Splits the arguments at the first "--", so that Qt sees only the front part, then joins what Qt
 * left with the rest into one tail.
 */
#include "frontends/qt/command_line.h"

namespace frontends::qt {

const char kUsage[] =
    "Usage: parcelscope [--help | --version] [--] [ARCHIVE]\n"
    "Opens the GOB archive ARCHIVE in Parcelscope's window, or starts with no archive open.\n"
    "\n"
    "  --help     print this usage and exit\n"
    "  --version  print the program's version and exit\n"
    "  --         end the options: what follows is the archive's path, even if it starts with -\n";

CommandLine ReadCommandLine(const std::vector<std::string>& arguments) {
  CommandLine line;
  std::size_t i = 0;
  for (; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // Index 0 is the program's name, never an option.
    if (i > 0 && argument == "--") break;
    if (i > 0 && argument == "--help") line.action = CommandLine::Action::Help;
    if (i > 0 && argument == "--version") line.action = CommandLine::Action::Version;
    // The first --help or --version wins: later arguments go unread and afterOptions stays empty.
    if (line.action != CommandLine::Action::Run) return line;
    line.forQt.push_back(argument);
  }
  if (i < arguments.size()) {
    // The + 1 skips "--" itself: for {p, -x, --, -a}, i is 2 and only -a is copied.
    line.afterOptions.assign(arguments.begin() + static_cast<std::ptrdiff_t>(i) + 1, arguments.end());
  }
  return line;
}

std::string CommandLineTail(const std::vector<std::string>& qtLeft, const std::vector<std::string>& afterOptions) {
  std::string tail;
  auto append = [&tail](const std::string& argument) {
    // Nothing is quoted, and empty arguments at the front add no blank.
    if (!tail.empty()) tail += ' ';
    tail += argument;
  };
  for (std::size_t i = 1; i < qtLeft.size(); ++i) append(qtLeft[i]);
  for (const std::string& argument : afterOptions) append(argument);
  return tail;
}

}  // namespace frontends::qt
