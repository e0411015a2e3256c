/*
 * Turns the text of an operand into indexes of catalogue entries, or answers for one stored name
 * at a time whether it is taken. SelectEntries tries the operand as an exact name first, and
 * builds a NameSelector when that does not settle it. For a directory the selector is asked once
 * per group, for a pattern once per entry. Typed text goes through CommandLineName before it is
 * compared, and is tried both as typed and as StoredText converts it.
 */
#include "cli/selection.h"

#include <algorithm>

#include "archive/display_text.h"
#include "archive/format.h"
#include "cli/session.h"
#include "cli/status.h"

namespace cli {

namespace {

std::string_view DirectoryOf(std::string_view name) {
  const std::size_t slash = name.find_last_of('\\');
  return slash == std::string_view::npos ? std::string_view{} : name.substr(0, slash);
}

// directory is wanted, or with below a directory anywhere under it.
bool InDirectory(std::string_view directory, std::string_view wanted, bool below) {
  if (archive::NamesEqual(directory, wanted)) return true;
  if (!below) return false;
  // Names below the top level do not start with a separator, so the test below would miss them.
  if (wanted.empty()) return true;
  // The size test guards the index after it. The separator test keeps siblings out: wanted "DATA"
  // takes "DATA\A", but "DATA2" has '2' at position 4 and is refused.
  return directory.size() > wanted.size() && directory[wanted.size()] == '\\' &&
         archive::NamesEqual(directory.substr(0, wanted.size()), wanted);
}

}  // namespace

bool IsPattern(std::string_view typed, bool literal) {
  return !literal && typed.find_first_of("*?") != std::string_view::npos;
}

bool IsTopLevel(std::string_view typed) {
  if (IsPattern(typed)) return false;
  std::string name = CommandLineName(typed);
  while (!name.empty() && name.back() == '\\') name.pop_back();
  return archive::WantedDirectory(name).empty();
}

TypedPattern::TypedPattern(std::string_view typed) : asTyped_(CommandLineName(typed)) {
  const std::string name = CommandLineName(typed);
  const std::string stored = archive::StoredText(name);
  // Held only when conversion changes the text, so Matches has no second pattern to try otherwise.
  if (stored != name) asStored_.emplace(stored);
}

bool TypedPattern::Matches(std::string_view stored) const {
  return asTyped_.Matches(stored) || (asStored_ && asStored_->Matches(stored));
}

NameSelector::NameSelector(std::string_view typed, bool recursive, bool literal) : recursive_(recursive) {
  if (cli::IsPattern(typed, literal)) {
    pattern_.emplace(typed);
    name_ = CommandLineName(typed);
    nameStored_ = archive::StoredText(name_);
    // wanted_ stays empty here, as it can for the top level, so a caller of directory() must ask
    // IsPattern() first.
    return;
  }
  // A directory may be typed with a trailing separator, as a shell completes it.
  std::string name = CommandLineName(typed);
  while (name.size() > 1 && name.back() == '\\') name.pop_back();
  wanted_ = std::string(archive::WantedDirectory(name));
  wantedStored_ = archive::StoredText(wanted_);
}

bool NameSelector::Matches(std::string_view stored) const {
  // A pattern is held against the whole stored name, and recursive_ plays no part.
  if (pattern_) return pattern_->Matches(stored);
  const std::string_view directory = DirectoryOf(stored);
  return InDirectory(directory, wanted_, recursive_) || InDirectory(directory, wantedStored_, recursive_);
}

bool NameSelector::IsTheName(std::string_view stored) const {
  return pattern_ && (archive::NamesEqual(stored, name_) || archive::NamesEqual(stored, nameStored_));
}

std::vector<std::int32_t> SelectEntries(const archive::Catalogue& catalogue, std::string_view typed, bool recursive,
                                        bool literal) {
  if (IsPattern(typed, literal) && FindTypedName(catalogue, typed) != -1) {
    // The name of an entry, '*' and '?' and all: that entry, not what the pattern would match.
    const std::string name = CommandLineName(typed);
    const std::int32_t asTyped = catalogue.FindName(name);
    // FindTypedName tries the spellings in this order too, so when the typed one finds nothing,
    // the converted one did. The loop then collects duplicates of the name, where FindName gives a
    // single index.
    const std::string spelling = asTyped != -1 ? name : archive::StoredText(name);
    std::vector<std::int32_t> found;
    const auto count = static_cast<std::int32_t>(catalogue.entries.size());
    for (std::int32_t i = 0; i < count; ++i) {
      if (archive::NamesEqual(catalogue.entries[static_cast<std::size_t>(i)].Name(), spelling)) found.push_back(i);
    }
    return found;
  }
  if (!IsPattern(typed, literal)) {
    std::vector<std::int32_t> found = EntriesNamed(catalogue, typed);
    // Without -r that is the whole answer; with it, only an entry of the very name is.
    if (!recursive) return found;
    if (!found.empty()) {
      // EntriesNamed returns either entries of the name or one directory's entries, never a mix,
      // so the first tells which. For "DATA" a first entry "DATA\a.txt" means a directory, and the
      // selector below adds "DATA\SUB\b.txt".
      const std::string_view first = catalogue.entries[static_cast<std::size_t>(found.front())].Name();
      const std::string name = CommandLineName(typed);
      if (archive::NamesEqual(first, name) || archive::NamesEqual(first, archive::StoredText(name))) return found;
    }
  }
  const NameSelector selector(typed, recursive, literal);
  std::vector<std::int32_t> found;
  if (!selector.IsPattern()) {
    // A directory's entries are those of its group and of the groups below it: a look at each
    // directory, not at each entry, so that many operands of a large archive cost little.
    for (const archive::DirectoryGroup& group : catalogue.groups) {
      // Without a first entry there is no name to test, and -1 must not become an index.
      if (group.firstEntry < 0 || group.entries.empty()) continue;
      if (selector.Matches(catalogue.entries[static_cast<std::size_t>(group.firstEntry)].Name())) {
        found.insert(found.end(), group.entries.begin(), group.entries.end());
      }
    }
    // Groups follow one another, not the index: entries 0, 3 and then 1, 2 become 0, 1, 2, 3.
    std::sort(found.begin(), found.end());
    return found;
  }
  const auto count = static_cast<std::int32_t>(catalogue.entries.size());
  for (std::int32_t i = 0; i < count; ++i) {
    if (selector.Matches(catalogue.entries[static_cast<std::size_t>(i)].Name())) found.push_back(i);
  }
  return found;
}

// literal must be the value the selection was given, or the message speaks of a pattern where a
// name was sought.
std::string NothingSelected(std::string_view typed, const std::string& path, bool literal) {
  if (IsPattern(typed, literal)) return About(path, typed, "no name matches it");
  return About(path, typed, "no such entry or directory");
}

Exclusions::Exclusions(const std::vector<std::string>& typed) {
  for (const std::string& t : typed) patterns_.emplace_back(t);
}

bool Exclusions::Excludes(std::string_view stored) const {
  // With no patterns this is false, so nothing is left out.
  return std::any_of(patterns_.begin(), patterns_.end(), [&](const TypedPattern& p) { return p.Matches(stored); });
}

}  // namespace cli
