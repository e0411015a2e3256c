#include "operations/rewrite_archive.h"

#include <utility>

#include "archive/archive_file.h"
#include "decisions/messages.h"
#include "program/archive_access.h"
#include "program/shell.h"
#include "program/undo_history.h"

void ShowUnreadableSource(HWND window, const std::string& sourcePath) {
  std::string text = "Unable to read " + sourcePath;
  MessageBoxA(window, text.c_str(), "Error", MB_OK);
}

void ShowCancelledChange(HWND window) {
  MessageBoxA(window, "The change was cancelled. The GOB file has not been changed.", kProgramTitle,
              MB_OK | MB_ICONINFORMATION);
}

void RewriteArchive(HWND window, const RewriteParts& parts) {
  // Held until the reload has read what this rewrite wrote.
  ArchiveWriteAccess access;
  if (!access.Begin(window)) return;
  const std::string shownBefore = GetSelectedDirectory(window);
  BusyTitle busy(window);
  ProgressWindow progress(window, parts.working + " " + FileTitleOf(CurrentArchivePath));
  archive::ArchiveRewrite rewrite(CurrentArchivePath);
  if (!rewrite.TemporaryCreated()) {
    progress.Close();
    ShowError(window, parts.creationMessage);
    return;
  }
  // A stop here or in the writing leaves the archive untouched: the temporary file goes with the
  // rewrite, and nothing has been put beside the archive yet.
  auto cancelled = [&] {
    progress.Close();
    busy.Restore();
    ShowCancelledChange(window);
  };
  archive::RewritePlan plan;
  if (!progress.Show(0, 1, {})) return cancelled();
  if (parts.plan) {
    if (!parts.plan(plan, progress)) {
      if (progress.cancelled()) cancelled();
      return;
    }
  } else {
    if (parts.prepare && !parts.prepare(plan.added, progress)) {
      if (progress.cancelled()) cancelled();
      return;
    }
    plan.kept = archive::KeptEntries(TheCatalogue, parts.dropped);
  }
  // Nothing added and nothing dropped: the rewrite still runs, as it always has, but it is no step
  // for Undo, whose first use would otherwise seem to do nothing.
  const bool changes = !plan.added.empty() || plan.kept.size() != TheCatalogue.entries.size();
  const files::FileState before = LoadedArchiveState;

  using Kind = archive::RewriteResult::Kind;
  archive::RewriteResult result =
      rewrite.Write(TheCatalogue, LoadedArchiveState, plan, &access.lock, progress.Callback(), true);
  if (result.kind == Kind::NotReplaced && progress.cancelled()) return cancelled();
  // Until the reload has read the new archive, the kept one is no change that can be undone.
  struct Kept {
    files::KeptContents contents;
    ~Kept() { files::DiscardKept(contents); }
  } kept{result.kept};
  // The window goes before any message; after a success it stays through the reload.
  if (result.kind != Kind::Replaced) progress.Close();
  switch (result.kind) {
    case Kind::Replaced:
      break;
    case Kind::TooLarge:
    case Kind::WriteFailed:
      ShowError(window, parts.writeFailureMessage);
      return;
    // An archive that cannot be opened ends the rewrite without a word, as it always has.
    case Kind::CannotOpen:
      return;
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
    default:
      break;
  }
  if (const auto failure = decisions::RewriteFailure(result, TheCatalogue, plan, CurrentArchivePath)) {
    ShowError(window, *failure);
    // The new contents are there, or may be: the reload that follows tries a journal once more,
    // and says what became of it.
    if (result.kind != Kind::Interrupted && result.kind != Kind::NotDurable) return;
  }
  busy.Restore();
  ReloadArchive(window, parts.restoreSelection);
  progress.Close();
  if (ArchiveOpen && !changes) {
    UnchangedRewrite(before, LoadedArchiveState);
  } else if (ArchiveOpen && !kept.contents.path.empty()) {
    UndoStep step;
    step.archive = CurrentArchivePath;
    step.after = LoadedArchiveState;
    step.kept = std::exchange(kept.contents, {});
    step.shownBefore = shownBefore;
    step.shownAfter = GetSelectedDirectory(window);
    RememberChange(std::move(step));
  }
}
