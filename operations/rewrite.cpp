#include "operations/rewrite.h"

#include <cstdio>

#include "archive/archive_file.h"
#include "program/archive_access.h"
#include "program/shell.h"

namespace {

void ShowUnreadable(HWND window, const CatalogueEntry& e) {
  char text[256];
  std::snprintf(text, sizeof text, "Unable to read from original gob file\npos=%d, len=%d",
                static_cast<int>(e.dataOffset), static_cast<int>(e.dataLength));
  ShowError(window, text);
}

}  // namespace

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
    case Kind::Unreadable: ShowUnreadable(window, EntryTable[static_cast<std::size_t>(result.entry)]); return;
    case Kind::Changed:
      busy.Restore();
      ReportChangedArchive(window);
      return;
    case Kind::NotReplaced: ShowError(window, "Unable to replace the GOB file. It has not been changed."); return;
    case Kind::Busy: ShowError(window, kInUseMessage); return;
    case Kind::Interrupted:
      // The reload that follows tries the journal once more, and says what became of it.
      ShowError(window, InterruptedMessage(result.journal));
      break;
    case Kind::NotDurable:
      ShowError(window,
                "The GOB file has been replaced, but the system could not confirm that the change is on the disk.");
      break;
  }
  busy.Restore();
  ReloadArchive(window, parts.restoreSelection);
}
