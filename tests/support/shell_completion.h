// The completion scripts the build keeps beside parcelscope-cli, run by the shells themselves: the
// script's file, a shell run on a folder with the tool first on PATH, and the candidates it offered
// for each line read back. A test that includes this is given PARCELSCOPE_CLI_BINARY.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <istream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tests/support/fixtures.h"

namespace completion_tests {

// The completion script of that name beside the tool.
inline std::string CompletionScript(const std::string& name) {
  return (std::filesystem::path(PARCELSCOPE_CLI_BINARY).parent_path() / "completion" / name).string();
}

// Runs a shell script in dir with the tool first on PATH; its standard output, or none when the
// shell is not installed.
inline std::optional<std::string> RunShell(const std::string& shell, const std::string& dir,
                                           const std::string& script) {
  using testing_support::ReadFile;
  if (std::system(("command -v " + shell + " >/dev/null 2>&1").c_str()) != 0) return std::nullopt;
  testing_support::TempDir scratch;
  testing_support::WriteFile(scratch / "script", script);
  const std::string folder = std::filesystem::path(PARCELSCOPE_CLI_BINARY).parent_path().string();
  const std::string options = shell == "bash" ? " --norc --noprofile " : shell == "fish" ? " --no-config " : " -f ";
  const std::string command = "cd '" + dir + "' && PATH='" + folder + "':\"$PATH\" " + shell + options + "'" +
                              (scratch / "script") + "' >'" + (scratch / "out") + "' 2>&1";
  EXPECT_EQ(0, std::system(command.c_str())) << ReadFile(scratch / "out");
  return ReadFile(scratch / "out");
}

// The candidates a shell offers for a line.
struct CompletionCase {
  std::vector<std::string> words;  // the words typed so far, the last one being completed
  std::set<std::string> offered;
};

// bash: `try WORD...` calls the completion function as bash does, with the line's words in
// COMP_WORDS, and prints each candidate on a line, then "--"; a try line for each case.
inline std::string BashTries(const std::vector<CompletionCase>& cases) {
  std::string script =
      "try() {\n"
      "  COMP_WORDS=(parcelscope-cli \"$@\"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); COMPREPLY=()\n"
      "  COMP_LINE=\"${COMP_WORDS[*]}\"; COMP_POINT=${#COMP_LINE}\n"
      "  _parcelscope_cli parcelscope-cli \"${COMP_WORDS[COMP_CWORD]}\"\n"
      "  printf '%s\\n' \"${COMPREPLY[@]}\"; echo '--'\n"
      "}\n";
  for (const CompletionCase& c : cases) {
    script += "try";
    for (const std::string& w : c.words) script += " '" + w + "'";
    script += "\n";
  }
  return script;
}

// Compares what was offered for each case, a set of lines ended by one that is end; with
// blanksAside, empty lines are no candidates.
inline void ExpectOffered(std::istream& lines, const std::vector<CompletionCase>& cases, const std::string& end,
                          bool blanksAside) {
  for (const CompletionCase& c : cases) {
    SCOPED_TRACE(c.words.back().empty() ? c.words.front() + " ..." : c.words.back());
    std::set<std::string> offered;
    for (std::string line; std::getline(lines, line) && line != end;) {
      if (!blanksAside || !line.empty()) offered.insert(line);
    }
    EXPECT_EQ(c.offered, offered);
  }
}

}  // namespace completion_tests
