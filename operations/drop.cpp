// Files and folders dropped on the main window: with an archive open they are imported into the
// selected directory through Import's own queue, checks, messages and rewrite, with no dialog.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "archive/names.h"
#include "operations/import.h"
#include "operations/operations.h"
#include "program/shell.h"

namespace {

// Queues everything below folder, whose contents become directory's. Links are not followed: a
// link to a parent would never end, and one pointing elsewhere would pull in files the user did not
// drop. Nor is anything read that is not a regular file (a pipe would wait for ever).
void QueueFolder(HWND window, const std::string& folder, const std::string& directory) {
  std::error_code error;
  std::vector<std::filesystem::directory_entry> entries;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    entries.push_back(*it);
  }
  // The same archive from the same folder, however the file system lists it.
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    return a.path().filename().native() < b.path().filename().native();
  });
  for (const auto& entry : entries) {
    const std::string name = entry.path().filename().native();
    const std::string path = folder + "/" + name;
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) continue;
    if (S_ISREG(info.st_mode)) {
      QueueImport(window, path, directory);
    } else if (S_ISDIR(info.st_mode)) {
      QueueFolder(window, path, ComposeStoredName(directory, name));
    }
  }
}

std::string LastName(const std::string& path) {
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  const std::size_t slash = trimmed.find_last_of('/');
  return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

}  // namespace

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
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

void ImportDropped(HWND window, const std::vector<std::string>& paths) {
  const std::string target = GetSelectedDirectory(window);
  // What the user dropped is taken as chosen, as the Open dialog would take it, links included;
  // only the walk below a dropped folder keeps to the folder itself.
  for (const std::string& path : paths) {
    if (IsFolder(path)) {
      QueueFolder(window, path, ComposeStoredName(target, LastName(path)));
    } else {
      QueueImport(window, path, target);
    }
  }
  CommitImports(window);
}
