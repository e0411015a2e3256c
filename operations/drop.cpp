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
#include "commands/messages.h"
#include "commands/source_tree.h"
#include "files/file_services.h"
#include "operations/extraction.h"
#include "operations/import.h"
#include "operations/operations.h"
#include "operations/rewrite.h"
#include "program/archive_access.h"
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

// The folder of this run that dragged files are written to: a file manager may read them well after
// the drop, so they stay until the program ends. Made afresh, never one that exists.
std::string DragFolder;
int DragCount = 0;

bool MakeUniqueFolder(const std::string& parent, const std::string& stem, std::string& made) {
  for (int attempt = 0; attempt < 1000; ++attempt) {
    std::string candidate = platform::JoinPath(parent, stem + std::to_string(attempt));
    std::error_code error;
    if (fs::create_directory(fs::path(candidate), error)) {
      made = candidate;
      return true;
    }
    if (error) return false;  // it could not be made for another reason than being there
  }
  return false;
}

}  // namespace

void PrepareDragOut(HWND window, HWND list) {
  if (GetDlgCtrlID(list) != IDC_FILES) return;
  const std::vector<std::string> names = SelectedItemTexts(list);
  if (names.empty()) return;
  if (!ArchiveUnchanged(window)) return;
  if (DragFolder.empty() &&
      !MakeUniqueFolder(platform::TemporaryDirectory(), "parcelscope-drag-" + std::to_string(ProcessId()) + "-",
                        DragFolder)) {
    ShowError(window, "Can't create a folder for the dragged files");
    return;
  }
  // Each drag in a folder of its own, so a file of an earlier drag still being read is not replaced.
  std::string folder;
  if (!MakeUniqueFolder(DragFolder, "drag" + std::to_string(++DragCount) + "-", folder)) {
    ShowError(window, "Can't create a folder for the dragged files");
    return;
  }
  const std::string directory = GetSelectedDirectory(window);
  std::string paths;
  for (const std::string& name : names) {
    const std::int32_t index = FindEntry(directory, name);
    if (index < 0) continue;
    std::string path;
    // The name comes from the archive: one that would leave the folder is refused. It is written
    // as the disk names files, as Export writes it.
    if (!OutputPathFor(folder, DiskFileName(name), path)) {
      ShowError(window, "Can't create " + path);
      continue;
    }
    platform::File output(path, platform::File::Mode::CreateExclusive);
    if (!output.IsOpen()) {
      ShowError(window, "Can't create " + path);
      continue;
    }
    ExtractResult result = ExtractResult::Done;
    {
      BusyTitle busy(window);
      result = ExtractEntryData(CurrentArchivePath, LoadedArchiveState, EntryTable[static_cast<std::size_t>(index)],
                                output);
    }
    if (!output.Close() && result == ExtractResult::Done) result = ExtractResult::WriteFailed;
    if (result == ExtractResult::Changed) {
      ReportChangedArchive(window);
      return;
    }
    if (const auto failure = commands::ExtractFailure(result, path)) {
      ShowError(window, *failure);
      // Without the archive no further file can be written either.
      if (result == ExtractResult::CannotOpenArchive) return;
      continue;
    }
    paths += path;
    paths += '\0';
  }
  if (paths.empty()) return;
  // The files to drag, for the list's drag to carry; Windows' own list box ignores the message.
  COPYDATASTRUCT copy{kDragFileList, static_cast<DWORD>(paths.size()), paths.data()};
  SendMessageA(list, WM_COPYDATA, reinterpret_cast<WPARAM>(window), reinterpret_cast<LPARAM>(&copy));
}

void RemoveDraggedFiles() {
  if (DragFolder.empty()) return;
  std::error_code error;
  fs::remove_all(fs::path(DragFolder), error);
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

void ImportDropped(HWND window, const std::vector<std::string>& paths, const std::string& target) {
  // What the user dropped is taken as chosen, as the Open dialog would take it, links included;
  // only the walk below a dropped folder keeps to the folder itself, as the CLI's add does.
  for (const std::string& path : paths) {
    std::vector<commands::SourceFile> files;
    bool unusable = false;
    commands::SourceWalk walk{files,
                              [&](const commands::Skipped& skipped) {
                                // Below a dropped folder, what is not a file is passed over;
                                // what was dropped itself must be read.
                                using Why = commands::Skipped::Why;
                                unusable = unusable || (skipped.path == path && (skipped.why == Why::Missing ||
                                                                                 skipped.why == Why::NotAFile ||
                                                                                 skipped.why == Why::NoName));
                              },
                              // Each file of a folder whose names are too long is refused by name.
                              true,
                              {}};
    if (!walk.Collect(path, target)) {
      ShowError(window, LeavesFolderMessage(walk.leaving));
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
    for (commands::SourceFile& file : files) {
      const std::size_t slash = file.storedName.find_last_of('\\');
      const std::string ownName = file.storedName.substr(slash == std::string::npos ? 0 : slash + 1);
      // Its size is learnt again as it is read, like a file chosen in the Open dialog.
      file.size = -1;
      if (!QueueImport(window, std::move(file), ownName)) return;
    }
  }
  CommitImports(window, commands::ImportBatch::Order::AsAdded);
}
