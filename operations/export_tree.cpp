// Archive > Export Tree...: the selected directory with every directory below it, into a folder
// the user chooses, each entry where its stored name puts it, through the extraction Extract
// Archive and the CLI's extract use, with their checks and their words. A directory dragged out
// of the window carries the same tree.
#include <string>
#include <vector>

#include "archive/format.h"
#include "dialogs/folder_chooser.h"
#include "operations/operations.h"
#include "program/archive_access.h"
#include "program/shell.h"

namespace {

// Whether an entry's directory is the one wanted or lies below it, the case of ASCII letters aside.
bool InTree(std::string_view entryDirectory, std::string_view wanted) {
  if (wanted.empty()) return true;
  if (entryDirectory.size() < wanted.size() ||
      !archive::NamesEqual(entryDirectory.substr(0, wanted.size()), wanted)) {
    return false;
  }
  return entryDirectory.size() == wanted.size() || entryDirectory[wanted.size()] == '\\';
}

}  // namespace

std::vector<std::int32_t> TreeEntries(const std::string& directory) {
  const std::string_view wanted = archive::WantedDirectory(directory);
  std::vector<std::int32_t> entries;
  for (std::size_t i = 0; i < EntryTable.size(); ++i) {
    if (InTree(EntryTable[i].Directory(), wanted)) entries.push_back(static_cast<std::int32_t>(i));
  }
  return entries;
}

ExtractionWords ExportTreeWords() { return {"Exporting from", "Export Tree", "The export was cancelled. "}; }

void ExportTree(HWND window) {
  char chosen[256];
  if (ChooseDestinationFolder(window, chosen) != 1) return;
  // A reload of a changed archive keeps the selected directory where it still exists.
  if (!ArchiveUnchanged(window)) return;
  ExtractEntriesInto(window, chosen, TreeEntries(GetSelectedDirectory(window)), ExportTreeWords());
}
