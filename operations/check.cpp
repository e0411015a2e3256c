// File > Check Archive: the engine's check of the archive's structure, told to the user in one box.
#include <string>
#include <vector>

#include "archive/check.h"
#include "operations/operations.h"
#include "program/archive_access.h"
#include "program/shell.h"

namespace {

// A box taller than the screen helps nobody: the first problems say what kind of damage it is.
constexpr std::size_t kShownProblems = 30;

}  // namespace

void CheckOpenArchive(HWND window) {
  if (!ArchiveUnchanged(window)) return;
  std::vector<std::string> problems;
  {
    BusyTitle busy(window);
    problems = CheckArchiveFile(CurrentArchivePath);
  }
  std::string text;
  if (problems.empty()) {
    text = "No problems found in ";
    text += FileTitleOf(CurrentArchivePath);
    text += '.';
  } else {
    for (std::size_t i = 0; i < problems.size() && i < kShownProblems; ++i) {
      if (i > 0) text += '\n';
      text += problems[i];
    }
    if (problems.size() > kShownProblems) {
      text += "\n... and ";
      text += std::to_string(problems.size() - kShownProblems);
      text += " more problems";
    }
  }
  MessageBoxA(window, text.c_str(), "Check Archive", MB_OK | MB_ICONINFORMATION);
}
