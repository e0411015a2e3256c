// Files and folders dropped on the main window: with an archive open they are imported into the
// directory they were dropped on, or the selected one, through Import's own queue, checks, messages and rewrite, with no dialog.
#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "archive/archive_file.h"
#include "archive/display_text.h"
#include "archive/names.h"
#include "files/file_services.h"
#include "operations/extraction.h"
#include "operations/import.h"
#include "operations/operations.h"
#include "program/archive_access.h"
#include "program/shell.h"
#include "resources/resources.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

// The directory a folder of this own name (as the disk names it) becomes in directory; false after
// the message, with the import called off, when that would leave its folder.
bool FolderDirectory(HWND window, const std::string& directory, const std::string& folderName, std::string& made) {
  const std::string ownName = StoredFromSystemText(folderName);
  made = ComposeStoredName(directory, ownName);
  if (const auto leaving = NameLeavingFolder(made, ownName)) {
    ShowError(window, LeavesFolderMessage(*leaving));
    AbandonImports();
    return false;
  }
  return true;
}

// Queues everything below folder, whose contents become directory's; false when the import is
// called off. Links are not followed: a link to a parent would never end, and one pointing
// elsewhere would pull in files the user did not drop. Nor is anything read that is not a regular
// file (a pipe would wait for ever).
bool QueueFolder(HWND window, const std::string& folder, const std::string& directory) {
  std::error_code error;
  std::vector<std::string> names;
  for (fs::directory_iterator it(fs::path(folder), error), end; !error && it != end; it.increment(error)) {
    names.push_back(it->path().filename().string());
  }
  // The same archive from the same folder, however the file system lists it.
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    const std::string path = platform::JoinPath(folder, name);
    const fs::file_status status = fs::symlink_status(fs::path(path), error);
    if (error) continue;
    if (fs::is_regular_file(status)) {
      if (!QueueImport(window, path, directory)) return false;
    } else if (fs::is_directory(status)) {
      std::string below;
      if (!FolderDirectory(window, directory, name, below) || !QueueFolder(window, path, below)) return false;
    }
  }
  return true;
}

bool IsSeparator(char c) {
#ifdef _WIN32
  return c == '/' || c == '\\';
#else
  return c == '/';
#endif
}

// The folder's own name, however many separators end the path.
std::string LastName(std::string path) {
  while (path.size() > 1 && IsSeparator(path.back())) path.pop_back();
  std::size_t at = path.size();
  while (at > 0 && !IsSeparator(path[at - 1])) --at;
  return path.substr(at);
}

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
    // The name comes from the archive: one that would leave the folder is refused.
    if (!OutputPathFor(folder, name, path)) {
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
    const bool closed = output.Close();
    switch (result) {
      case ExtractResult::Done:
        if (!closed) {
          ShowError(window, "Error writing to " + path);
          continue;
        }
        break;
      case ExtractResult::Changed: ReportChangedArchive(window); return;
      case ExtractResult::CannotOpenArchive: ShowError(window, "Can't open GOB file. You may have to reopen it."); return;
      case ExtractResult::EndOfFile: ShowError(window, "End of file error"); continue;
      case ExtractResult::WriteFailed: ShowError(window, "Error writing to " + path); continue;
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
  // only the walk below a dropped folder keeps to the folder itself.
  for (const std::string& path : paths) {
    if (IsFolder(path)) {
      std::string directory;
      if (!FolderDirectory(window, target, LastName(path), directory) || !QueueFolder(window, path, directory)) {
        return;
      }
    } else if (!QueueImport(window, path, target)) {
      return;
    }
  }
  CommitImports(window);
}
