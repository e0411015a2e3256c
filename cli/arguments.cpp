#include "cli/arguments.h"

#include <cstring>

namespace cli {

const char kUsage[] =
    "Usage: parcelscope-cli COMMAND ARCHIVE [OPTION...] [NAME...]\n"
    "Lists, extracts, adds, deletes and renames the entries of a GOB archive.\n"
    "\n"
    "Commands:\n"
    "  list    ARCHIVE [-l] [DIR]                 the stored names, in index order\n"
    "  extract ARCHIVE [-C FOLDER] [-j] [NAME|DIR ...]  entries into files\n"
    "  add     ARCHIVE [-d DIR] PATH ...          files, and folders whole, in one rewrite\n"
    "  delete  ARCHIVE NAME|DIR ...               entries and directories, in one rewrite\n"
    "  rename  ARCHIVE OLD NEW                    gives one entry another stored name\n"
    "  new     ARCHIVE [-f]                       writes an empty archive\n"
    "  check   ARCHIVE                            prints each problem of the archive's structure\n"
    "\n"
    "Options:\n"
    "  -l         list: print LENGTH OFFSET NAME, the numbers in decimal\n"
    "  -C FOLDER  extract: into FOLDER instead of the current folder\n"
    "  -j         extract: every file straight into FOLDER, without the archive's directories\n"
    "  -d DIR     add: into directory DIR of the archive instead of the top level\n"
    "  -f         new: replace a file that exists\n"
    "  --help     print this usage and exit\n"
    "  --version  print the program's version and exit\n"
    "  --         end the options: what follows are operands, even when they start with -\n"
    "\n"
    "Names are stored names, with / standing for \\. A DIR of \"\" or \"<root>\" is the top level;\n"
    "a NAME that is a directory stands for every entry directly in it.\n"
    "Exit status: 0 done, 1 done in part, 2 nothing done.\n";

namespace {

struct CommandShape {
  const char* name;
  const char* options;  // the letters it takes; a letter followed by ':' takes a value
  std::size_t leastOperands;
  std::size_t mostOperands;
  const char* usage;
};

constexpr std::size_t kAny = static_cast<std::size_t>(-1);

constexpr CommandShape kCommands[] = {
    {"list", "l", 0, 1, "list ARCHIVE [-l] [DIR]"},
    {"extract", "C:j", 0, kAny, "extract ARCHIVE [-C FOLDER] [-j] [NAME|DIR ...]"},
    {"add", "d:", 1, kAny, "add ARCHIVE [-d DIR] PATH ..."},
    {"delete", "", 1, kAny, "delete ARCHIVE NAME|DIR ..."},
    {"rename", "", 2, 2, "rename ARCHIVE OLD NEW"},
    {"new", "f", 0, 0, "new ARCHIVE [-f]"},
    {"check", "", 0, 0, "check ARCHIVE"},
};

void SetOption(Arguments& arguments, char letter, const std::string& value) {
  switch (letter) {
    case 'l':
      arguments.longListing = true;
      break;
    case 'C':
      arguments.folder = value;
      break;
    case 'j':
      arguments.flat = true;
      break;
    case 'd':
      arguments.directory = value;
      break;
    case 'f':
      arguments.force = true;
      break;
    default:
      break;
  }
}

}  // namespace

bool ParseArguments(int argc, char** argv, Arguments& arguments, std::string& error) {
  if (argc < 2) {
    error = "no command given; try 'parcelscope-cli --help'";
    return false;
  }
  const CommandShape* shape = nullptr;
  for (const CommandShape& c : kCommands) {
    if (std::strcmp(argv[1], c.name) == 0) shape = &c;
  }
  if (shape == nullptr) {
    error = std::string("unknown command '") + argv[1] + "'; try 'parcelscope-cli --help'";
    return false;
  }
  arguments.command = shape->name;
  const std::string usage = std::string("usage: parcelscope-cli ") + shape->usage;

  std::vector<std::string> words;
  bool optionsEnded = false;
  for (int i = 2; i < argc; ++i) {
    const std::string word = argv[i];
    if (optionsEnded || word.size() < 2 || word[0] != '-') {
      words.push_back(word);
      continue;
    }
    if (word == "--") {
      optionsEnded = true;
      continue;
    }
    if (word[1] == '-') {
      error = std::string(shape->name) + " takes no option " + word + "; " + usage;
      return false;
    }
    // Letters may be grouped, and the last may carry its value in the same word (-Cout).
    for (std::size_t k = 1; k < word.size(); ++k) {
      const char letter = word[k];
      const char* at = letter == ':' ? nullptr : std::strchr(shape->options, letter);
      if (at == nullptr) {
        error = std::string(shape->name) + " takes no option -" + letter + "; " + usage;
        return false;
      }
      if (at[1] != ':') {
        SetOption(arguments, letter, {});
        continue;
      }
      std::string value;
      if (k + 1 < word.size()) {
        value = word.substr(k + 1);
      } else if (i + 1 < argc) {
        value = argv[++i];
      } else {
        error = std::string("option -") + letter + " needs a value; " + usage;
        return false;
      }
      SetOption(arguments, letter, value);
      break;
    }
  }
  if (words.empty()) {
    error = "no archive given; " + usage;
    return false;
  }
  arguments.archive = words.front();
  arguments.operands.assign(words.begin() + 1, words.end());
  const std::size_t n = arguments.operands.size();
  if (n < shape->leastOperands || n > shape->mostOperands) {
    error = usage;
    return false;
  }
  if (arguments.archive.empty()) {
    error = "the archive's path is empty";
    return false;
  }
  return true;
}

}  // namespace cli
