// Edit > Undo: the newest change this window made to the archive taken back, by the same safe
// replace or journaled patch that made it, once the archive is known to be as the change left it.
#include <cstring>

#include "archive/archive_file.h"
#include "archive/names.h"
#include "operations/operations.h"
#include "program/archive_access.h"
#include "program/shell.h"
#include "program/undo_history.h"

namespace {

// The archive put back as the change found it; false after the message when it is not.
bool PutBack(HWND window, const UndoStep& step, files::FileLock& lock) {
  if (step.kind == UndoStep::Kind::Renamed) {
    switch (archive::PatchStoredName(CurrentArchivePath, step.entry, step.nameBefore)) {
      case archive::PatchResult::Patched:
        return true;
      case archive::PatchResult::CannotOpen:
        ShowError(window, "Unable to open original GOB file");
        return false;
      case archive::PatchResult::NotFound:
        ShowError(window, "Unable to find file. (Internal Error)");
        return false;
      case archive::PatchResult::Corrupt:
        ShowError(window, "I think the gob file is corrupt");
        return false;
      case archive::PatchResult::WriteFailed:
        ShowError(window, "Unable to undo the rename. The GOB file has not been changed.");
        return false;
    }
    return false;
  }
  std::string journal;
  switch (files::PutBackKept(step.kept, CurrentArchivePath, &lock, &journal)) {
    case files::ReplaceResult::Replaced:
      return true;
    case files::ReplaceResult::Unchanged:
      ShowError(window, "Unable to replace the GOB file. It has not been changed.");
      return false;
    case files::ReplaceResult::Busy:
      ShowError(window, archive::InUseMessage());
      return false;
    case files::ReplaceResult::Interrupted:
      // Nothing is left to undo to: the next load puts the archive back as it was before the undo.
      ForgetChanges();
      ShowError(window, archive::InterruptedMessage(journal));
      return false;
    case files::ReplaceResult::NotDurable:
      ShowError(window,
                "The GOB file has been replaced, but the system could not confirm that the change is on the disk.");
      return true;
  }
  return false;
}

}  // namespace

void UndoLastChange(HWND window) {
  if (!HasChange()) {
    MessageBoxA(window, "There is no change to undo.", "Undo", MB_OK | MB_ICONINFORMATION);
    return;
  }
  const UndoStep step = LastChange();
  // The program's own check that the archive is the file the change left, held from here to the
  // reload, as every writer holds it.
  files::FileLock lock;
  switch (step.archive == CurrentArchivePath && step.after == LoadedArchiveState
              ? archive::BeginArchiveWrite(CurrentArchivePath, step.after, lock)
              : archive::WriteAccess::Changed) {
    case archive::WriteAccess::Ready:
      break;
    case archive::WriteAccess::Busy:
      ShowError(window, archive::InUseMessage());
      return;
    case archive::WriteAccess::Changed:
      ForgetChanges();
      ShowError(window,
                "The GOB file has been changed by another program since the last change, so that change cannot be "
                "undone. It is loaded again.");
      ReloadArchive(window, true);
      return;
  }
  // Where the change left the window is no place the user chose: the undo goes back to the
  // directory shown before it. A directory the user went to since stays shown.
  const std::string current = GetSelectedDirectory(window);
  const std::string wanted = archive::NamesEqual(current, step.shownAfter) ? step.shownBefore : current;
  bool undone = false;
  {
    BusyTitle busy(window);
    undone = PutBack(window, step, lock);
  }
  ReloadArchive(window, true);
  if (ArchiveOpen && !archive::NamesEqual(GetSelectedDirectory(window), wanted)) {
    // Where it still exists; SelectDirectory leaves the selection as it is otherwise.
    SelectDirectory(window, wanted);
    UpdateStatusLine(window);
  }
  // The change before it now describes the archive as the reload found it.
  if (undone) ChangeUndone(LoadedArchiveState);
}
