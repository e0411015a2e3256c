// What the operands of list, extract and delete stand for: a stored name, a directory (with -r its
// subdirectories as well) or a pattern with the Find rule, typed as the command line gives them;
// and the names --exclude leaves out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/catalogue.h"
#include "archive/pattern.h"

namespace cli {

// True when typed holds '*' or '?', which makes it a pattern rather than a name; never with
// literal (--literal), which takes every operand as a name.
bool IsPattern(std::string_view typed, bool literal = false);

// True when typed stands for the top level: "", "<root>" or a lone separator.
bool IsTopLevel(std::string_view typed);

// A pattern as typed: '/' stands for '\', and text typed in UTF-8 also matches a name stored in
// Windows-1252, as a typed name finds one.
class TypedPattern {
 public:
  explicit TypedPattern(std::string_view typed);
  // The whole stored name matches.
  bool Matches(std::string_view stored) const;

 private:
  archive::NamePattern asTyped_;
  std::optional<archive::NamePattern> asStored_;
};

// Which stored names a DIR or PATTERN operand takes, tried name by name, so that a listing can
// read the index straight through.
class NameSelector {
 public:
  NameSelector(std::string_view typed, bool recursive, bool literal = false);
  bool Matches(std::string_view stored) const;
  bool IsPattern() const { return pattern_.has_value(); }
  // For a pattern: whether stored is the very name typed, '*' and '?' as themselves. A pattern
  // that is a stored name stands for that entry alone, so that every name can be named.
  bool IsTheName(std::string_view stored) const;
  // The directory asked for, as typed (the empty text for the top level).
  const std::string& directory() const { return wanted_; }

 private:
  std::optional<TypedPattern> pattern_;
  std::string name_;        // a pattern's text as a name
  std::string nameStored_;  // and in Windows-1252, for text typed in UTF-8
  std::string wanted_;
  std::string wantedStored_;
  bool recursive_ = false;
};

// The entries an operand of extract or delete stands for, in index order: the entries of that
// stored name, even when it holds '*' or '?'; else a pattern's matches; else the entries of that
// directory, with recursive those below it as well. Empty when it matches nothing.
std::vector<std::int32_t> SelectEntries(const archive::Catalogue& catalogue, std::string_view typed, bool recursive,
                                        bool literal = false);

// What to say for an operand that matches nothing in the archive at path.
std::string NothingSelected(std::string_view typed, const std::string& path, bool literal = false);

// The --exclude patterns: a stored name any of them matches is left out.
class Exclusions {
 public:
  explicit Exclusions(const std::vector<std::string>& typed);
  bool Excludes(std::string_view stored) const;

 private:
  std::vector<TypedPattern> patterns_;
};

}  // namespace cli
