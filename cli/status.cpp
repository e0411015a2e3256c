#include "cli/status.h"

#include <cstdio>
#include <string>

namespace cli {

void Say(std::string_view message) {
  // One write a line, so messages of tools running side by side do not interleave mid-line.
  std::string line = "parcelscope-cli: ";
  line.append(message);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
}

std::string WithReason(std::string message, const std::string& reason) {
  if (reason.empty()) return message;
  if (!message.empty() && message.back() == '.') message.pop_back();
  return message + ": " + reason;
}

}  // namespace cli
