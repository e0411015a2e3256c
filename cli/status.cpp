#include "cli/status.h"

#include <cstdio>
#include <string>

namespace cli {

void Say(std::string_view message) {
  // What went to standard output before goes out first, so that a refusal comes where it happened
  // among the lines -v prints when both go to one place.
  std::fflush(stdout);
  // One write a line, so messages of tools running side by side do not interleave mid-line.
  std::string line = "parcelscope-cli: ";
  line.append(message);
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

}  // namespace cli
