/*
 * Turns the lines of a script into actions and writes the transcript. A Reader skips blank lines
 * and lines that begin with #, splits the others into words and hands them out one at a time;
 * ReadStart has to take the first action before Next is used. The free functions share one reader,
 * set by Begin, and remember the line of the latest action so that a failure can name it. A
 * failure once the script is under way ends the process with status 1, a plain end of the script
 * with status 0.
 */
#include "platform/win32/script/script_driver.h"

#include <cstdio>

#include "platform/win32/win.h"

namespace script {

namespace {

// Not owned. Begin must set it before Next or CheckFinished is called, and the reader must outlive
// those calls.
Reader* TheReader = nullptr;
// Next returns a reference to this one object, so an action holds only until Next is called again.
Action Current;
int CurrentLine = 0;

// The line type 12 "a ""b""" gives the words type, 12 and a "b", with only the last one marked as
// quoted. A pair of quotes with nothing between them gives an empty word, and a quote inside a
// bare word is an ordinary character.
bool ParseWords(const std::string& text, Action& action, std::string& error) {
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
    } else {
      while (i < text.size() && text[i] != ' ' && text[i] != '\t' && text[i] != '\r') word += text[i++];
    }
    action.words.push_back(std::move(word));
    action.quoted.push_back(quoted);
  }
  return true;
}

[[noreturn]] void End(int status) {
  std::fflush(stdout);
  std::fflush(stderr);
  // The program ends here, whatever dialogs are open, as it does when the user has gone.
  ExitProcess(static_cast<UINT>(status));
}

// The transcript is flushed first, so that it comes before the message when both streams go to one
// place.
[[noreturn]] void FailAt(int line, const std::string& reason) {
  std::fflush(stdout);
  std::fprintf(stderr, "script line %d: %s\n", line, reason.c_str());
  End(1);
}

}  // namespace

bool Reader::NextLine(Action& a) {
  std::string text;
  while (std::getline(in_, text)) {
    ++line_;
    // getline takes off only the line feed, so a line that ended in CR LF still has its carriage
    // return.
    if (!text.empty() && text.back() == '\r') text.pop_back();
    std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos || text[first] == '#') continue;
    a = Action{};
    a.line = line_;
    a.text = text;
    // Both a bad line and the end of the script return false; callers tell them apart by whether
    // error_ is empty.
    if (!ParseWords(text, a, error_)) return false;
    return true;
  }
  return false;
}

bool Reader::ReadStart(std::string& tail) {
  Action a;
  if (!NextLine(a)) {
    if (error_.empty()) {
      std::fprintf(stderr, "script: no start action\n");
    } else {
      std::fprintf(stderr, "script line %d: %s\n", line_, error_.c_str());
    }
    return false;
  }
  if (a.words[0] != "start") {
    std::fprintf(stderr, "script line %d: the first action must be start\n", a.line);
    return false;
  }
  // The command-line tail is the raw rest of the line after one blank, quotes and all.
  std::size_t at = a.text.find("start") + 5;
  tail = at < a.text.size() ? a.text.substr(at + 1) : "";
  return true;
}

bool Reader::Next(Action& a) {
  if (!NextLine(a)) {
    if (!error_.empty()) FailAt(line_, error_);
    return false;
  }
  if (a.words[0] == "start") FailAt(a.line, "start must be the first action, and only once");
  return true;
}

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
  return out + '"';
}

// Only digits after an optional minus are taken: an empty word, "-", "+5" and "1x" are refused,
// and value is then left as it was.
bool ParseNumber(const std::string& word, long& value) {
  if (word.empty()) return false;
  std::size_t i = word[0] == '-' ? 1 : 0;
  if (i == word.size()) return false;
  for (std::size_t k = i; k < word.size(); ++k) {
    if (word[k] < '0' || word[k] > '9') return false;
  }
  if (word.size() > 10) return false;
  value = std::stol(word);
  return true;
}

void Begin(Reader& reader) { TheReader = &reader; }

void Print(const std::string& line) {
  std::fputs(line.c_str(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

const Action& Next() {
  std::fflush(stdout);
  if (!TheReader->Next(Current)) End(0);
  CurrentLine = Current.line;
  return Current;
}

void CheckFinished() {
  Action a;
  if (TheReader->Next(a)) FailAt(a.line, "the program has ended");
  End(0);
}

void Fail(const std::string& reason) { FailAt(CurrentLine, reason); }

void Misplaced(const Action& a, const std::string& waiting) {
  static const char* const known[] = {"show", "menu", "click",  "select", "dblclick", "type",
                                      "key",  "close", "answer", "choose", "cancel",   "start"};
  for (const char* k : known) {
    if (a.words[0] == k) Fail(a.words[0] + " cannot be carried out now: " + waiting);
  }
  Fail("unknown action " + a.words[0]);
}

// The count includes the action's own name, so an action with one argument needs n = 2.
void Arity(const Action& a, std::size_t n) {
  if (a.words.size() != n) Fail("wrong number of words for " + a.words[0]);
}

// Word 0 is the action's name, so the first argument is w = 1.
int Id(const Action& a, std::size_t w) {
  long value = 0;
  if (w >= a.words.size() || !ParseNumber(a.words[w], value)) Fail("expected an id");
  return static_cast<int>(value);
}

}  // namespace script
