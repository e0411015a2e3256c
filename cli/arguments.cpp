// The command line read by CLI11: the command's options bound to Arguments, every other word an
// operand, and what the words given must hold together.
#include "cli/arguments.h"

#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <utility>

#include "cli/command_table.h"

namespace cli {

namespace {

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
  // back() must not be called on an empty vector.
  if (args.empty()) return "?";
  const std::string& last = args.back();
  // Without an '=' find returns npos and substr keeps the whole word; "--into=" becomes "--into".
  if (last.rfind("--", 0) == 0) return last.substr(0, last.find('='));
  // For "-vC" this gives "-C": a value option in a group takes what follows it as its value, so
  // one that lacks a value can only stand last.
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

}  // namespace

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
