// Archive > Export Tree...: the selected directory with every directory below it, into a folder
// the user chooses, each entry where its stored name puts it, through the extraction Extract
// Archive and the CLI's extract use, with their checks and their words. A directory dragged out
// of the window carries the same tree.
#include <algorithm>
#include <string>
#include <vector>

#include "archive/archive_file.h"
#include "archive/format.h"
#include "commands/extraction.h"
#include "commands/output_folder.h"
#include "dialogs/folder_chooser.h"
#include "files/file.h"
#include "operations/operations.h"
#include "program/archive_access.h"
#include "program/progress.h"
#include "program/shell.h"

namespace {

// A box that lists every entry of a large tree helps nobody: the first say what went wrong.
constexpr std::size_t kShownProblems = 20;

// Whether an entry's directory is the one wanted or lies below it, the case of ASCII letters aside.
bool InTree(std::string_view entryDirectory, std::string_view wanted) {
  if (wanted.empty()) return true;
  if (entryDirectory.size() < wanted.size() || !NamesEqual(entryDirectory.substr(0, wanted.size()), wanted)) {
    return false;
  }
  return entryDirectory.size() == wanted.size() || entryDirectory[wanted.size()] == '\\';
}

}  // namespace

std::vector<std::int32_t> TreeEntries(const std::string& directory) {
  const std::string_view wanted = WantedDirectory(directory);
  std::vector<std::int32_t> entries;
  for (std::size_t i = 0; i < EntryTable.size(); ++i) {
    if (InTree(EntryTable[i].Directory(), wanted)) entries.push_back(static_cast<std::int32_t>(i));
  }
  return entries;
}

bool ExtractEntriesInto(HWND window, const std::string& folder, const std::vector<std::int32_t>& entries,
                        const std::string& working) {
  commands::OutputFolder out;
  if (!out.Open(folder)) {
    ShowError(window, "Can't open the folder " + folder);
    return false;
  }
  platform::File archive;
  switch (OpenLoadedArchive(CurrentArchivePath, LoadedArchiveState, archive)) {
    case OpenResult::Opened: break;
    case OpenResult::CannotOpen: ShowError(window, "Can't open GOB file. You may have to reopen it."); return false;
    case OpenResult::Changed: ReportChangedArchive(window); return false;
  }
  const std::int64_t archiveSize = archive.Size();
  std::int64_t total = 0;
  for (std::int32_t i : entries) total += std::max(EntryTable[static_cast<std::size_t>(i)].dataLength, 0);
  commands::ArchiveReader reader(archive, LoadedArchiveState, EntryTable, entries);

  std::vector<std::string> problems;
  std::size_t written = 0;
  bool cancelled = false;
  bool changed = false;
  {
    BusyTitle busy(window);
    ProgressWindow progress(window, working + " " + FileTitleOf(CurrentArchivePath));
    std::int64_t done = 0;
    for (std::size_t k = 0; k < entries.size(); ++k) {
      const CatalogueEntry& e = EntryTable[static_cast<std::size_t>(entries[k])];
      if (!progress.Show(done, total, e.Name())) {
        cancelled = true;
        break;
      }
      if (auto problem = commands::ExtractEntryInto(e, k, out, reader, archiveSize)) {
        problems.push_back(std::move(*problem));
      } else {
        ++written;
      }
      done += std::max(e.dataLength, 0);
      if (!reader.StillLoaded(k + 1 == entries.size())) {
        problems.push_back(commands::ExtractionStopped(e));
        changed = true;
        break;
      }
    }
  }
  archive.Close();
  if (cancelled || !problems.empty()) {
    std::string text = cancelled ? "The export was cancelled. " : "";
    text += "Entries written: " + std::to_string(written) + " of " + std::to_string(entries.size()) + ".";
    for (std::size_t i = 0; i < problems.size() && i < kShownProblems; ++i) text += "\n" + problems[i];
    if (problems.size() > kShownProblems) {
      text += "\n... and " + std::to_string(problems.size() - kShownProblems) + " more";
    }
    MessageBoxA(window, text.c_str(), "Export Tree", MB_OK | (problems.empty() ? MB_ICONINFORMATION : MB_ICONWARNING));
  }
  if (changed) ReportChangedArchive(window);
  return !cancelled && problems.empty();
}

void ExportTree(HWND window) {
  char chosen[256];
  if (ChooseDestinationFolder(window, chosen) != 1) return;
  // A reload of a changed archive keeps the selected directory where it still exists.
  if (!ArchiveUnchanged(window)) return;
  ExtractEntriesInto(window, chosen, TreeEntries(GetSelectedDirectory(window)), "Exporting from");
}
