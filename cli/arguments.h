// The command line: a command, the archive, the command's options and its operands.
#pragma once

#include <string>
#include <vector>

#include "cli/command_table.h"

namespace cli {

struct Arguments {
  std::string command;
  std::string archive;
  std::vector<std::string> operands;
  bool longListing = false;  // list -l
  bool json = false;         // list --json
  bool recursive = true;     // list, extract, delete: a DIR takes its subdirectories; --no-recursion
                             // clears it, -r is still taken
  std::string folder = ".";  // extract, create, add -C
  bool folderGiven = false;
  bool flat = false;              // extract -j
  bool toStandardOutput = false;  // extract -O
  bool overwrite = false;         // extract --overwrite
  bool keepOld = false;           // extract -k: a file already there is an error
  bool skipOld = false;           // extract --skip-old-files: a file already there is passed over
  int stripComponents = 0;        // extract --strip-components
  std::string filesFrom;          // -T: more operands, read from this file ("-": standard input)
  bool nullSeparated = false;     // --null: -T's names end with a zero byte
  bool listedNone = false;        // -T gave no operand, and the command line none: nothing is named
  // list --complete (--complete-dirs for directories alone), for the shells' completion and shown
  // in no help: the next level of the names that begin with the one operand.
  bool complete = false;
  bool completeDirectories = false;
  std::vector<std::string> excluded;  // create, add, extract --exclude
  std::string directory;              // add -d
  bool update = false;                // add -u
  bool force = false;                 // new, create -f
  std::string pairsFile;              // rename --from
  bool verbose = false;               // -v
  bool dryRun = false;                // -n
  bool namesToStandardError = false;  // create -: the archive is standard output, -v goes beside it
  bool literal = false;               // list, extract, delete --literal: no operand is a pattern
  std::string wait;                   // --wait SECONDS, as given
  long long waitMilliseconds = -1;    // --wait: how long any wait for a lock lasts; -1: each its own
};

// Reads argv[1..]. Help (-h, --help, COMMAND --help, help [COMMAND]) and --version are printed
// here.
Parsed ParseArguments(int argc, char** argv, Arguments& arguments, std::string& error);

}  // namespace cli
