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

}  // namespace cli
