// Adding and removing entries: the archive is never edited in place. A complete, packed new archive
// is written to a temporary file, copied over the archive and the Catalogue reloaded, so a failure
// at any step before the copy leaves the archive on disk, and the Catalogue, as they were.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file.h"
#include "platform/win.h"

enum class CopyResult {
  Copied,
  Unreadable,  // an entry's data could not be read: its message is shown (none when the archive
               // itself cannot be opened)
  WriteFailed,  // out refused the data; no message yet
  Changed       // the archive is no longer the file that was loaded; no message yet
};
// Appends the data of these Catalogue entries, in this order, at out's position. The archive is
// opened once, and entries whose data lie back to back in it are copied as one range.
CopyResult CopyEntryData(HWND window, const std::vector<std::int32_t>& indexes, platform::File& out);

// An entry a rewrite writes after the kept ones. The caller owns the data.
struct AddedEntry {
  std::string storedName;  // at most 127 characters
  const char* data = nullptr;
  std::int32_t length = 0;
};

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
