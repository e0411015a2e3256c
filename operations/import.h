// Import: files from disk added to a directory of the archive through a rewrite.
#pragma once

#include <string>

#include "decisions/import_batch.h"
#include "platform/win.h"

// Import: one file waiting to be written into the archive: its source path, its stored name, and
// its size once LoadPendingImport has opened it. Its bytes are copied as the rewrite writes them.
using PendingImport = decisions::SourceFile;
// The queue of one import and the checks its files passed.
extern decisions::ImportBatch PendingImports;

INT_PTR ArchiveDirectoryProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// Queues the file at sourcePath for targetDirectory, or says why not: a name too long or taken
// is refused alone and the rest of the import goes on (true); a name that would leave its folder
// ends the whole import with the queue emptied, and nothing may then be committed (false).
bool QueueImport(HWND window, const std::string& sourcePath, const std::string& targetDirectory);
// The same for a file whose stored name is already composed (a file of a dropped folder).
bool QueueImport(HWND window, PendingImport file, const std::string& ownName);
// As QueueImport, but a file whose stored name an entry has already is queued to take that entry's
// place (under the entry's own spelling) instead of being refused.
bool QueueReplacement(HWND window, PendingImport file, const std::string& ownName);
// Writes a queue that may replace entries: each replacing file in its entry's place in the index,
// the others after every entry, in the order they were queued.
void CommitReplacements(HWND window);
// Empties the queue; nothing of it is written.
void AbandonImports();
// Writes the queue into the archive: the file queued last comes first, as the Import dialog's
// files always have; a drop writes its files in the order it found them, as the CLI's add does.
void CommitImports(HWND window, decisions::ImportBatch::Order order = decisions::ImportBatch::Order::LastFirst);
