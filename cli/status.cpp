#include "cli/status.h"

#include <cstdio>
#include <string>

#include "archive/display_text.h"

namespace cli {

namespace {

// Where the first control character of text lies, or its size.
std::size_t FirstControl(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) return i;
    if (c == 0xC2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return i;
    }
  }
  return text.size();
}

void AppendOctal(std::string& out, unsigned char c) {
  out += '\\';
  out += static_cast<char>('0' + (c >> 6));
  out += static_cast<char>('0' + ((c >> 3) & 7));
  out += static_cast<char>('0' + (c & 7));
}

// Appends text from its first control character, at, on, escaped.
void AppendEscaped(std::string& out, std::string_view text, std::size_t at) {
  out.append(text.substr(0, at));
  for (std::size_t i = at; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    const char* named = nullptr;
    switch (c) {
      case '\a': named = "\\a"; break;
      case '\b': named = "\\b"; break;
      case '\f': named = "\\f"; break;
      case '\n': named = "\\n"; break;
      case '\r': named = "\\r"; break;
      case '\t': named = "\\t"; break;
      case '\v': named = "\\v"; break;
      default: break;
    }
    if (named != nullptr) {
      out += named;
    } else if (c < 0x20 || c == 0x7F) {
      AppendOctal(out, c);
    } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      // A C1 control, both of its bytes.
      AppendOctal(out, c);
      AppendOctal(out, static_cast<unsigned char>(text[++i]));
    } else {
      out += static_cast<char>(c);
    }
  }
}

}  // namespace

std::string TerminalText(std::string_view shown) {
  const std::size_t at = FirstControl(shown);
  if (at == shown.size()) return std::string(shown);
  std::string out;
  AppendEscaped(out, shown, at);
  return out;
}

void AppendTerminalText(std::string& out, std::string_view stored) {
  const std::size_t from = out.size();
  AppendDisplayText(out, stored);
  const std::size_t at = FirstControl(std::string_view(out).substr(from));
  if (from + at == out.size()) return;
  const std::string shown = out.substr(from);
  out.resize(from);
  AppendEscaped(out, shown, at);
}

void Say(std::string_view message) {
  // One write a line, so messages of tools running side by side do not interleave mid-line.
  std::string line = "parcelscope-cli: ";
  const std::size_t at = FirstControl(message);
  if (at == message.size()) {
    line.append(message);
  } else {
    AppendEscaped(line, message, at);
  }
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
}

std::string WithReason(std::string message, const std::string& reason) {
  if (reason.empty()) return message;
  if (!message.empty() && message.back() == '.') message.pop_back();
  return message + ": " + reason;
}

}  // namespace cli
