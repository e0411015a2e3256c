// Files and folders dropped on the main window: with an archive open they are imported into the
// selected directory through Import's own queue, checks, messages and rewrite, with no dialog.
#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "archive/names.h"
#include "operations/import.h"
#include "operations/operations.h"
#include "platform/file_services.h"
#include "program/shell.h"

namespace fs = std::filesystem;

namespace {

// Queues everything below folder, whose contents become directory's. Links are not followed: a
// link to a parent would never end, and one pointing elsewhere would pull in files the user did not
// drop. Nor is anything read that is not a regular file (a pipe would wait for ever).
void QueueFolder(HWND window, const std::string& folder, const std::string& directory) {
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
      QueueImport(window, path, directory);
    } else if (fs::is_directory(status)) {
      QueueFolder(window, path, ComposeStoredName(directory, name));
    }
  }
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
  std::error_code error;
  return fs::is_directory(fs::path(path), error);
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
