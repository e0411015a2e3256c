#include "program/archive_access.h"

#include "archive/archive_file.h"
#include "program/shell.h"
#include "program/undo_history.h"

void ReportChangedArchive(HWND window) {
  // Another program's change is no change of this window's to undo, nor one an undo could go past.
  ForgetChanges();
  ShowError(window, "The GOB file has been changed by another program. It is loaded again.");
  ReloadArchive(window, true);
}

bool ArchiveUnchanged(HWND window) {
  if (ArchiveUnchangedSince(CurrentArchivePath, LoadedArchiveState)) return true;
  ReportChangedArchive(window);
  return false;
}

bool ArchiveWriteAccess::Begin(HWND window) {
  switch (BeginArchiveWrite(CurrentArchivePath, LoadedArchiveState, lock)) {
    case WriteAccess::Ready:
      return true;
    case WriteAccess::Busy:
      ShowError(window, InUseMessage());
      return false;
    case WriteAccess::Changed:
      ReportChangedArchive(window);
      return false;
  }
  return false;
}
