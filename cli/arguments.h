// The command line: a command, the archive, the command's options and its operands.
#pragma once

#include <string>
#include <vector>

namespace cli {

struct Arguments {
  std::string command;
  std::string archive;
  std::vector<std::string> operands;
  bool longListing = false;  // list -l
  std::string folder = ".";  // extract -C
  bool flat = false;         // extract -j
  std::string directory;     // add -d
  bool force = false;        // new -f
};

// The usage --help prints; the man page lists the same commands and options.
extern const char kUsage[];

// Fills arguments from argv[1..]; false with error set when they do not make a command.
bool ParseArguments(int argc, char** argv, Arguments& arguments, std::string& error);

}  // namespace cli
