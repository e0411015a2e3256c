#include "frontends/script/settings_file.h"

namespace frontends::script {

SettingValues ParseSettings(std::string_view text) {
  SettingValues values;
  std::string key;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
      key = std::string(line.substr(1, line.size() - 2));
      continue;
    }
    // The first = splits the line, so a=b=c gives the name a and the value b=c; values before any
    // heading have no key and are skipped.
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos || key.empty()) continue;
    values[{key, std::string(line.substr(0, equals))}] = std::string(line.substr(equals + 1));
  }
  return values;
}

std::string FormatSettings(const SettingValues& values) {
  std::string text;
  const std::string* key = nullptr;
  for (const auto& [where, value] : values) {
    if (value.find_first_of("\r\n") != std::string::npos ||
        where.second.find_first_of("=\r\n") != std::string::npos) {
      continue;
    }
    if (key == nullptr || *key != where.first) {
      text += '[' + where.first + "]\n";
      key = &where.first;
    }
    text += where.second + '=' + value + '\n';
  }
  return text;
}

}  // namespace frontends::script
