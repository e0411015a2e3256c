/*
 * Builds stored names from a directory and a file name, and judges whether a name can be written
 * to disk where it belongs. Some checks look at one component; others split a stored name at its
 * backslashes and put each component to those. IsUnsafeFileName applies the Windows rules only in
 * a Windows build, while the functions that explain a Windows problem answer alike on every
 * system.
 */
#include "archive/names.h"

#include "archive/catalogue.h"
#include "text/ascii_fold.h"

namespace archive {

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
        // The count runs over the whole text: "a.b" passes and "a.b.c" does not.
        if (++dots == 2) return 0;
        break;
      default:
        break;
    }
  }
  return 1;
}

bool IsUnsafeFileName(std::string_view name) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos) return true;
#ifdef _WIN32
  if (!WindowsKeepsFileName(name)) return true;
#endif
  return false;
}

bool WindowsKeepsFileName(std::string_view name) {
  if (name.empty() || name.back() == '.' || name.back() == ' ') return false;
  for (unsigned char c : name) {
    if (c < 0x20 || std::string_view("<>:\"/\\|?*").find(static_cast<char>(c)) != std::string_view::npos) {
      return false;
    }
  }
  // The device check looks at the text before the first dot, without trailing blanks and in lower
  // case, so "AUX .tar.gz" comes down to "aux" and is refused.
  std::string stem(name.substr(0, name.find('.')));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  for (char& c : stem) c = static_cast<char>(text::FoldByte(static_cast<unsigned char>(c)));
  if (stem == "con" || stem == "prn" || stem == "aux" || stem == "nul") return false;
  // Exactly four characters are needed: "com1" is a device, while "com10" and "com0" are ordinary
  // names.
  const bool numbered = stem.size() == 4 && (stem.compare(0, 3, "com") == 0 || stem.compare(0, 3, "lpt") == 0);
  return !(numbered && stem[3] >= '1' && stem[3] <= '9');
}

std::string WindowsNameProblem(std::string_view name) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos) return {};
  for (unsigned char c : name) {
    if (c < 0x20 || std::string_view("<>:\"\\|?*").find(static_cast<char>(c)) != std::string_view::npos) {
      return "a name cannot hold < > : \" \\ | ? * or a control character";
    }
  }
  if (name.back() == '.' || name.back() == ' ') return "Windows drops a dot or a blank at the end of a name";
  // The order of the tests matters: characters and endings are ruled out above, so a device name
  // is the one cause left here.
  if (!WindowsKeepsFileName(name)) {
    std::string stem(name.substr(0, name.find('.')));
    while (!stem.empty() && stem.back() == ' ') stem.pop_back();
    // The stem keeps the capitals it was given, so "Aux.txt" is reported as "Aux".
    return stem + " is the name of a device";
  }
  return {};
}

std::string WindowsStoredNameProblem(std::string_view stored) {
  const bool drive = stored.size() >= 2 && stored[1] == ':' &&
                     ((stored[0] >= 'A' && stored[0] <= 'Z') || (stored[0] >= 'a' && stored[0] <= 'z'));
  if (drive) return {};
  std::string problem;
  for (std::size_t from = 0;;) {
    const std::size_t slash = stored.find('\\', from);
    const std::string_view part = stored.substr(from, slash == std::string_view::npos ? slash : slash - from);
    // A component that fails on any system empties the answer even after a Windows problem was
    // found, which is why the loop runs to the end: "aux\.." gives nothing.
    if (part.empty() || part == "." || part == ".." || part.find('/') != std::string_view::npos) return {};
    if (problem.empty()) problem = WindowsNameProblem(part);
    if (slash == std::string_view::npos) return problem;
    from = slash + 1;
  }
}

bool StoredNameLeavesFolder(std::string_view stored) {
  const bool drive = stored.size() >= 2 && stored[1] == ':' &&
                     ((stored[0] >= 'A' && stored[0] <= 'Z') || (stored[0] >= 'a' && stored[0] <= 'z'));
  if (drive) return true;
  for (std::size_t from = 0;;) {
    const std::size_t slash = stored.find('\\', from);
    // A trailing backslash leaves an empty last component, so "a\" is refused, as is an empty
    // stored name.
    if (IsUnsafeFileName(stored.substr(from, slash == std::string_view::npos ? slash : slash - from))) return true;
    if (slash == std::string_view::npos) return false;
    from = slash + 1;
  }
}

std::optional<std::string_view> NameLeavingFolder(std::string_view stored, std::string_view ownName) {
  // This must be tested on the own name: a Linux file called "a\b" put in "d" becomes "d\a\b",
  // whose components each pass the check below. The view returned points into the caller's text,
  // which must outlive it.
  if (ownName.find('\\') != std::string_view::npos) return ownName;
  if (StoredNameLeavesFolder(stored)) return stored;
  return std::nullopt;
}

std::string LeavesFolderMessage(std::string_view name) {
#ifdef _WIN32
  // A name that stays in its folder but that Windows will not keep is refused for what it is.
  if (const std::string problem = WindowsStoredNameProblem(name); !problem.empty()) {
    return "The name '" + std::string(name) + "' cannot be kept on Windows: " + problem +
           ". Nothing has been changed.";
  }
#endif
  return "The name '" + std::string(name) + "' would leave its folder when extracted. Nothing has been changed.";
}

}  // namespace archive
