#include "operations/rewrite.h"

#include "archive/archive_file.h"
#include "commands/messages.h"
#include "program/archive_access.h"
#include "program/shell.h"

void ShowUnreadableSource(HWND window, const std::string& sourcePath) {
  std::string text = "Unable to read " + sourcePath;
  MessageBoxA(window, text.c_str(), "Error", MB_OK);
}

void RewriteArchive(HWND window, const RewriteParts& parts) {
  // Held until the reload has read what this rewrite wrote.
  ArchiveWriteAccess access;
  if (!access.Begin(window)) return;
  BusyTitle busy(window);
  ArchiveRewrite rewrite(CurrentArchivePath);
  if (!rewrite.TemporaryCreated()) {
    ShowError(window, parts.creationMessage);
    return;
  }
  RewritePlan plan;
  if (parts.prepare && !parts.prepare(plan.added)) return;
  plan.kept = KeptEntries(TheCatalogue, parts.dropped);

  using Kind = RewriteResult::Kind;
  RewriteResult result = rewrite.Write(TheCatalogue, LoadedArchiveState, plan, &access.lock);
  switch (result.kind) {
    case Kind::Replaced: break;
    case Kind::TooLarge:
    case Kind::WriteFailed: ShowError(window, parts.writeFailureMessage); return;
    // An archive that cannot be opened ends the rewrite without a word, as it always has.
    case Kind::CannotOpen: return;
    case Kind::Unreadable:
      if (result.entry < 0) {
        ShowUnreadableSource(window, plan.added[static_cast<std::size_t>(result.added)].sourcePath);
        return;
      }
      break;
    case Kind::Changed:
      busy.Restore();
      ReportChangedArchive(window);
      return;
    default: break;
  }
  if (const auto failure = commands::RewriteFailure(result, TheCatalogue, plan, CurrentArchivePath)) {
    ShowError(window, *failure);
    // The new contents are there, or may be: the reload that follows tries a journal once more,
    // and says what became of it.
    if (result.kind != Kind::Interrupted && result.kind != Kind::NotDurable) return;
  }
  busy.Restore();
  ReloadArchive(window, parts.restoreSelection);
}
