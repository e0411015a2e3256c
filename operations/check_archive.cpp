// File > Check Archive: the engine's check of the archive's structure, told to the user in a window
// of its own that holds every problem, a line each, to read, scroll and copy.
#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "archive/archive_file.h"
#include "archive/check.h"
#include "archive/format.h"
#include "operations/operations.h"
#include "program/archive_access.h"
#include "program/layout.h"
#include "program/progress.h"
#include "program/shell.h"
#include "resources/resources.h"

namespace {

struct CheckResult {
  std::string summary;
  std::string lines;  // every problem, each ending in CR LF as an edit box keeps lines
  bool problems = false;
};

ResizableLayout CheckLayout({
    {IDC_CHECK_SUMMARY, false, false, true, false},
    {IDC_CHECK_TEXT, false, false, true, true},
    {IDC_CHECK_COPY, true, true, false, false},
    {IDOK, true, true, false, false},
});

// Puts every line on the clipboard as text, as the system's other programs paste it.
void CopyLines(HWND dialog, const std::string& text) {
  if (!OpenClipboard(dialog)) {
    ShowError(dialog, "The clipboard is in use by another program.");
    return;
  }
  EmptyClipboard();
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, text.size() + 1);
  void* bytes = memory != nullptr ? GlobalLock(memory) : nullptr;
  if (bytes == nullptr) {
    if (memory != nullptr) GlobalFree(memory);
    CloseClipboard();
    ShowError(dialog, "Out of memory!");
    return;
  }
  std::memcpy(bytes, text.c_str(), text.size() + 1);
  GlobalUnlock(memory);
  // The clipboard owns the memory once it has taken it.
  if (SetClipboardData(CF_TEXT, memory) == nullptr) GlobalFree(memory);
  CloseClipboard();
}

const CheckResult* Shown = nullptr;  // the result in the one Check window, which is modal

INT_PTR CheckResultProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      Shown = reinterpret_cast<const CheckResult*>(lParam);
      CheckLayout.Remember(dialog);
      SendDlgItemMessageA(
          dialog, IDC_CHECK_ICON, STM_SETICON,
          reinterpret_cast<WPARAM>(LoadIconA(nullptr, Shown->problems ? IDI_WARNING : IDI_INFORMATION)), 0);
      SetDlgItemTextA(dialog, IDC_CHECK_SUMMARY, Shown->summary.c_str());
      HWND text = GetDlgItem(dialog, IDC_CHECK_TEXT);
      // Thousands of problems are far past an edit box's default limit.
      SendMessageA(text, EM_SETLIMITTEXT, 0, 0);
      SetWindowTextA(text, Shown->lines.c_str());
      ShowTextFromStart(dialog, text);
      return FALSE;
    }
    case WM_GETMINMAXINFO:
    case WM_SIZE:
      CheckLayout.Handle(dialog, message, lParam);
      return FALSE;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDC_CHECK_COPY:
          if (Shown != nullptr) CopyLines(dialog, Shown->problems ? Shown->lines : Shown->summary + "\r\n");
          break;
        case IDOK:
        case IDCANCEL:
          EndDialog(dialog, LOWORD(wParam) == IDOK ? 1 : 0);
          break;
        default:
          break;
      }
      return FALSE;
    default:
      return FALSE;
  }
}

// The engine's check of the archive file, told to progress as the index is read: the check of a
// large index takes a while. Nothing when the user cancelled.
std::optional<std::vector<std::string>> CheckWithProgress(const std::string& path, ProgressWindow& progress) {
  if (!progress.Show(0, 1, path)) return std::nullopt;
  files::File file;
  switch (archive::OpenArchiveToRead(path, file)) {
    case archive::OpenResult::Opened:
      break;
    case archive::OpenResult::CannotOpen:
      return archive::CheckArchiveFile(path);
    case archive::OpenResult::Changed:
      return archive::CheckArchiveFile(path);
  }
  const std::int64_t size = file.Size();
  // The index the header's count names, or as much of it as the file holds.
  unsigned char count[4] = {};
  std::int64_t total = size;
  if (file.ReadAt(archive::kIndexStart - sizeof count, count, sizeof count) == sizeof count) {
    const std::int64_t records = count[0] | count[1] << 8 | count[2] << 16 | std::int64_t{count[3] & 0x7F} << 24;
    total = std::min(size, archive::PackedDataStart(records));
  }
  if (!file.Seek(0)) return archive::CheckArchiveFile(path);
  archive::FileByteSource bytes(file);
  const archive::WorkProgress told = progress.Callback();
  archive::ProgressByteSource watched(bytes, total, told);
  std::vector<std::string> problems = archive::CheckArchive(watched, size);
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
  CheckResult result;
  const std::string name = FileTitleOf(CurrentArchivePath);
  result.problems = !problems.empty();
  if (problems.empty()) {
    result.summary = "No problems found in " + name + ".";
  } else {
    result.summary = std::to_string(problems.size()) + (problems.size() == 1 ? " problem" : " problems") +
                     " found in " + name + ":";
    for (const std::string& problem : problems) {
      result.lines += problem;
      result.lines += "\r\n";
    }
  }
  DialogBoxParamA(Instance, MAKEINTRESOURCEA(IDD_CHECK_RESULT), window, CheckResultProc,
                  reinterpret_cast<LPARAM>(&result));
  Shown = nullptr;
}
