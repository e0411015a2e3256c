#include "frontends/script/script_reader.h"

#include <algorithm>
#include <array>
#include <istream>
#include <limits>
#include <ostream>

namespace frontends::script {

namespace {

// The bytes that end a bare word.
constexpr auto kBlank = [] {
  std::array<bool, 256> blank{};
  blank[' '] = blank['\t'] = blank['\r'] = true;
  return blank;
}();

// Where char is signed, a byte above 127 is negative; the cast keeps it a valid index into the
// table.
bool IsBlank(char c) { return kBlank[static_cast<unsigned char>(c)]; }

bool ParseWords(const std::string& text, Action& action, std::string& error) {
  // A line of a hundred thousand words grows its lists once, not by doubling: words are at least
  // one byte and a blank apart.
  action.words.reserve(text.size() / 2 + 1);
  action.quoted.reserve(text.size() / 2 + 1);
  const char* const p = text.data();
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    if (IsBlank(p[i])) {
      ++i;
      continue;
    }
    // A quote opens a quoted word only where a word begins: ab"c stays one bare word, its quote
    // included.
    const bool quoted = text[i] == '"';
    if (!quoted) {
      // A bare word in one piece: a line of a hundred thousand item positions reads in one pass.
      std::size_t end = i + 1;
      while (end < n && !IsBlank(p[end])) ++end;
      action.words.emplace_back(p + i, end - i);
      action.quoted.push_back(0);
      i = end;
      continue;
    }
    std::string word;
    {
      ++i;
      bool closed = false;
      while (i < text.size()) {
        if (text[i] == '"') {
          // Looks one byte ahead, so "a""b" becomes the single word a"b instead of ending after
          // the a.
          if (i + 1 < text.size() && text[i + 1] == '"') {
            word += '"';
            i += 2;
            continue;
          }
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
    }
    action.words.push_back(std::move(word));
    action.quoted.push_back(1);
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
      out += "\\n";
    } else {
      out += c;
    }
  }
  out += '"';
  return out;
}

bool ParseNumber(std::string_view word, long& value) {
  // Ten characters at most keep the sum far inside a long long, so the loop cannot overflow before
  // the range check.
  if (word.empty() || word.size() > 10) return false;
  const bool negative = word[0] == '-';
  std::size_t i = negative ? 1 : 0;
  if (i == word.size()) return false;
  long long number = 0;
  for (; i < word.size(); ++i) {
    // Unsigned subtraction wraps for bytes below '0', so '/' gives a huge number and the one
    // comparison refuses bytes on both sides of the digits.
    const unsigned digit = static_cast<unsigned char>(word[i]) - unsigned{'0'};
    if (digit > 9) return false;
    number = number * 10 + digit;
  }
  if (negative) number = -number;
  // A long is 32 bits on some systems: a number it cannot hold is no number.
  if (number > std::numeric_limits<long>::max() || number < std::numeric_limits<long>::min()) return false;
  value = static_cast<long>(number);
  return true;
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
  // Only one blank is dropped: after start and two blanks the tail begins with the second one, and
  // a bare start gives an empty tail.
  tail = at < a.text.size() ? a.text.substr(at + 1) : "";
  return true;
}

bool ScriptReader::Next(Action& a) {
  if (!NextLine(a)) {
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
    if (waiting_) waiting_(line_);
    if (!std::getline(script_, text)) return false;
    // Counted before the skip below, so blank and # lines count too and messages give the script's
    // own line numbers.
    ++line_;
    if (!text.empty() && text.back() == '\r') text.pop_back();
    std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos || text[first] == '#') continue;
    // A caller may pass the same Action again, and ParseWords only appends, so the old words have
    // to go first.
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

}  // namespace frontends::script
