// File > Extract Archive...: every entry into a folder the user chooses, the archive's directories
// made as folders, with the command line's extract's checks and words: a name from the archive makes
// folders and files only inside the chosen folder, and an existing file gives its name up only to a
// whole new one.
#include <algorithm>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "archive/archive_file.h"
#include "commands/extraction.h"
#include "commands/output_folder.h"
#include "dialogs/folder_chooser.h"
#include "files/file.h"
#include "operations/operations.h"
#include "program/archive_access.h"
#include "program/progress.h"
#include "program/shell.h"

namespace {

// A box that lists every entry of a large archive helps nobody: the first say what went wrong.
constexpr std::size_t kShownProblems = 20;

}  // namespace

void ExtractArchive(HWND window) {
  char chosen[256];
  if (ChooseDestinationFolder(window, chosen) != 1) return;
  if (!ArchiveUnchanged(window)) return;
  commands::OutputFolder out;
  if (!out.Open(chosen)) {
    ShowError(window, std::string("Can't open the folder ") + chosen);
    return;
  }
  // One descriptor for the whole extraction: a file put in the archive's place meanwhile mixes none
  // of its bytes in, and one changed in place is noticed after the entry it touched.
  platform::File archive;
  switch (OpenLoadedArchive(CurrentArchivePath, LoadedArchiveState, archive)) {
    case OpenResult::Opened: break;
    case OpenResult::CannotOpen: ShowError(window, "Can't open GOB file. You may have to reopen it."); return;
    case OpenResult::Changed: ReportChangedArchive(window); return;
  }
  out.Protect(LoadedArchiveState);
  const std::int64_t archiveSize = archive.Size();
  std::int64_t total = 0;
  for (const CatalogueEntry& e : EntryTable) total += std::max(e.dataLength, 0);
  std::vector<std::int32_t> order(EntryTable.size());
  std::iota(order.begin(), order.end(), 0);
  commands::ArchiveReader reader(archive, LoadedArchiveState, EntryTable, order);

  std::vector<std::string> problems;
  std::size_t written = 0;
  bool cancelled = false;
  bool changed = false;
  {
    BusyTitle busy(window);
    ProgressWindow progress(window, "Extracting " + FileTitleOf(CurrentArchivePath));
    std::int64_t done = 0;
    for (std::size_t k = 0; k < EntryTable.size(); ++k) {
      const CatalogueEntry& e = EntryTable[k];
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
      // A change after the last read reached no file, but the archive is no longer what the
      // window shows: it is said after the last entry as after any other.
      if (!reader.StillLoaded(k + 1 == EntryTable.size())) {
        problems.push_back(commands::ExtractionStopped(e));
        changed = true;
        break;
      }
    }
  }
  archive.Close();
  if (cancelled || !problems.empty()) {
    std::string text = cancelled ? "The extraction was cancelled. " : "";
    text += "Entries written: " + std::to_string(written) + " of " + std::to_string(EntryTable.size()) + ".";
    for (std::size_t i = 0; i < problems.size() && i < kShownProblems; ++i) text += "\n" + problems[i];
    if (problems.size() > kShownProblems) {
      text += "\n... and " + std::to_string(problems.size() - kShownProblems) + " more";
    }
    MessageBoxA(window, text.c_str(), "Extract Archive",
                MB_OK | (problems.empty() ? MB_ICONINFORMATION : MB_ICONWARNING));
  }
  if (changed) ReportChangedArchive(window);
}
