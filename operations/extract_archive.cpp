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
#include "decisions/extraction_plan.h"
#include "decisions/output_folder.h"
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

bool ExtractEntriesInto(HWND window, const std::string& folder, const std::vector<std::int32_t>& entries,
                        const ExtractionWords& words) {
  decisions::OutputFolder out;
  if (!out.Open(folder)) {
    ShowError(window, "Can't open the folder " + folder);
    return false;
  }
  // One descriptor for the whole extraction: a file put in the archive's place meanwhile mixes none
  // of its bytes in, and one changed in place is noticed after the entry it touched.
  files::File archive;
  switch (archive::OpenLoadedArchive(CurrentArchivePath, LoadedArchiveState, archive)) {
    case archive::OpenResult::Opened:
      break;
    case archive::OpenResult::CannotOpen:
      ShowError(window, "Can't open GOB file. You may have to reopen it.");
      return false;
    case archive::OpenResult::Changed:
      ReportChangedArchive(window);
      return false;
  }
  out.Protect(LoadedArchiveState, CurrentArchivePath);
  std::int64_t total = 0;
  for (std::int32_t i : entries) total += std::max(EntryTable[static_cast<std::size_t>(i)].dataLength, 0);

  // The box's lines are the lines the command line's extract says, in the same order.
  struct Told : decisions::ExtractionListener {
    ProgressWindow* progress = nullptr;
    std::int64_t total = 0;
    std::vector<std::string> problems;
    std::size_t written = 0;
    bool Going(std::int64_t done, std::string_view name) override { return progress->Show(done, total, name); }
    void Written(std::size_t) override { ++written; }
    void Refused(std::size_t, const std::string& why) override { problems.push_back(why); }
  } told;
  told.total = total;
  decisions::ExtractionEnd end = decisions::ExtractionEnd::Done;
  {
    BusyTitle busy(window);
    ProgressWindow progress(window, words.working + " " + FileTitleOf(CurrentArchivePath));
    told.progress = &progress;
    end = decisions::ExtractPlanned(EntryTable, entries, archive, LoadedArchiveState, out, {}, told);
  }
  const bool cancelled = end == decisions::ExtractionEnd::Cancelled;
  const bool changed = end == decisions::ExtractionEnd::Changed;
  if (end == decisions::ExtractionEnd::NotDurable) told.problems.push_back(decisions::kNotDurableMessage);
  std::vector<std::string>& problems = told.problems;
  archive.Close();
  if (cancelled || !problems.empty()) {
    std::string text = cancelled ? words.cancelled : "";
    text += "Entries written: " + std::to_string(told.written) + " of " + std::to_string(entries.size()) + ".";
    for (std::size_t i = 0; i < problems.size() && i < kShownProblems; ++i) text += "\n" + problems[i];
    if (problems.size() > kShownProblems) {
      text += "\n... and " + std::to_string(problems.size() - kShownProblems) + " more";
    }
    MessageBoxA(window, text.c_str(), words.caption.c_str(),
                MB_OK | (problems.empty() ? MB_ICONINFORMATION : MB_ICONWARNING));
  }
  if (changed) ReportChangedArchive(window);
  return !cancelled && problems.empty();
}

void ExtractArchive(HWND window) {
  char chosen[256];
  if (ChooseDestinationFolder(window, chosen) != 1) return;
  if (!ArchiveUnchanged(window)) return;
  std::vector<std::int32_t> order(EntryTable.size());
  std::iota(order.begin(), order.end(), 0);
  ExtractEntriesInto(window, chosen, order, {"Extracting", "Extract Archive", "The extraction was cancelled. "});
}
