// Files and folders dropped on the main window: with an archive open they are imported into the
// directory they were dropped on, or else the selected one, through Import's own queue, checks,
// messages and rewrite, with no dialog; folders are walked as the CLI's add walks them.
#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "archive/archive_file.h"
#include "archive/display_text.h"
#include "archive/names.h"
#include "decisions/messages.h"
#include "decisions/source_tree.h"
#include "files/file_services.h"
#include "operations/extraction.h"
#include "operations/import.h"
#include "operations/operations.h"
#include "operations/rewrite_archive.h"
#include "program/archive_access.h"
#include "program/kept_until_end.h"
#include "program/shell.h"
#include "resources/resources.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

unsigned long ProcessId() {
#ifdef _WIN32
  return GetCurrentProcessId();
#else
  return static_cast<unsigned long>(::getpid());
#endif
}

// The folder of this run that dragged files are written to, made afresh, never one that exists;
// each drag writes into a folder of its own inside it, removed once its drag has ended, so that a
// run holds no more than the copy of the drag at hand.
std::string DragFolder;
int DragCount = 0;
std::string CurrentDrag;

bool MakeUniqueFolder(const std::string& parent, const std::string& stem, std::string& made) {
  for (int attempt = 0; attempt < 1000; ++attempt) {
    std::string candidate = files::JoinPath(parent, stem + std::to_string(attempt));
    std::error_code error;
    if (fs::create_directory(fs::path(candidate), error)) {
      made = candidate;
      return true;
    }
    if (error) return false;  // it could not be made for another reason than being there
  }
  return false;
}

void RemoveDrag(std::string& folder) {
  if (folder.empty()) return;
  std::error_code error;
  fs::remove_all(fs::path(folder), error);
  NoLongerKept(folder);
  folder.clear();
}

// Everything a drag wrote, listed for removal if a signal ends the run: the folders before what
// they hold.
void ListDragCopies(const std::string& folder) {
  std::error_code error;
  for (fs::recursive_directory_iterator it(fs::path(folder), error), end; !error && it != end; it.increment(error)) {
    std::error_code kind;
    KeepUntilEnd(it->path().string(), it->is_directory(kind) && !it->is_symlink(kind));
  }
}

// The files of a directory's drag: what it and every directory below it hold, written where their
// stored names put them; the drag carries the folders and files at the top of that tree.
bool WriteTree(HWND window, const std::string& folder, std::string& paths) {
  const std::vector<std::int32_t> entries = TreeEntries(GetSelectedDirectory(window));
  if (entries.empty() || !ExtractEntriesInto(window, folder, entries, ExportTreeWords())) return false;
  std::error_code error;
  std::vector<std::string> tops;
  for (fs::directory_iterator it(fs::path(folder), error), end; !error && it != end; it.increment(error)) {
    tops.push_back(it->path().string());
  }
  std::sort(tops.begin(), tops.end());
  for (const std::string& top : tops) {
    paths += top;
    paths += '\0';
  }
  return true;
}

}  // namespace

void PrepareDragOut(HWND window, HWND list) {
  const int id = GetDlgCtrlID(list);
  if (id != IDC_FILES && id != IDC_DIRECTORIES) return;
  const std::vector<std::string> names = id == IDC_FILES ? SelectedItemTexts(list) : std::vector<std::string>{};
  if (id == IDC_FILES && names.empty()) return;
  if (id == IDC_DIRECTORIES && SendMessageA(list, LB_GETCURSEL, 0, 0) == LB_ERR) return;
  if (!ArchiveUnchanged(window)) return;
  // A drag that never told its end is over once another begins.
  RemoveDrag(CurrentDrag);
  if (DragFolder.empty()) {
    if (!MakeUniqueFolder(files::TemporaryDirectory(), "parcelscope-drag-" + std::to_string(ProcessId()) + "-",
                          DragFolder)) {
      ShowError(window, "Can't create a folder for the dragged files");
      return;
    }
    KeepUntilEnd(DragFolder, true);
  }
  // Each drag in a folder of its own, so a file of an earlier drag still being read is not replaced.
  std::string folder;
  if (!MakeUniqueFolder(DragFolder, "drag" + std::to_string(++DragCount) + "-", folder)) {
    ShowError(window, "Can't create a folder for the dragged files");
    return;
  }
  CurrentDrag = folder;
  KeepUntilEnd(folder, true);
  std::string paths;
  if (id == IDC_DIRECTORIES) {
    WriteTree(window, folder, paths);
    ListDragCopies(folder);
    if (paths.empty()) {
      RemoveDrag(CurrentDrag);
      return;
    }
    COPYDATASTRUCT copy{kDragFileList, static_cast<DWORD>(paths.size()), paths.data()};
    SendMessageA(list, WM_COPYDATA, reinterpret_cast<WPARAM>(window), reinterpret_cast<LPARAM>(&copy));
    return;
  }
  const std::string directory = GetSelectedDirectory(window);
  for (const std::string& name : names) {
    const std::int32_t index = FindEntry(directory, name);
    if (index < 0) continue;
    std::string path;
    // The name comes from the archive: one that would leave the folder is refused. It is written
    // as the disk names files, as Export writes it.
    if (!OutputPathFor(folder, archive::DiskFileName(name), path)) {
      ShowError(window, "Can't create " + path);
      continue;
    }
    files::File output(path, files::File::Mode::CreateExclusive);
    if (!output.IsOpen()) {
      ShowError(window, "Can't create " + path);
      continue;
    }
    KeepUntilEnd(path, false);
    archive::ExtractResult result = archive::ExtractResult::Done;
    {
      BusyTitle busy(window);
      result = archive::ExtractEntryData(CurrentArchivePath, LoadedArchiveState,
                                         EntryTable[static_cast<std::size_t>(index)], output);
    }
    if (!output.Close() && result == archive::ExtractResult::Done) result = archive::ExtractResult::WriteFailed;
    if (result == archive::ExtractResult::Changed) {
      RemoveDrag(CurrentDrag);
      ReportChangedArchive(window);
      return;
    }
    if (const auto failure = decisions::ExtractFailure(result, path)) {
      ShowError(window, *failure);
      // Without the archive no further file can be written either.
      if (result == archive::ExtractResult::CannotOpenArchive) {
        RemoveDrag(CurrentDrag);
        return;
      }
      continue;
    }
    paths += path;
    paths += '\0';
  }
  if (paths.empty()) {
    RemoveDrag(CurrentDrag);
    return;
  }
  // The files to drag, for the list's drag to carry; Windows' own list box ignores the message.
  COPYDATASTRUCT copy{kDragFileList, static_cast<DWORD>(paths.size()), paths.data()};
  SendMessageA(list, WM_COPYDATA, reinterpret_cast<WPARAM>(window), reinterpret_cast<LPARAM>(&copy));
}

void FinishDragOut() {
  // The place the files were dropped on has read them by the time the drag ends: a drop is
  // answered once the receiver has taken the files (a file manager that copies in the background
  // has them open already, and a file removed from under an open descriptor stays readable).
  RemoveDrag(CurrentDrag);
}

void RemoveDraggedFiles() {
  RemoveDrag(CurrentDrag);
  if (DragFolder.empty()) return;
  std::error_code error;
  fs::remove_all(fs::path(DragFolder), error);
  NoLongerKept(DragFolder);
  DragFolder.clear();
}

std::vector<std::string> TakeDroppedFiles(HDROP drop) {
  std::vector<std::string> paths;
  const UINT count = DragQueryFileA(drop, 0xFFFFFFFFu, nullptr, 0);
  for (UINT i = 0; i < count; ++i) {
    std::string path(DragQueryFileA(drop, i, nullptr, 0) + 1, '\0');
    path.resize(DragQueryFileA(drop, i, path.data(), static_cast<UINT>(path.size())));
    if (!path.empty()) paths.push_back(std::move(path));
  }
  DragFinish(drop);
  return paths;
}

bool IsFolder(const std::string& path) {
  std::error_code error;
  return fs::is_directory(fs::path(path), error);
}

namespace {

// What the drop's box was given, and how it was answered.
struct ExistingNames {
  std::vector<std::string> names;  // as the archive spells them, in the order the drop found them
};

INT_PTR DropExistingProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    const auto& existing = *reinterpret_cast<const ExistingNames*>(lParam);
    const std::size_t n = existing.names.size();
    const std::string text =
        n == 1
            ? "This file of the drop is in the archive already. Replace it with the dropped file, or skip it?"
            : "These " + std::to_string(n) +
                  " files of the drop are in the archive already. Replace them with the dropped files, or skip them?";
    SetDlgItemTextA(dialog, IDC_EXISTING_TEXT, text.c_str());
    HWND list = GetDlgItem(dialog, IDC_EXISTING_NAMES);
    for (const std::string& name : existing.names) {
      SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
    }
    SetFocus(GetDlgItem(dialog, IDC_SKIP));
    return FALSE;
  }
  if (message != WM_COMMAND) return FALSE;
  switch (LOWORD(wParam)) {
    case IDC_REPLACE:
      EndDialog(dialog, kDropReplace);
      break;
    case IDOK:
    case IDC_SKIP:
      EndDialog(dialog, kDropSkip);
      break;
    case IDCANCEL:
      EndDialog(dialog, 0);
      break;
    default:
      break;
  }
  return FALSE;
}

}  // namespace

void ImportDropped(HWND window, const std::vector<std::string>& paths, const std::string& target) {
  // What the user dropped is taken as chosen, as the Open dialog would take it, links included;
  // only the walk below a dropped folder keeps to the folder itself, as the CLI's add does.
  std::vector<decisions::SourceFile> files;
  for (const std::string& path : paths) {
    bool unusable = false;
    decisions::SourceWalk walk{files,
                               [&](const decisions::Skipped& skipped) {
                                 // Below a dropped folder, what is not a file is passed over;
                                 // what was dropped itself must be read.
                                 using Why = decisions::Skipped::Why;
                                 unusable = unusable || (skipped.path == path && (skipped.why == Why::Missing ||
                                                                                  skipped.why == Why::NotAFile ||
                                                                                  skipped.why == Why::NoName));
                               },
                               // Each file of a folder whose names are too long is refused by name.
                               true,
                               {}};
    if (!walk.Collect(path, target)) {
      ShowError(window, archive::LeavesFolderMessage(walk.leaving));
      AbandonImports();
      return;
    }
    // A dropped name that cannot be read, or a pipe or a device that would never end, is a file
    // the import cannot read: nothing of it is written.
    if (unusable) {
      ShowUnreadableSource(window, path);
      AbandonImports();
      return;
    }
  }
  auto ownNameOf = [](const decisions::SourceFile& file) {
    const std::size_t slash = file.storedName.find_last_of('\\');
    return file.storedName.substr(slash == std::string::npos ? 0 : slash + 1);
  };
  // The names the archive has already are asked about once, all together, before anything is
  // queued: a folder of sixty files that are all there is one question, not sixty boxes.
  ExistingNames existing;
  std::vector<bool> there(files.size(), false);
  {
    decisions::ImportBatch probe(TheCatalogue, kMaxPath);
    for (std::size_t i = 0; i < files.size(); ++i) {
      std::int32_t replaced = -1;
      decisions::SourceFile copy = files[i];
      if (probe.AddOrReplace(std::move(copy), ownNameOf(files[i]), replaced) == decisions::ImportCheck::Accepted &&
          replaced >= 0) {
        there[i] = true;
        existing.names.emplace_back(EntryTable[static_cast<std::size_t>(replaced)].Name());
      }
    }
  }
  int answer = kDropSkip;
  if (!existing.names.empty()) {
    answer = static_cast<int>(DialogBoxParamA(Instance, MAKEINTRESOURCEA(IDD_DROP_EXISTING), window, DropExistingProc,
                                              reinterpret_cast<LPARAM>(&existing)));
    if (answer != kDropReplace && answer != kDropSkip) return;
  }
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (there[i] && answer == kDropSkip) continue;
    decisions::SourceFile& file = files[i];
    const std::string ownName = ownNameOf(file);
    // Its size is learnt again as it is read, like a file chosen in the Open dialog.
    file.size = -1;
    const bool queued = answer == kDropReplace ? QueueReplacement(window, std::move(file), ownName)
                                               : QueueImport(window, std::move(file), ownName);
    if (!queued) return;
  }
  // Every file skipped: nothing to write.
  if (PendingImports.empty() && !existing.names.empty()) return;
  if (answer == kDropReplace) {
    CommitReplacements(window);
  } else {
    CommitImports(window, decisions::ImportBatch::Order::AsAdded);
  }
}
