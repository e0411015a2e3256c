// The script's lines and the transcript, for parcelscope-script.exe: the same script language and
// transcript lines as the Linux parcelscope-script.
#pragma once

#include <istream>
#include <string>
#include <vector>

namespace script {

struct Action {
  int line = 0;
  std::string text;  // the whole line
  std::vector<std::string> words;
  std::vector<bool> quoted;  // whether each word was written in quotes
};

// Reads the script one action at a time, only when the program asks for one.
class Reader {
 public:
  explicit Reader(std::istream& in) : in_(in) {}
  // The start line's command-line tail; false (after the message) when the script does not begin
  // with it.
  bool ReadStart(std::string& tail);
  // The next action; false at the end of the script. A line that cannot be parsed fails the run.
  bool Next(Action& a);

 private:
  bool NextLine(Action& a);
  std::istream& in_;
  int line_ = 0;
  std::string error_;
};

// TEXT in double quotes, a double quote inside doubled, a line feed as \n.
std::string Quote(const std::string& text);
bool ParseNumber(const std::string& word, long& value);

void Begin(Reader& reader);
// One transcript line, flushed at once so a driver may act between two lines.
void Print(const std::string& line);
// The next action; the end of the script ends the program as if the user had gone (status 0).
const Action& Next();
// Prints the program's dialog in front, as "show" does (in the front end's own file).
void ShowFront();
// Lines left once the program has ended on its own fail the run.
void CheckFinished();

// "script line N: REASON" on standard error, and the run ends with status 1.
[[noreturn]] void Fail(const std::string& reason);
[[noreturn]] void Misplaced(const Action& a, const std::string& waiting);
void Arity(const Action& a, std::size_t n);
int Id(const Action& a, std::size_t w);

}  // namespace script
