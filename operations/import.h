// Import: files from disk added to a directory of the archive through a rewrite.
#pragma once

#include <cstdint>
#include <forward_list>
#include <string>
#include <vector>

#include "platform/win.h"

// Import: one file waiting to be written into the archive.
struct PendingImport {
  std::string sourcePath;       // at most 255 characters
  std::string targetDirectory;  // empty for the top level
  std::string storedName;       // composed from the two; at most 127 characters
  std::vector<char> data;
  std::int32_t size = 0;
};
// The queue of one import; a new file goes to the front.
extern std::forward_list<PendingImport> PendingImports;

INT_PTR ArchiveDirectoryProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// Queues the file at sourcePath for targetDirectory, or says why not: a name too long or taken
// is refused alone and the rest of the import goes on (true); a name that would leave its folder
// ends the whole import with the queue emptied, and nothing may then be committed (false).
bool QueueImport(HWND window, const std::string& sourcePath, const std::string& targetDirectory);
// Empties the queue; nothing of it is written.
void AbandonImports();
int LoadPendingImport(PendingImport& node);
void CommitImports(HWND window);
