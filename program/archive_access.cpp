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
  if (archive::ArchiveUnchangedSince(CurrentArchivePath, LoadedArchiveState)) return true;
  ReportChangedArchive(window);
  return false;
}

bool ArchiveWriteAccess::Begin(HWND window) {
  switch (archive::BeginArchiveWrite(CurrentArchivePath, LoadedArchiveState, lock)) {
    case archive::WriteAccess::Ready:
      return true;
    case archive::WriteAccess::Busy:
      ShowError(window, archive::InUseMessage());
      return false;
    case archive::WriteAccess::Changed:
      ReportChangedArchive(window);
      return false;
  }
  return false;
}
