// The table of the tool's commands and options, and the help texts made from it: the general usage,
// each command's own, and the paragraphs on how operands name entries.
#include "cli/command_table.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace cli {

namespace {

// Joins two constant tables by option id and renders them as help text. This one holds an option's
// single spelling, its letter, long name and value, with the wording of the general help; the rows
// of Commands() refer to options by id and carry the wording for that command. Help picks
// GeneralHelp or CommandHelp and alone prints, while the others return strings. An empty string
// from CommandHelp is how an unknown command travels back to Help, which turns it into Refused and
// an error. Nothing changes after the tables are built, so calls may come in any order.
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

// The largest std::size_t, since -1 wraps round when made unsigned. No count of operands can
// exceed it, so it serves as a mostOperands without limit and needs no special case in a
// comparison.
constexpr std::size_t kAny = static_cast<std::size_t>(-1);

}  // namespace

// The search has no answer for a miss: it dereferences what find_if returns, so it relies on each
// Option having its row in kOptions. A new enumerator therefore needs its row in the same change.
// The reference is to static storage and stays valid for the whole run.
const OptionInfo& Info(Option id) {
  return *std::find_if(std::begin(kOptions), std::end(kOptions), [id](const OptionInfo& o) { return o.id == id; });
}

// The order of the rows is the order of the general help, and the order of a row's options is that
// of its usage line and its own help. A name must stay within seven characters for the column
// GeneralHelp makes of it, and a description must end with a line end, as CommandHelp adds only
// the blank line after it.
const std::vector<CommandInfo>& Commands() {
  // Built once, on the first call, and const from then on, so references and pointers into it,
  // such as those FindCommand gives out, stay valid. Each row holds a vector of options, which is
  // why this table is made at run time while kOptions is constexpr.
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

// Takes the exact name alone: no abbreviation and no other case, so "List" or "ext" gives nullptr.
// "help" has no row either, and CommandHelp has to answer it before it asks here. The pointer is
// into the static table and is not the caller's to free.
const CommandInfo* FindCommand(const std::string& name) {
  for (const CommandInfo& c : Commands()) {
    if (name == c.name) return &c;
  }
  return nullptr;
}

namespace {

// The option as it is written: "-C, --directory FOLDER", or "    --json" for a long form alone,
// so that the long forms line up.
std::string Spelled(const OptionInfo& o) {
  // The four spaces are as wide as "-C, ". The literal is made a std::string first because "-" +
  // o.letter would add the letter's code to a pointer instead of joining text.
  std::string text = o.letter != '\0' ? std::string("-") + o.letter + ", " : "    ";
  text += std::string("--") + o.name;
  if (o.value != nullptr) text += std::string(" ") + o.value;
  return text;
}

// The short form where there is one: "[-C FOLDER]", "[--json]".
std::string InUsage(const OptionInfo& o) {
  // One form alone keeps the usage line short; the long forms are left to the option lines that
  // Spelled makes.
  std::string text = o.letter != '\0' ? std::string("-") + o.letter : std::string("--") + o.name;
  if (o.value != nullptr) text += std::string(" ") + o.value;
  return "[" + text + "]";
}

}  // namespace

// Gives one unwrapped line. With its one option and no operands, new becomes "new ARCHIVE [-f]",
// and check, which has neither, stays "check ARCHIVE".
std::string Usage(const CommandInfo& c) {
  std::string usage = std::string(c.name) + " ARCHIVE";
  // Appended in two steps: " " + the option's form, inlined, draws a false -Wrestrict from GCC 12.
  for (const CommandOption& o : c.options) {
    usage += ' ';
    usage += InUsage(Info(o.id));
  }
  // Empty operands are tested for so that the line does not end in a stray space.
  if (*c.operands != '\0') usage += std::string(" ") + c.operands;
  return usage;
}

namespace {

// Appends one line of two columns: an indent of two, left filled up to width, then text. With a
// width of 24, "-l, --long" has 10 characters and gets 14 spaces, so its text starts after 26
// characters. The text is not wrapped.
void AddLine(std::string& out, const std::string& left, const char* text, std::size_t width) {
  out += "  " + left;
  // The comparison also guards the subtraction, which is unsigned and would wrap for a longer
  // left. "    --strip-components N" is exactly 24 wide, so it takes the other branch: two spaces,
  // and its text starts two columns further right than the rest.
  out += left.size() < width ? std::string(width - left.size(), ' ') : std::string("  ");
  out += text;
  out += '\n';
}

// How operands name entries: the names, what a directory stands for where --no-recursion is
// taken, the patterns where a PATTERN is, and the archive on a stream where it may be.
constexpr char kNames[] =
    "Names are stored names, with / standing for \\. A DIR of \"\" or \"<root>\" is the top level.\n";
// For list, extract and delete, the commands that take --no-recursion, and for the general help.
constexpr char kTrees[] =
    "A NAME that is no entry but a directory stands for everything below it (with --no-recursion,\n"
    "for its own entries alone).\n";
// Also given to create and add, whose operands are paths: there the patterns are those of
// --exclude.
constexpr char kPatterns[] =
    "A NAME holding * or ? is a PATTERN: * stands for any run of characters, ? for any one, the\n"
    "case of ASCII letters ignored, matched against the whole stored name.\n";
// Goes only into the help of the commands that have --literal; GeneralHelp leaves it out.
constexpr char kLiteral[] =
    "But a NAME that is a stored name, * or ? and all, stands for that entry alone, and with\n"
    "--literal no NAME is a PATTERN. -n shows what a PATTERN takes.\n";
// Names the commands that read or write a stream, so it must agree with the choices in
// NamesParagraphs: delete, add and rename do not get it.
constexpr char kStreams[] =
    "An ARCHIVE of - is read from standard input by list, extract and check, and written to standard\n"
    "output by create and new.\n";

// The paragraphs of a command's help that concern it.
std::string NamesParagraphs(const std::string& command) {
  // These two take no operands, so there are no names to explain, only the archive on a stream.
  if (command == "new" || command == "check") return kStreams;
  if (command == "rename") return kNames;
  if (command == "create") return std::string(kNames) + kPatterns + kStreams;
  if (command == "add") return std::string(kNames) + kPatterns;
  // What is left is list, extract and delete. A command newly put in the table also ends here
  // unless it gets a line above, and would be given all these paragraphs.
  return std::string(kNames) + kTrees + kPatterns + kLiteral + (command == "delete" ? "" : kStreams);
}

}  // namespace

// Takes the words that follow help. None, or a lone -h or --help, gives the general text; one
// other word is looked up as a command; more are refused. error is set only together with Refused.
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
  // Empty can only mean an unknown command, because the text of a known one begins with "Usage:".
  if (text.empty()) {
    error = "unknown command '" + topic.front() + "'; try 'parcelscope-cli --help'";
    return Parsed::Refused;
  }
  std::fputs(text.c_str(), stdout);
  return Parsed::Shown;
}

std::string GeneralHelp() {
  std::string out =
      "Usage: parcelscope-cli COMMAND ARCHIVE [OPTION...] [NAME...]\n"
      "       parcelscope-cli help [COMMAND]\n"
      "Lists, extracts, adds, deletes and renames the entries of a GOB archive.\n"
      "\n"
      "Commands:\n";
  for (const CommandInfo& c : Commands()) {
    // Fills the name to eight characters so that ARCHIVE lines up: "new" gets five spaces,
    // "extract" one. The subtraction is unsigned, so a name longer than eight would ask for an
    // enormous string and throw.
    std::string left = std::string(c.name) + std::string(8 - std::strlen(c.name), ' ') + "ARCHIVE";
    if (*c.operands != '\0') left += std::string(" ") + c.operands;
    // The widest left is that of list, 8 + 7 + 1 + 22 = 38 characters, which leaves two spaces
    // before the summary. Longer operands need a larger width here and in the help line below.
    AddLine(out, left, c.summary, 40);
  }
  AddLine(out, "help    [COMMAND]", "this usage, or a command's own with its options", 40);
#ifdef PARCELSCOPE_MOUNT
  // mount has no row in Commands(), so the loop above does not print it and its line is written by
  // hand, only in builds that have it.
  out += "And 'parcelscope-cli mount ARCHIVE MOUNTPOINT' shows the archive as a folder ('mount --help').\n";
#endif
  out += "\nOptions:\n";
  // Prints the whole of kOptions, so an option that no command lists, as --wait, still appears
  // here.
  for (const OptionInfo& o : kOptions) AddLine(out, Spelled(o), o.general, 24);
  // This and the next two lines have no row in kOptions; their spacing copies by hand what Spelled
  // would give.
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
  // Comes before the lookup, which would find no such command and make "help help" an error.
  if (command == "help") {
    return "Usage: parcelscope-cli help [COMMAND]\n"
           "Prints the tool's usage, or with a COMMAND that command's usage and options, as\n"
           "COMMAND --help does.\n";
  }
  const CommandInfo* c = FindCommand(command);
  if (c == nullptr) return {};
  // The heading is printed even for check, which has no options, because the -h line below always
  // follows it.
  std::string out = "Usage: parcelscope-cli " + Usage(*c) + "\n" + c->description + "\nOptions:\n";
  // The spelling comes from kOptions and the wording from the command's row, so -j can say one
  // thing for extract and another for add.
  for (const CommandOption& o : c->options) AddLine(out, Spelled(Info(o.id)), o.text, 24);
  AddLine(out, "-h, --help", "print this usage and exit", 24);
  out += "\n";
  out += NamesParagraphs(c->name);
  // GeneralHelp holds the same sentence in its own literal, so a change of the statuses has to be
  // made in both.
  out += "Exit status: 0 done, 1 done in part, 2 nothing done.\n";
  return out;
}

}  // namespace cli
