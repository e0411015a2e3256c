#include "cli/status.h"

#include <cstdio>
#include <string>

#include "archive/archive_file.h"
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
      case '\a':
        named = "\\a";
        break;
      case '\b':
        named = "\\b";
        break;
      case '\f':
        named = "\\f";
        break;
      case '\n':
        named = "\\n";
        break;
      case '\r':
        named = "\\r";
        break;
      case '\t':
        named = "\\t";
        break;
      case '\v':
        named = "\\v";
        break;
      default:
        break;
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
  archive::AppendDisplayText(out, stored);
  const std::size_t at = FirstControl(std::string_view(out).substr(from));
  if (from + at == out.size()) return;
  const std::string shown = out.substr(from);
  out.resize(from);
  AppendEscaped(out, shown, at);
}

void Say(std::string_view message) {
  // What went to standard output before goes out first, so that a refusal comes where it happened
  // among the lines -v prints when both go to one place.
  std::fflush(stdout);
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

namespace {

// The archive a stream's temporary file stands for, and how it is named.
std::string& StreamFile() {
  static std::string path;
  return path;
}
std::string& StreamShown() {
  static std::string shown;
  return shown;
}

}  // namespace

void ShowArchiveAs(const std::string& path, const std::string& shown) {
  StreamFile() = path;
  StreamShown() = shown;
}

std::string About(std::string_view archive, std::string_view what, std::string_view reason) {
  std::string text(!StreamFile().empty() && archive == StreamFile() ? std::string_view(StreamShown()) : archive);
  text += ": ";
  text += what;
  if (!reason.empty()) {
    text += ": ";
    text += reason;
  }
  return text;
}

std::string WithReason(std::string message, const std::string& reason) {
  if (reason.empty()) return message;
  if (!message.empty() && message.back() == '.') message.pop_back();
  return message + ": " + reason;
}

void HeldRefusals::SayAmong(const std::vector<std::string>& lines, bool shown, std::FILE* out) const {
  std::size_t next = 0;
  for (std::size_t k = 0; k <= lines.size(); ++k) {
    for (; next < held.size() && held[next].first <= k; ++next) Say(held[next].second);
    if (k < lines.size() && shown) {
      std::fwrite(lines[k].data(), 1, lines[k].size(), out);
      std::fputc('\n', out);
    }
  }
}

std::string InUseReason() { return kInUseReason + archive::InUseWhat(); }

}  // namespace cli
