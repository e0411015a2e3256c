#include "archive/names.h"

#include "archive/catalogue.h"

std::string ComposeStoredName(std::string_view directory, std::string_view fileName) {
  std::string stored(WantedDirectory(directory));
  if (!stored.empty()) stored += '\\';
  stored.append(fileName);
  return stored;
}

std::string ComposeRenamedName(std::string_view directory, std::string_view name) {
  std::string stored(WantedDirectory(directory));
  if (!stored.empty() && stored.back() != '\\') stored += '\\';
  stored.append(name);
  return stored;
}

int IsValidFileName(std::string_view text) {
  int dots = 0;
  for (char c : text) {
    switch (c) {
      case '"':
      case '*':
      case '/':
      case ':':
      case '<':
      case '>':
      case '?':
      case '|':
        return 0;
      case '.':
        if (++dots == 2) return 0;
        break;
      default:
        break;
    }
  }
  return 1;
}

bool IsUnsafeFileName(std::string_view name) {
  return name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos;
}
