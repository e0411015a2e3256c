#include "cli/arguments.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <utility>

namespace cli {

namespace {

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

constexpr OptionInfo kOptions[] = {
    {Option::Long, 'l', "long", nullptr, "list: print LENGTH OFFSET NAME, the numbers in decimal"},
    {Option::Json, '\0', "json", nullptr, "list: one JSON array of {name, length, offset}"},
    {Option::Recursive, 'r', "recursive", nullptr, "list, extract, delete: a DIR takes all below it (the default)"},
    {Option::NoRecursion, '\0', "no-recursion", nullptr, "list, extract, delete: a DIR takes its own entries alone"},
    {Option::Directory, 'C', "directory", "FOLDER",
     "extract: into FOLDER, made if missing; create, add: PATHs relative to it"},
    {Option::Junk, 'j', "junk-paths", nullptr,
     "extract: every file straight into FOLDER; add: each PATH under its own name"},
    {Option::ToStdout, 'O', "to-stdout", nullptr, "extract: the entries' bytes to standard output"},
    {Option::Overwrite, '\0', "overwrite", nullptr, "extract: an entry may replace the file an earlier one wrote"},
    {Option::KeepOld, 'k', "keep-old-files", nullptr, "extract: a file already there is an error, and stays"},
    {Option::SkipOld, '\0', "skip-old-files", nullptr, "extract: a file already there is passed over, and stays"},
    {Option::Strip, '\0', "strip-components", "N", "extract: leave out the first N directories of each name"},
    {Option::FilesFrom, 'T', "files-from", "FILE",
     "list, extract, delete, create, add: operands from FILE too (-: standard input)"},
    {Option::Null, '\0', "null", nullptr, "-T: the operands end with a zero byte, not a line end"},
    {Option::Exclude, '\0', "exclude", "PATTERN", "extract, create, add: leave out the names PATTERN matches"},
    {Option::Into, 'd', "into", "DIR", "add: into directory DIR of the archive instead of the top level"},
    {Option::Update, 'u', "update", nullptr, "add: a file whose entry exists replaces it, in its place"},
    {Option::Force, 'f', "force", nullptr, "create, new: replace a file that exists"},
    {Option::From, '\0', "from", "FILE", "rename: OLD and NEW a line, a tab between, from FILE"},
    {Option::Verbose, 'v', "verbose", nullptr, "extract, create, add, delete, rename: each name acted on"},
    {Option::DryRun, 'n', "dry-run", nullptr,
     "create, add, extract, delete, rename: what would change; nothing written"},
    {Option::Literal, '\0', "literal", nullptr,
     "list, extract, delete: * and ? are themselves, no NAME a PATTERN (also --no-wildcards)"},
    {Option::Wait, '\0', "wait", "SECONDS", "every command: wait this long for another program (0: not at all)"},
};

const OptionInfo& Info(Option id) {
  return *std::find_if(std::begin(kOptions), std::end(kOptions), [id](const OptionInfo& o) { return o.id == id; });
}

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

constexpr std::size_t kAny = static_cast<std::size_t>(-1);

const std::vector<CommandInfo>& Commands() {
  static const std::vector<CommandInfo> commands = {
      {"list",
       "[NAME|DIR|PATTERN ...]",
       "the stored names, in index order",
       "Prints one stored name a line, in index order; with operands only the entries they name: a NAME\n"
       "that entry, a DIR everything below it, a PATTERN the names it matches.\n",
       0,
       kAny,
       {{Option::Long, "print LENGTH OFFSET NAME, the numbers in decimal"},
        {Option::Recursive, "a DIR lists everything below it (the default; still taken)"},
        {Option::NoRecursion, "a DIR lists its own entries alone, not its subdirectories'"},
        {Option::Json, "one JSON array of {\"name\", \"length\", \"offset\"} objects instead"},
        {Option::FilesFrom, "the operands of FILE too, one a line (- reads standard input)"},
        {Option::Null, "with -T: the operands end with a zero byte instead of a line end"},
        {Option::Literal, "every operand is a name even when it holds * or ? (also --no-wildcards)"}}},
      {"extract",
       "[NAME|DIR|PATTERN ...]",
       "entries into files, or to standard output",
       "Writes every entry, or the named ones, into files of the current folder (or of FOLDER), the\n"
       "archive's directories made as folders.\n",
       0,
       kAny,
       {{Option::Directory, "into FOLDER instead of the current folder; made, parents too, when missing"},
        {Option::Junk, "every file straight into the folder, without the archive's directories"},
        {Option::ToStdout, "the entries' bytes, one after another, to standard output; no file is written"},
        {Option::Recursive, "a DIR takes everything below it (the default; still taken)"},
        {Option::NoRecursion, "a DIR takes its own entries alone, not its subdirectories'"},
        {Option::Overwrite, "an entry whose file another entry of this run wrote replaces it"},
        {Option::KeepOld, "a file already there is not replaced, and is an error"},
        {Option::SkipOld, "a file already there is not replaced, and passed over without a word"},
        {Option::Strip, "leave out the first N directories of each name; a name of no more is passed over"},
        {Option::Exclude, "leave out the names PATTERN matches (may be given again)"},
        {Option::FilesFrom, "the operands of FILE too, one a line (- reads standard input)"},
        {Option::Null, "with -T: the operands end with a zero byte instead of a line end"},
        {Option::Verbose, "each name extracted, on standard output (standard error with -O)"},
        {Option::DryRun, "print the names that would be extracted; nothing is written"},
        {Option::Literal, "every operand is a name even when it holds * or ? (also --no-wildcards)"}}},
      {"create",
       "[PATH ...]",
       "a new archive from files and folders, in one write",
       "Writes a new archive of the files at the PATHs, and of folders everything below them, each stored\n"
       "under its path relative to FOLDER (the current folder without -C); with no PATH, everything in\n"
       "FOLDER. The names are stored in the order the program lists them; links inside folders are not\n"
       "followed.\n",
       0,
       kAny,
       {{Option::Directory, "the PATHs are relative to FOLDER, and no PATH is all of FOLDER"},
        {Option::Force, "replace a file that exists"},
        {Option::Exclude, "leave out the stored names PATTERN matches (may be given again)"},
        {Option::FilesFrom, "the PATHs of FILE too, one a line (- reads standard input)"},
        {Option::Null, "with -T: the PATHs end with a zero byte instead of a line end"},
        {Option::Verbose, "each stored name, on standard output"},
        {Option::DryRun, "print the names that would be stored; nothing is written"}}},
      {"add",
       "PATH ...",
       "files, and folders whole, in one rewrite",
       "Adds files, and folders with everything below them, all in one rewrite: each under its path as\n"
       "written (t/a/x.txt as t\\a\\x.txt, leading ../ left out), an absolute one under its own name, or\n"
       "with -C under its path relative to FOLDER.\n",
       0,
       kAny,
       {{Option::Into, "into directory DIR of the archive instead of the top level"},
        {Option::Junk, "each PATH under its own name, without the folders written before it"},
        {Option::Directory, "the PATHs are relative to FOLDER, as create takes them; no PATH is all of FOLDER"},
        {Option::Update, "a file whose entry exists (equal but for case) replaces it, in its place and spelling"},
        {Option::Exclude, "leave out the stored names PATTERN matches (may be given again)"},
        {Option::FilesFrom, "the PATHs of FILE too, one a line (- reads standard input)"},
        {Option::Null, "with -T: the PATHs end with a zero byte instead of a line end"},
        {Option::Verbose, "each stored name added, on standard output"},
        {Option::DryRun, "print the names that would be added; nothing is written"}}},
      {"delete",
       "NAME|DIR|PATTERN ...",
       "entries and directories, in one rewrite",
       "Deletes the named entries and directories, in one rewrite.\n",
       1,
       kAny,
       {{Option::Recursive, "a DIR takes everything below it (the default; still taken)"},
        {Option::NoRecursion, "a DIR takes its own entries alone, not its subdirectories'"},
        {Option::FilesFrom, "the operands of FILE too, one a line (- reads standard input)"},
        {Option::Null, "with -T: the operands end with a zero byte instead of a line end"},
        {Option::Verbose, "each stored name deleted, on standard output"},
        {Option::DryRun, "print the names that would be deleted; nothing is written"},
        {Option::Literal, "every operand is a name even when it holds * or ? (also --no-wildcards)"}}},
      {"rename",
       "[OLD NEW ...]",
       "gives entries other stored names, in one write",
       "Gives each entry OLD the stored name NEW, in place and in one write; each pair is checked as the\n"
       "program's Rename checks it, after the pairs before it. An OLD that is no entry but a directory\n"
       "moves every entry below it to directory NEW, or none when a new name is taken or too long.\n",
       0,
       kAny,
       {{Option::From, "the pairs from FILE as well, one a line, OLD and NEW with a tab between"},
        {Option::Verbose, "each rename done, OLD -> NEW, on standard output"},
        {Option::DryRun, "print the renames that would be done; nothing is written"}}},
      {"new",
       "",
       "writes an empty archive",
       "Writes an empty archive of 16 bytes.\n",
       0,
       0,
       {{Option::Force, "replace a file that exists"}}},
      {"check",
       "",
       "prints each problem of the archive's structure",
       "Prints one line for each problem of the archive's structure, and nothing when it is sound.\n",
       0,
       0,
       {}},
  };
  return commands;
}

const CommandInfo* FindCommand(const std::string& name) {
  for (const CommandInfo& c : Commands()) {
    if (name == c.name) return &c;
  }
  return nullptr;
}

// The option as it is written: "-C, --directory FOLDER", or "    --json" for a long form alone,
// so that the long forms line up.
std::string Spelled(const OptionInfo& o) {
  std::string text = o.letter != '\0' ? std::string("-") + o.letter + ", " : "    ";
  text += std::string("--") + o.name;
  if (o.value != nullptr) text += std::string(" ") + o.value;
  return text;
}

// The short form where there is one: "[-C FOLDER]", "[--json]".
std::string InUsage(const OptionInfo& o) {
  std::string text = o.letter != '\0' ? std::string("-") + o.letter : std::string("--") + o.name;
  if (o.value != nullptr) text += std::string(" ") + o.value;
  return "[" + text + "]";
}

std::string Usage(const CommandInfo& c) {
  std::string usage = std::string(c.name) + " ARCHIVE";
  for (const CommandOption& o : c.options) usage += " " + InUsage(Info(o.id));
  if (*c.operands != '\0') usage += std::string(" ") + c.operands;
  return usage;
}

void AddLine(std::string& out, const std::string& left, const char* text, std::size_t width) {
  out += "  " + left;
  out += left.size() < width ? std::string(width - left.size(), ' ') : std::string("  ");
  out += text;
  out += '\n';
}

// How operands name entries: the names, what a directory stands for where --no-recursion is
// taken, the patterns where a PATTERN is, and the archive on a stream where it may be.
constexpr char kNames[] =
    "Names are stored names, with / standing for \\. A DIR of \"\" or \"<root>\" is the top level.\n";
constexpr char kTrees[] =
    "A NAME that is no entry but a directory stands for everything below it (with --no-recursion,\n"
    "for its own entries alone).\n";
constexpr char kPatterns[] =
    "A NAME holding * or ? is a PATTERN: * stands for any run of characters, ? for any one, the\n"
    "case of ASCII letters ignored, matched against the whole stored name.\n";
constexpr char kLiteral[] =
    "But a NAME that is a stored name, * or ? and all, stands for that entry alone, and with\n"
    "--literal no NAME is a PATTERN. -n shows what a PATTERN takes.\n";
constexpr char kStreams[] =
    "An ARCHIVE of - is read from standard input by list, extract and check, and written to standard\n"
    "output by create and new.\n";

// The paragraphs of a command's help that concern it.
std::string NamesParagraphs(const std::string& command) {
  if (command == "new" || command == "check") return kStreams;
  if (command == "rename") return kNames;
  if (command == "create") return std::string(kNames) + kPatterns + kStreams;
  if (command == "add") return std::string(kNames) + kPatterns;
  return std::string(kNames) + kTrees + kPatterns + kLiteral + (command == "delete" ? "" : kStreams);
}

// The switches that are read into Arguments only once every word has been seen.
struct Given {
  bool recursion = false;
  bool noRecursion = false;
  std::string strip;
};

// The CLI11 form of the command: its options bound to arguments, every other word an operand.
void Declare(CLI::App& app, const CommandInfo& c, Arguments& arguments, std::vector<std::string>& words,
             Given& given) {
  app.set_help_flag("-h,--help");
  // Unknown options are collected and refused here, in the tool's own words.
  app.allow_extras();
  app.add_option("operands", words);
  for (const CommandOption& co : c.options) {
    const OptionInfo& o = Info(co.id);
    std::string names = o.letter != '\0' ? std::string("-") + o.letter + ",--" + o.name : std::string("--") + o.name;
    // tar's name for it too.
    if (co.id == Option::Literal) names += ",--no-wildcards";
    auto flag = [&](bool& target) { app.add_flag(names, target); };
    auto value = [&](std::string& target) {
      // As with tar, the last of an option given twice counts.
      app.add_option(names, target)->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    };
    switch (co.id) {
      case Option::Long:
        flag(arguments.longListing);
        break;
      case Option::Json:
        flag(arguments.json);
        break;
      // A DIR takes everything below it already; -r stays so that the scripts that give it work.
      case Option::Recursive:
        flag(given.recursion);
        break;
      case Option::NoRecursion:
        flag(given.noRecursion);
        break;
      case Option::Directory:
        value(arguments.folder);
        break;
      case Option::Junk:
        flag(arguments.flat);
        break;
      case Option::ToStdout:
        flag(arguments.toStandardOutput);
        break;
      case Option::Overwrite:
        flag(arguments.overwrite);
        break;
      case Option::Exclude:
        // One pattern each time it is given; the words after it stay operands.
        app.add_option(names, arguments.excluded)
            ->allow_extra_args(false)
            ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
        break;
      case Option::Into:
        value(arguments.directory);
        break;
      case Option::Update:
        flag(arguments.update);
        break;
      case Option::Force:
        flag(arguments.force);
        break;
      case Option::From:
        value(arguments.pairsFile);
        break;
      case Option::Verbose:
        flag(arguments.verbose);
        break;
      case Option::DryRun:
        flag(arguments.dryRun);
        break;
      case Option::KeepOld:
        flag(arguments.keepOld);
        break;
      case Option::SkipOld:
        flag(arguments.skipOld);
        break;
      case Option::Strip:
        value(given.strip);
        break;
      case Option::FilesFrom:
        value(arguments.filesFrom);
        break;
      case Option::Null:
        flag(arguments.nullSeparated);
        break;
      case Option::Literal:
        flag(arguments.literal);
        break;
      case Option::Wait:
        break;
    }
  }
  // Every command reads or writes an archive another program may hold.
  app.add_option("--wait", arguments.wait)->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
}

// The option a value was missing for: the last word, whose last letter is the option when it is
// a group of letters.
std::string OptionLackingValue(const std::vector<std::string>& args) {
  if (args.empty()) return "?";
  const std::string& last = args.back();
  if (last.rfind("--", 0) == 0) return last.substr(0, last.find('='));
  return std::string("-") + last.back();
}

// An unknown word as the user meant it: "-x" of a group "-xl", a long one up to its '='.
std::string UnknownOption(const std::string& word) {
  if (word.rfind("--", 0) == 0) return word.substr(0, word.find('='));
  return word.substr(0, 2);
}

// The operands of -T's FILE, one a line (a line ending in CR LF taken as ending in LF) or with
// zero bytes between them; empty ones are passed over. False with error set when it cannot be read.
bool ReadOperands(const std::string& path, bool zeroSeparated, std::vector<std::string>& operands,
                  std::string& error) {
  std::FILE* in = stdin;
  if (path != "-") {
    in = std::fopen(path.c_str(), "rb");
    if (in == nullptr) {
      error = path + ": cannot read: " + std::strerror(errno);
      return false;
    }
  }
  std::string text;
  char buffer[65536];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;) text.append(buffer, n);
  const bool failed = std::ferror(in) != 0;
  const int reason = errno;
  if (in != stdin) std::fclose(in);
  if (failed) {
    error = (path == "-" ? std::string("standard input") : path) + ": cannot read: " + std::strerror(reason);
    return false;
  }
  const char end = zeroSeparated ? '\0' : '\n';
  for (std::size_t from = 0; from < text.size();) {
    std::size_t to = text.find(end, from);
    if (to == std::string::npos) to = text.size();
    std::string operand = text.substr(from, to - from);
    if (!zeroSeparated && !operand.empty() && operand.back() == '\r') operand.pop_back();
    if (!operand.empty()) operands.push_back(std::move(operand));
    from = to + 1;
  }
  return true;
}

Parsed Help(const std::vector<std::string>& topic, std::string& error) {
  if (topic.empty() || (topic.size() == 1 && (topic.front() == "-h" || topic.front() == "--help"))) {
    std::fputs(GeneralHelp().c_str(), stdout);
    return Parsed::Shown;
  }
  if (topic.size() > 1) {
    error = "usage: parcelscope-cli help [COMMAND]";
    return Parsed::Refused;
  }
  const std::string text = CommandHelp(topic.front());
  if (text.empty()) {
    error = "unknown command '" + topic.front() + "'; try 'parcelscope-cli --help'";
    return Parsed::Refused;
  }
  std::fputs(text.c_str(), stdout);
  return Parsed::Shown;
}

}  // namespace

std::string GeneralHelp() {
  std::string out =
      "Usage: parcelscope-cli COMMAND ARCHIVE [OPTION...] [NAME...]\n"
      "       parcelscope-cli help [COMMAND]\n"
      "Lists, extracts, adds, deletes and renames the entries of a GOB archive.\n"
      "\n"
      "Commands:\n";
  for (const CommandInfo& c : Commands()) {
    std::string left = std::string(c.name) + std::string(8 - std::strlen(c.name), ' ') + "ARCHIVE";
    if (*c.operands != '\0') left += std::string(" ") + c.operands;
    AddLine(out, left, c.summary, 40);
  }
  AddLine(out, "help    [COMMAND]", "this usage, or a command's own with its options", 40);
#ifdef PARCELSCOPE_MOUNT
  out += "And 'parcelscope-cli mount ARCHIVE MOUNTPOINT' shows the archive as a folder ('mount --help').\n";
#endif
  out += "\nOptions:\n";
  for (const OptionInfo& o : kOptions) AddLine(out, Spelled(o), o.general, 24);
  AddLine(out, "-h, --help", "print this usage, or with a COMMAND its own, and exit", 24);
  AddLine(out, "    --version", "print the program's version and exit", 24);
  AddLine(out, "    --", "end the options: what follows are operands, even when they start with -", 24);
  out += "\n";
  out += kNames;
  out += kTrees;
  out += kPatterns;
  out += kStreams;
  out +=
      "Exit status: 0 done, 1 done in part, 2 nothing done.\n"
      "'parcelscope-cli help COMMAND' shows one command's options.\n";
  return out;
}

std::string CommandHelp(const std::string& command) {
  if (command == "help") {
    return "Usage: parcelscope-cli help [COMMAND]\n"
           "Prints the tool's usage, or with a COMMAND that command's usage and options, as\n"
           "COMMAND --help does.\n";
  }
  const CommandInfo* c = FindCommand(command);
  if (c == nullptr) return {};
  std::string out = "Usage: parcelscope-cli " + Usage(*c) + "\n" + c->description + "\nOptions:\n";
  for (const CommandOption& o : c->options) AddLine(out, Spelled(Info(o.id)), o.text, 24);
  AddLine(out, "-h, --help", "print this usage and exit", 24);
  out += "\n";
  out += NamesParagraphs(c->name);
  out += "Exit status: 0 done, 1 done in part, 2 nothing done.\n";
  return out;
}

Parsed ParseArguments(int argc, char** argv, Arguments& arguments, std::string& error) {
  if (argc < 2) {
    error = "no command given; try 'parcelscope-cli --help'";
    return Parsed::Refused;
  }
  const std::string first = argv[1];
  std::vector<std::string> rest(argv + 2, argv + argc);
  if (first == "help" || first == "-h" || first == "--help") return Help(rest, error);
  if (first == "--version") {
    if (!rest.empty()) {
      error = "usage: parcelscope-cli --version";
      return Parsed::Refused;
    }
    std::fputs("Parcelscope " PARCELSCOPE_VERSION
               "\nMIT licence, copyright (c) 2026 The Parcelscope authors; no warranty.\n",
               stdout);
    return Parsed::Shown;
  }
  const CommandInfo* shape = FindCommand(first);
  if (shape == nullptr) {
    error = "unknown command '" + first + "'; try 'parcelscope-cli --help'";
    return Parsed::Refused;
  }
  arguments.command = shape->name;
  const std::string usage = "usage: parcelscope-cli " + Usage(*shape);

  // A command of its own rather than a subcommand of one for the tool: a word after the command
  // is an operand or an option of it, never another command, so an entry may be named "list".
  CLI::App app{"", shape->name};
  std::vector<std::string> words;
  Given given;
  Declare(app, *shape, arguments, words, given);
  if (arguments.command == "list") {
    app.add_flag("--complete", arguments.complete);
    app.add_flag("--complete-dirs", arguments.completeDirectories);
  }
  // A switch takes no value: CLI11 would read --long=1 as --long, and --long=0 as nothing given.
  for (const std::string& word : rest) {
    if (word == "--") break;
    const std::size_t equals = word.find('=');
    if (word.rfind("--", 0) != 0 || equals == std::string::npos) continue;
    const std::string name = word.substr(2, equals - 2);
    for (const CommandOption& co : shape->options) {
      const OptionInfo& o = Info(co.id);
      if (o.value == nullptr && name == o.name) {
        error = "option --" + name + " takes no value; " + usage;
        return Parsed::Refused;
      }
    }
  }
  std::vector<std::string> reversed(rest.rbegin(), rest.rend());
  try {
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    std::fputs(CommandHelp(shape->name).c_str(), stdout);
    return Parsed::Shown;
  } catch (const CLI::ArgumentMismatch&) {
    // A value option given as the last word; a value given twice counts the last one.
    error = "option " + OptionLackingValue(rest) + " needs a value; " + usage;
    return Parsed::Refused;
  } catch (const CLI::ParseError& e) {
    error = std::string(shape->name) + ": " + e.what() + "; " + usage;
    return Parsed::Refused;
  }
  for (const std::string& extra : app.remaining()) {
    // The "--" that ended the options is kept among them.
    if (extra == "--") continue;
    error = std::string(shape->name) + " takes no option " + UnknownOption(extra) + "; " + usage;
    return Parsed::Refused;
  }
  arguments.recursive = !given.noRecursion;
  const CLI::Option* folder = app.get_option_no_throw("--directory");
  arguments.folderGiven = folder != nullptr && folder->count() > 0;
  if (words.empty()) {
    error = "no archive given; " + usage;
    return Parsed::Refused;
  }
  arguments.archive = words.front();
  arguments.operands.assign(words.begin() + 1, words.end());
  if (!given.strip.empty()) {
    const std::size_t digits = given.strip.find_first_not_of("0123456789");
    if (digits != std::string::npos || given.strip.size() > 4) {
      error = "option --strip-components needs a whole number, not '" + given.strip + "'; " + usage;
      return Parsed::Refused;
    }
    arguments.stripComponents = std::stoi(given.strip);
  }
  if (arguments.nullSeparated && arguments.filesFrom.empty()) {
    error = "option --null goes with -T; " + usage;
    return Parsed::Refused;
  }
  if (!arguments.filesFrom.empty()) {
    if (arguments.filesFrom == "-" && arguments.archive == "-") {
      error = "standard input cannot hold both the archive and the operands of -T";
      return Parsed::Refused;
    }
    if (!ReadOperands(arguments.filesFrom, arguments.nullSeparated, arguments.operands, error))
      return Parsed::Refused;
    // A list that names nothing takes nothing, where no operand at all would take everything.
    arguments.listedNone = arguments.operands.empty();
  }
  const std::size_t n = arguments.operands.size();
  if (arguments.complete || arguments.completeDirectories) {
    if (n > 1) {
      error = "usage: parcelscope-cli list --complete ARCHIVE [PREFIX]";
      return Parsed::Refused;
    }
    return Parsed::Run;
  }
  if (!arguments.listedNone && (n < shape->leastOperands || n > shape->mostOperands)) {
    error = usage;
    return Parsed::Refused;
  }
  // add takes at least one PATH, or a whole folder with -C.
  if (arguments.command == "add" && n == 0 && !arguments.folderGiven && !arguments.listedNone) {
    error = usage;
    return Parsed::Refused;
  }
  if (arguments.command == "rename" && (n % 2 != 0 || (n == 0 && arguments.pairsFile.empty()))) {
    error = usage;
    return Parsed::Refused;
  }
  if (arguments.toStandardOutput && (arguments.folderGiven || arguments.flat)) {
    error = "extract -O writes no files and takes no -C or -j; " + usage;
    return Parsed::Refused;
  }
  if (!arguments.wait.empty()) {
    char* end = nullptr;
    const double seconds = std::strtod(arguments.wait.c_str(), &end);
    if (end == arguments.wait.c_str() || *end != '\0' || !(seconds >= 0) || seconds > 1e6) {
      error = "--wait takes a number of seconds, not '" + arguments.wait + "'; " + usage;
      return Parsed::Refused;
    }
    arguments.waitMilliseconds = static_cast<long long>(seconds * 1000);
  }
  if (arguments.archive.empty()) {
    error = "the archive's path is empty";
    return Parsed::Refused;
  }
  return Parsed::Run;
}

}  // namespace cli
