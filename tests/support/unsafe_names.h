// The file names an extraction must refuse and those it must write, one table for every way out of
// an archive onto a disk: the program's Export (OutputPathFor) and parcelscope-cli's extract.
#pragma once

namespace cli_tests {

struct UnsafeNameCase {
  const char* what;
  const char* fileName;  // the file-name part of a stored name, as bytes
  bool refused;
};

inline constexpr UnsafeNameCase kUnsafeNames[] = {
    {"a plain name", "plain.txt", false},
    {"a name that begins with a dot", ".hidden", false},
    {"three dots are an ordinary name", "...", false},
    {"two dots inside a name", "a..b", false},
    {"a leading dash", "-rf", false},
    {"a blank", " ", false},
    {"Windows-1252 letters", "caf\xE9", false},
    {"the empty name is the folder itself", "", true},
    {"one dot is the folder itself", ".", true},
    {"two dots are the parent", "..", true},
    {"a slash reaches into a subfolder", "sub/x.txt", true},
    {"a slash climbs out", "../escape.txt", true},
    {"a slash alone is the root", "/", true},
    {"a name that ends in a slash", "x/", true},
};

}  // namespace cli_tests
