// The tool's commands and options in one table, for the reading of the command line and for the
// help texts made from it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace cli {

enum class Parsed {
  Run,      // arguments describe a command to run
  Shown,    // help or the version went to standard output: done
  Refused,  // not a command line the tool takes; error says why
};


enum class Option {
  Long,
  Json,
  Recursive,
  NoRecursion,
  Directory,
  Junk,
  ToStdout,
  Overwrite,
  KeepOld,
  SkipOld,
  Strip,
  FilesFrom,
  Null,
  Exclude,
  Into,
  Update,
  Force,
  From,
  Verbose,
  DryRun,
  Literal,
  Wait
};

struct OptionInfo {
  Option id;
  char letter;          // '\0' for a long form alone
  const char* name;     // the long form, without its dashes
  const char* value;    // what its value stands for; nullptr for a switch
  const char* general;  // the line of the general help, which names the commands it is for
};

// The table's line of the option.
const OptionInfo& Info(Option id);

struct CommandOption {
  Option id;
  const char* text;  // what it does for this command
};

struct CommandInfo {
  const char* name;
  const char* operands;  // after ARCHIVE and the options, as the usage shows them
  const char* summary;   // the line of the general help
  const char* description;
  std::size_t leastOperands;
  std::size_t mostOperands;
  std::vector<CommandOption> options;
};

// The command of that name; nullptr for one the tool does not have.
const CommandInfo* FindCommand(const std::string& name);

// "list ARCHIVE [-l] ... [NAME|DIR|PATTERN ...]": the command with its options and operands.
std::string Usage(const CommandInfo& c);

// help [COMMAND], -h and --help before a command: the usage printed, or error set.
Parsed Help(const std::vector<std::string>& topic, std::string& error);

// The text --help prints: every command and every option. The man page documents the same.
std::string GeneralHelp();
// The text COMMAND --help prints; empty for a command the tool does not have.
std::string CommandHelp(const std::string& command);

}  // namespace cli
