// Import: files chosen on disk become entries of a directory of the archive, which is rewritten
// with them added after every existing entry.
#include <cstring>
#include <new>
#include <vector>

#include "archive/display_text.h"
#include "archive/format.h"
#include "archive/names.h"
#include "operations/import.h"
#include "operations/operations.h"
#include "operations/rewrite_archive.h"
#include "platform/commdlg.h"
#include "platform/runtime.h"
#include "program/remembered.h"
#include "program/shell.h"
#include "resources/resources.h"

// Beside the stored name, the source path must fit the 256-character buffers the program keeps
// paths in.
decisions::ImportBatch PendingImports(TheCatalogue, kMaxPath);

namespace {

// The folder and every chosen name, each with its zero: room for well over 10,000 files of
// ordinary names in one Import.
constexpr DWORD kOpenBufferSize = DWORD{1} << 20;

// The name and extension of a file on disk, without its folder.
std::string SourceFileName(const std::string& sourcePath) {
  char name[256];
  char extension[256];
  _splitpath(sourcePath.c_str(), nullptr, nullptr, name, extension);
  return std::string(name) + extension;
}

void AcceptDirectory(HWND dialog) {
  char text[256] = "";
  GetDlgItemTextA(dialog, IDC_NAME_EDIT, text, sizeof text);
  const bool typed = text[0] != '\0';
  if (!typed) {
    HWND list = GetDlgItem(dialog, IDC_DIRECTORIES);
    LRESULT selected = SendMessageA(list, LB_GETCURSEL, 0, 0);
    if (selected == LB_ERR ||
        SendMessageA(list, LB_GETTEXT, static_cast<WPARAM>(selected), reinterpret_cast<LPARAM>(text)) == LB_ERR) {
      text[0] = '\0';
    }
  }
  // A typed directory is stored as Rename stores a typed name, in the archive's code page where it
  // can be, or it would be another directory than the same word spelled by the files' own names. An
  // item of the list is the archive's own bytes already.
  SharedDialogText = typed ? archive::StoredFromSystemText(archive::WantedDirectory(text))
                           : std::string(archive::WantedDirectory(text));
  EndDialog(dialog, 1);
}

}  // namespace

INT_PTR ArchiveDirectoryProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG: {
      HWND list = GetDlgItem(dialog, IDC_DIRECTORIES);
      SendMessageA(list, LB_RESETCONTENT, 0, 0);
      ListDirectories(list);
      return TRUE;
    }
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDOK:
          AcceptDirectory(dialog);
          break;
        case IDCANCEL:
          EndDialog(dialog, 0);
          break;
        case IDC_DIRECTORIES:
          if (HIWORD(wParam) == LBN_DBLCLK) AcceptDirectory(dialog);
          break;
        default:
          break;
      }
      return FALSE;
    default:
      return FALSE;
  }
}

void AbandonImports() { PendingImports.Clear(); }

namespace {

// What the check of a file queued for import comes to in the window: a box for a name refused,
// and false when none of the import is to be done.
bool SayImportCheck(HWND window, decisions::ImportCheck check, const std::string& stored) {
  switch (check) {
    case decisions::ImportCheck::Accepted:
      break;
    // Unlike a name too long or taken, such a name says the import is not what the user meant,
    // so none of it is done.
    case decisions::ImportCheck::LeavesFolder:
      ShowError(window, archive::LeavesFolderMessage(PendingImports.leaving()));
      AbandonImports();
      return false;
    case decisions::ImportCheck::TooLong:
      ShowError(window, "The name " + stored + " is too long for a GOB archive");
      break;
    // The size is learnt when the file is read, and a file too large cannot be read.
    case decisions::ImportCheck::TooLarge:
      break;
    case decisions::ImportCheck::Duplicate:
      ShowError(window, "Found duplicate file. Cannot add another one");
      break;
  }
  return true;
}

}  // namespace

bool QueueImport(HWND window, PendingImport file, const std::string& ownName) {
  const std::string stored = file.storedName;
  try {
    return SayImportCheck(window, PendingImports.Add(std::move(file), ownName), stored);
  } catch (const std::bad_alloc&) {
    ShowError(window, "Out of memory!");
  }
  return true;
}

bool QueueReplacement(HWND window, PendingImport file, const std::string& ownName) {
  const std::string stored = file.storedName;
  try {
    std::int32_t replaced = -1;
    return SayImportCheck(window, PendingImports.AddOrReplace(std::move(file), ownName, replaced), stored);
  } catch (const std::bad_alloc&) {
    ShowError(window, "Out of memory!");
  }
  return true;
}

void CommitReplacements(HWND window) {
  RewriteParts parts;
  parts.creationMessage = "Unable to create temp file. You may have to specify this file in the Options dialog box.";
  parts.writeFailureMessage = "Unable to write to temp file";
  parts.restoreSelection = true;
  parts.working = "Importing into";
  parts.plan = [window](archive::RewritePlan& plan, ProgressWindow&) {
    if (const auto unreadable = PendingImports.Open(decisions::ImportBatch::Order::AsAdded)) {
      ShowUnreadableSource(window, PendingImports.files()[*unreadable].path);
      return false;
    }
    plan = decisions::ImportPlan(TheCatalogue, PendingImports);
    return true;
  };
  try {
    RewriteArchive(window, parts);
  } catch (const std::bad_alloc&) {
    ShowError(window, "Out of memory!");
  }
  AbandonImports();
}

bool QueueImport(HWND window, const std::string& sourcePath, const std::string& targetDirectory) {
  // Stored in the archive's code page where it can be, so the game and Windows tools read it.
  const std::string fileName = archive::StoredFromSystemText(SourceFileName(sourcePath));
  return QueueImport(window, PendingImport{sourcePath, archive::ComposeStoredName(targetDirectory, fileName), -1},
                     fileName);
}

void CommitImports(HWND window, decisions::ImportBatch::Order order) {
  RewriteParts parts;
  parts.creationMessage = "Unable to create temp file. You may have to specify this file in the Options dialog box.";
  parts.writeFailureMessage = "Unable to write to temp file";
  parts.restoreSelection = true;
  parts.working = "Importing into";
  // Every file is opened before anything is written, so one that cannot be read is reported while
  // the archive is untouched; the rewrite then copies each as it writes it.
  parts.prepare = [window, order](std::vector<archive::AddedEntry>& added, ProgressWindow&) {
    if (const auto unreadable = PendingImports.Open(order)) {
      ShowUnreadableSource(window, PendingImports.files()[*unreadable].path);
      return false;
    }
    added = PendingImports.Added(order);
    return true;
  };
  try {
    RewriteArchive(window, parts);
  } catch (const std::bad_alloc&) {
    ShowError(window, "Out of memory!");
  }
  AbandonImports();
}

void ImportFiles(HWND window) {
  std::vector<char> buffer;
  try {
    buffer.assign(kOpenBufferSize, '\0');
  } catch (const std::bad_alloc&) {
    ShowError(window, "Out of memory!");
    return;
  }
  char* files = buffer.data();
  OPENFILENAMEA ofn = GobFileDialog(window, "Open GOB File", OFN_EXPLORER | OFN_ALLOWMULTISELECT | OFN_HIDEREADONLY,
                                    2, files, kOpenBufferSize, nullptr, 0);
  // Files are looked for where they were last imported from.
  const std::string lastFolder = RememberedFolder(kImportFolder);
  if (!lastFolder.empty()) ofn.lpstrInitialDir = lastFolder.c_str();
  if (!GetOpenFileNameA(&ofn)) {
    // A choice that does not fit would otherwise end the import as if it had been cancelled.
    if (CommDlgExtendedError() == FNERR_BUFFERTOOSMALL) {
      ShowError(window, "Too many files were chosen at once. Choose fewer files.");
    }
    return;
  }

  if (DialogBoxParamA(Instance, MAKEINTRESOURCEA(IDD_ARCHIVE_DIRECTORY), window, ArchiveDirectoryProc, 0) != 1) {
    return;
  }
  const std::string target = SharedDialogText;

  // The buffer says itself whether several files were chosen: only then does a second string
  // follow the first, which is their folder.
  const char* first = files;
  const char* next = first + std::strlen(first) + 1;
  // One file is its path; several follow their folder.
  RememberFolder(kImportFolder, first, *next == '\0');
  if (*next == '\0') {
    if (!QueueImport(window, first, target)) return;
  } else {
    for (; *next != '\0'; next += std::strlen(next) + 1) {
      if (!QueueImport(window, files::JoinPath(first, next), target)) return;
    }
  }
  CommitImports(window);
}
