// Import and deletion change the archive through one protocol: the busy title, a complete new
// archive written by the engine and put in the archive's place whole, every failure shown in a
// message box, and the Catalogue reloaded from what is on disk.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "archive/rewrite.h"
#include "platform/win.h"
#include "program/progress.h"

// What a caller of RewriteArchive fills in.
struct RewriteParts {
  std::string creationMessage;
  std::string writeFailureMessage;
  // What the progress window's title says is being done to the archive: "Deleting from", and
  // the archive's name after it.
  std::string working;
  // Work that must succeed before anything is written; it shows its own message and returns false
  // to abandon the rewrite, or returns false without one once the user cancelled in progress. It
  // may add entries.
  std::function<bool(std::vector<archive::AddedEntry>&, ProgressWindow& progress)> prepare;
  // dropped[i] leaves entry i out; entries past its end are kept.
  std::vector<bool> dropped;
  // Instead of prepare and dropped: the whole plan, for a change that puts new files in the places
  // of entries it replaces. Same contract as prepare.
  std::function<bool(archive::RewritePlan&, ProgressWindow& progress)> plan;
  // Whether the directory selected before is selected again after the reload.
  bool restoreSelection = false;
};

// Rewrites the archive named by CurrentArchivePath: the kept entries in Catalogue order, then the
// added ones, packed. Shows "Working..." while it runs, its progress window once it has run a while
// (whose Cancel stops it before the archive is replaced), and every failure in a message box. The
// archive it replaced is kept, so that Edit > Undo can put it back.
void RewriteArchive(HWND window, const RewriteParts& parts);

// "The change was cancelled. The GOB file has not been changed.", as the window says it.
void ShowCancelledChange(HWND window);

// "Unable to read PATH", in a plain box: a file to be added that cannot be read, found before the
// archive changed or while the rewrite copied it, which then left the archive untouched.
void ShowUnreadableSource(HWND window, const std::string& sourcePath);
