// Archive > Replace...: the selected entry's bytes replaced by a file chosen on disk, under the
// entry's own name and in its own place in the index, through the rewrite every change takes (the
// check that the archive is as loaded, the safe replace, an undo step).
#include <string>

#include "operations/import.h"
#include "operations/operations.h"
#include "platform/commdlg.h"
#include "program/shell.h"
#include "resources/resources.h"

namespace {

// The one selected file's entry, or -1 after saying why there is none.
std::int32_t SelectedEntry(HWND window) {
  std::vector<std::string> names;
  if (!SelectedFileNames(window, names)) return -1;
  if (names.size() != 1) {
    MessageBoxA(window, "Select the one file to replace.", "Replace", MB_OK | MB_ICONINFORMATION);
    return -1;
  }
  return FindEntry(GetSelectedDirectory(window), names.front());
}

}  // namespace

bool ReplaceEntryWith(HWND window, std::int32_t index, const std::string& sourcePath) {
  if (index < 0 || static_cast<std::size_t>(index) >= EntryTable.size()) return false;
  const archive::CatalogueEntry& entry = EntryTable[static_cast<std::size_t>(index)];
  AbandonImports();
  if (!QueueReplacement(window, PendingImport{sourcePath, std::string(entry.Name()), -1},
                        std::string(entry.FileName()))) {
    return false;
  }
  const files::FileState before = LoadedArchiveState;
  CommitReplacements(window);
  return ArchiveOpen && !(LoadedArchiveState == before);
}

void ReplaceSelected(HWND window) {
  const std::int32_t index = SelectedEntry(window);
  if (index < 0) return;
  char file[4096] = {};
  OPENFILENAMEA ofn =
      GobFileDialog(window, "Replace With", OFN_FILEMUSTEXIST | OFN_HIDEREADONLY, 2, file, sizeof file, nullptr, 0);
  ofn.lpstrDefExt = nullptr;
  if (!GetOpenFileNameA(&ofn)) return;
  ReplaceEntryWith(window, index, file);
}
