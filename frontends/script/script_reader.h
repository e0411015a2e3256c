// The script language both parcelscope-script programs read: the Linux one over the stand-in's
// windows and the Windows one over the real USER32 (frontends/windows_script). One reader, so the two
// take every line the same way and number it the same.
#pragma once

#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace frontends::script {

struct Action {
  int line = 0;
  std::string text;  // the whole line
  std::vector<std::string> words;
  std::vector<char> quoted;  // whether each word was written in quotes (a byte each: quick to add)
};

// TEXT in double quotes, a double quote inside doubled, a line feed as \n.
std::string Quote(const std::string& text);
// A decimal number of at most ten characters, a minus sign allowed.
bool ParseNumber(std::string_view word, long& value);

// Reads the script one action at a time, only when the program asks for one. A line that cannot be
// parsed is reported when it is reached, as a line that cannot be carried out is.
class ScriptReader {
 public:
  explicit ScriptReader(std::istream& script) : script_(script) {}

  struct LineError {
    int line;
    std::string reason;
  };

  // The start line's command-line tail; false (after the message on err) when the script does not
  // begin with exactly one start.
  bool ReadStart(std::string& tail, std::ostream& err);
  // The next action; false at the end of the script. A bad line throws LineError.
  bool Next(Action& a);
  // Called with the number of lines taken so far each time the reader is about to wait for another
  // one, for a driver that must know when the program waits for its user.
  void OnWaiting(std::function<void(int linesTaken)> waiting) { waiting_ = std::move(waiting); }

 private:
  bool NextLine(Action& a);
  std::istream& script_;
  int line_ = 0;
  std::string error_;  // why the line at line_ could not be parsed
  std::function<void(int)> waiting_;
};

}  // namespace frontends::script
