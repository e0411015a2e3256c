#include "program/lock_wait.h"

#include <memory>
#include <string>

#include "files/journal.h"
#include "program/progress.h"
#include "program/shell.h"

namespace {

HWND Owner = nullptr;
// The window of the wait going on; there is one wait at a time, as there is one command.
std::unique_ptr<ProgressWindow> Waiting;

bool DrawWait(const std::string& path, bool changing) {
  if (Waiting == nullptr) Waiting = std::make_unique<ProgressWindow>(Owner, "Waiting for " + FileTitleOf(path));
  Waiting->Show(0, 0, std::string("Another program is ") + (changing ? "changing " : "reading ") + path);
  return Waiting->cancelledHereOrAround();
}

}  // namespace

void ShowLockWaitsIn(HWND window) {
  Owner = window;
  files::LockWaitSettings settings;
  settings.cancelled = DrawWait;
  settings.ended = [] { Waiting.reset(); };
  files::SetLockWaitSettings(settings);
}
