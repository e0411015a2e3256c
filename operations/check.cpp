// File > Check Archive: the engine's check of the archive's structure, told to the user in one box.
#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "archive/archive_file.h"
#include "archive/check.h"
#include "archive/format.h"
#include "operations/operations.h"
#include "program/archive_access.h"
#include "program/progress.h"
#include "program/shell.h"

namespace {

// A box taller than the screen helps nobody: the first problems say what kind of damage it is.
constexpr std::size_t kShownProblems = 30;

// The engine's check of the archive file, told to progress as the index is read: the check of a
// large index takes a while. Nothing when the user cancelled.
std::optional<std::vector<std::string>> CheckWithProgress(const std::string& path, ProgressWindow& progress) {
  if (!progress.Show(0, 1, path)) return std::nullopt;
  platform::File file;
  switch (OpenArchiveToRead(path, file)) {
    case OpenResult::Opened: break;
    case OpenResult::CannotOpen: return CheckArchiveFile(path);
    case OpenResult::Changed: return CheckArchiveFile(path);
  }
  const std::int64_t size = file.Size();
  // The index the header's count names, or as much of it as the file holds.
  unsigned char count[4] = {};
  std::int64_t total = size;
  if (file.ReadAt(kIndexStart - sizeof count, count, sizeof count) == sizeof count) {
    const std::int64_t records = count[0] | count[1] << 8 | count[2] << 16 | std::int64_t{count[3] & 0x7F} << 24;
    total = std::min(size, PackedDataStart(records));
  }
  if (!file.Seek(0)) return CheckArchiveFile(path);
  FileByteSource bytes(file);
  const WorkProgress told = progress.Callback();
  ProgressByteSource watched(bytes, total, told);
  std::vector<std::string> problems = CheckArchive(watched, size);
  if (watched.cancelled()) return std::nullopt;
  return problems;
}

}  // namespace

void CheckOpenArchive(HWND window) {
  if (!ArchiveUnchanged(window)) return;
  std::vector<std::string> problems;
  {
    BusyTitle busy(window);
    ProgressWindow progress(window, "Checking " + FileTitleOf(CurrentArchivePath));
    std::optional<std::vector<std::string>> found = CheckWithProgress(CurrentArchivePath, progress);
    // Cancelled: the user no longer wants to know.
    if (!found) return;
    problems = std::move(*found);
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
