// Every command that reads or writes the archive first makes sure the file is still the one the
// Catalogue was loaded from: another program (or another Parcelscope) may have written it since,
// and offsets read from the old index would then copy the wrong bytes.
#pragma once

#include "files/replace.h"
#include "platform/win.h"

// True when the archive on disk is in the state it was loaded in. Otherwise shows "The GOB file
// has been changed by another program. It is loaded again.", loads it again (the selected
// directory stays selected when it still exists) and returns false.
bool ArchiveUnchanged(HWND window);

// Shows the changed-archive message and loads the archive again.
void ReportChangedArchive(HWND window);

// The exclusive lock a command holds while it writes the archive, from its check to the end of
// its reload, so two writers never interleave. Begin shows the reason and returns false when the
// command must not go on: another holder kept the lock for seconds, or the file has changed.
class ArchiveWriteAccess {
 public:
  bool Begin(HWND window);
  files::FileLock lock;
};
