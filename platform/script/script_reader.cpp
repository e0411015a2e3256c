/*
 * Reads a script line by line and turns each line that is neither blank nor a # comment into an
 * action: its words, whether each was quoted, its raw text and its line number. ReadStart must
 * come first and takes the start line; Next then delivers the rest and throws LineError if start
 * turns up again. Both draw on NextLine, whose false means either the end of input or a malformed
 * line, told apart by whether error_ is empty.
 */
#include "platform/script/script_reader.h"

#include <algorithm>
#include <istream>
#include <limits>
#include <ostream>

namespace platform {

namespace {

bool ParseWords(const std::string& text, Action& action, std::string& error) {
  // A line of a hundred thousand words grows its lists once, not by doubling.
  const std::size_t most = static_cast<std::size_t>(std::count(text.begin(), text.end(), ' ')) + 1;
  action.words.reserve(most);
  action.quoted.reserve(most);
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == ' ' || text[i] == '\t' || text[i] == '\r') {
      ++i;
      continue;
    }
    std::string word;
    bool quoted = text[i] == '"';
    if (quoted) {
      ++i;
      bool closed = false;
      while (i < text.size()) {
        if (text[i] == '"') {
          // A doubled quote inside a quoted word stands for one quote: "a""b" reads as a"b.
          if (i + 1 < text.size() && text[i + 1] == '"') {
            word += '"';
            i += 2;
            continue;
          }
          // No blank is needed after the closing quote: "a"b gives two words, a quoted and b bare.
          ++i;
          closed = true;
          break;
        }
        word += text[i++];
      }
      if (!closed) {
        error = "unterminated quoted word";
        return false;
      }
    } else {
      // A bare word in one piece: a line of a hundred thousand item positions reads in one pass.
      std::size_t end = i;
      while (end < text.size() && text[end] != ' ' && text[end] != '\t' && text[end] != '\r') ++end;
      word.assign(text, i, end - i);
      i = end;
    }
    action.words.push_back(std::move(word));
    action.quoted.push_back(quoted);
  }
  return true;
}

}  // namespace

std::string Quote(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') {
      out += "\"\"";
    } else if (c == '\n') {
      // Keeps the quoted text on one line. ParseWords undoes the doubled quotes but leaves this as
      // a backslash and an n.
      out += "\\n";
    } else {
      out += c;
    }
  }
  out += '"';
  return out;
}

bool ParseNumber(std::string_view word, long& value) {
  // Ten digits at most, so the sum below cannot overflow a long long. The sign counts as a
  // character, which makes -999999999 the lowest number accepted.
  if (word.empty() || word.size() > 10) return false;
  const bool negative = word[0] == '-';
  std::size_t i = negative ? 1 : 0;
  if (i == word.size()) return false;
  long long number = 0;
  for (; i < word.size(); ++i) {
    if (word[i] < '0' || word[i] > '9') return false;
    number = number * 10 + (word[i] - '0');
  }
  if (negative) number = -number;
  // A long is 32 bits on some systems: a number it cannot hold is no number.
  if (number > std::numeric_limits<long>::max() || number < std::numeric_limits<long>::min()) return false;
  value = static_cast<long>(number);
  return true;
}

// The action must have at least one word. A known action is reported as out of place, with what is
// being waited for; the rest are reported as unknown.
std::string MisplacedReason(const Action& a, const std::string& waiting) {
  static const char* const known[] = {"show",   "menu",  "click",   "select", "dblclick",
                                      "type",   "key",   "close",   "answer", "choose",
                                      "cancel", "start", "context", "pick",   "drop"};
  for (const char* k : known) {
    if (a.words[0] == k) return a.words[0] + " cannot be carried out now: " + waiting;
  }
  return "unknown action " + a.words[0];
}

bool ScriptReader::ReadStart(std::string& tail, std::ostream& err) {
  Action a;
  if (!NextLine(a)) {
    if (error_.empty()) {
      err << "script: no start action\n";
    } else {
      err << "script line " << line_ << ": " << error_ << '\n';
    }
    return false;
  }
  if (a.words[0] != "start") {
    err << "script line " << a.line << ": the first action must be start\n";
    return false;
  }
  // The command-line tail is the raw rest of the line after one blank, quotes and all.
  std::size_t at = a.text.find("start") + 5;
  // With nothing after start, at equals the size and at + 1 would make substr throw, so the tail
  // is empty.
  tail = at < a.text.size() ? a.text.substr(at + 1) : "";
  return true;
}

bool ScriptReader::Next(Action& a) {
  if (!NextLine(a)) {
    // Thrown rather than returned, so that a malformed line is not taken for the end of the
    // script.
    if (!error_.empty()) throw LineError{line_, error_};
    return false;
  }
  if (a.words[0] == "start") {
    throw LineError{a.line, "start must be the first action, and only once"};
  }
  return true;
}

bool ScriptReader::NextLine(Action& a) {
  std::string text;
  for (;;) {
    // Called before every read, skipped lines included, with the number of lines read so far: 0
    // before the first.
    if (waiting_) waiting_(line_);
    if (!std::getline(script_, text)) return false;
    ++line_;
    if (!text.empty() && text.back() == '\r') text.pop_back();
    std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos || text[first] == '#') continue;
    a = Action{};
    a.line = line_;
    std::string error;
    if (!ParseWords(text, a, error)) {
      error_ = error;
      return false;
    }
    a.text = std::move(text);
    return true;
  }
}

}  // namespace platform
