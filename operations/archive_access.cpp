#include "operations/archive_access.h"

#include <chrono>

#include "app/shell.h"
#include "archive/catalogue.h"

namespace {

// Long enough for another Parcelscope to finish a rename or a small rewrite, short enough that a
// person is not left wondering.
constexpr std::chrono::milliseconds kLockWait{2000};

}  // namespace

void ReportChangedArchive(HWND window) {
  ShowError(window, "The GOB file has been changed by another program. It is loaded again.");
  ReloadArchive(window, true);
}

bool ArchiveUnchanged(HWND window) {
  if (platform::StateOfPath(CurrentArchivePath) == LoadedArchiveState) return true;
  ReportChangedArchive(window);
  return false;
}

bool OpenLoadedArchive(platform::File& archive, bool& changed) {
  archive = platform::File(CurrentArchivePath, platform::File::Mode::Read);
  changed = false;
  if (!archive.IsOpen()) return false;
  if (platform::StateOf(archive) == LoadedArchiveState) return true;
  archive.Close();
  changed = true;
  return false;
}

bool ArchiveWriteAccess::Begin(HWND window) {
  // A file that cannot even be opened for the lock is left to the command's own open, which
  // reports it as it always has; the check below still sees whether it changed.
  if (lock.Acquire(CurrentArchivePath, kLockWait) == platform::FileLock::Result::Busy) {
    ShowError(window, "The GOB file is in use by another program.");
    return false;
  }
  return ArchiveUnchanged(window);
}
