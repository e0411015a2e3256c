// Import and deletion change the archive through one protocol: the busy title, a complete new
// archive written by the engine and put in the archive's place whole, every failure shown in a
// message box, and the Catalogue reloaded from what is on disk.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "archive/rewrite.h"
#include "platform/win.h"

// What a caller of RewriteArchive fills in.
struct RewriteParts {
  std::string creationMessage;
  std::string writeFailureMessage;
  // Work that must succeed before anything is written; it shows its own message and returns false
  // to abandon the rewrite. It may add entries.
  std::function<bool(std::vector<AddedEntry>&)> prepare;
  // dropped[i] leaves entry i out; entries past its end are kept.
  std::vector<bool> dropped;
  // Whether the directory selected before is selected again after the reload.
  bool restoreSelection = false;
};

// Rewrites the archive named by CurrentArchivePath: the kept entries in Catalogue order, then the
// added ones, packed. Shows "Working..." while it runs and every failure in a message box.
void RewriteArchive(HWND window, const RewriteParts& parts);

// "Unable to read PATH", in a plain box: a file to be added that cannot be read, found before the
// archive changed or while the rewrite copied it, which then left the archive untouched.
void ShowUnreadableSource(HWND window, const std::string& sourcePath);
