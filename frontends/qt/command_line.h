// parcelscope's own options, read before Qt sees the arguments and before anything needs a display.
#pragma once

#include <string>
#include <vector>

namespace frontends::qt {

extern const char kUsage[];

struct CommandLine {
  enum class Action { Run, Help, Version };
  Action action = Action::Run;
  // The arguments Qt may take its own options (-platform, -style) from: those before "--", with
  // the program's name first.
  std::vector<std::string> forQt;
  // The arguments after "--", which are the archive's path whatever they look like.
  std::vector<std::string> afterOptions;
};

CommandLine ReadCommandLine(const std::vector<std::string>& arguments);

// The command-line tail the program receives: what Qt left of its arguments (the program's name
// first) and those after "--", joined by single blanks, bytes as given.
std::string CommandLineTail(const std::vector<std::string>& qtLeft, const std::vector<std::string>& afterOptions);

}  // namespace frontends::qt
