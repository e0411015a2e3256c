// Import: files chosen on disk become entries of a directory of the archive, which is rewritten
// with them added after every existing entry.
#include <cstring>
#include <iterator>
#include <new>
#include <unordered_set>
#include <vector>

#include "archive/display_text.h"
#include "archive/format.h"
#include "archive/names.h"
#include "operations/import.h"
#include "operations/operations.h"
#include "operations/rewrite.h"
#include "platform/commdlg.h"
#include "platform/runtime.h"
#include "program/shell.h"
#include "resources/resources.h"

std::forward_list<PendingImport> PendingImports;

namespace {

// The folder and every chosen name, each with its zero: room for well over 10,000 files of
// ordinary names in one Import.
// The stored names of PendingImports with A to Z folded.
std::unordered_set<std::string> QueuedNames;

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
        SendMessageA(list, LB_GETTEXT, static_cast<WPARAM>(selected), reinterpret_cast<LPARAM>(text)) ==
            LB_ERR) {
      text[0] = '\0';
    }
  }
  // A typed directory is stored as Rename stores a typed name, in the archive's code page where it
  // can be, or it would be another directory than the same word spelled by the files' own names. An
  // item of the list is the archive's own bytes already.
  SharedDialogText = typed ? StoredFromSystemText(WantedDirectory(text)) : std::string(WantedDirectory(text));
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

void AbandonImports() {
  PendingImports.clear();
  QueuedNames.clear();
}

bool QueueImport(HWND window, const std::string& sourcePath, const std::string& targetDirectory) {
  // Stored in the archive's code page where it can be, so the game and Windows tools read it.
  const std::string fileName = StoredFromSystemText(SourceFileName(sourcePath));
  std::string stored = ComposeStoredName(targetDirectory, fileName);
  // Unlike a name too long or taken, such a name says the import is not what the user meant, so
  // none of it is done.
  if (const auto leaving = NameLeavingFolder(stored, fileName)) {
    ShowError(window, LeavesFolderMessage(*leaving));
    AbandonImports();
    return false;
  }
  // Neither field may be written past its end, and a cut name would be another file's name.
  if (sourcePath.size() > kMaxPath || stored.size() > kMaxNewNameLength) {
    ShowError(window, "The name " + stored + " is too long for a GOB archive");
    return true;
  }
  // Two chosen files whose names differ only in case would give two entries that one lookup
  // cannot tell apart, so the later one could never be found. The queue's names are kept folded
  // beside it, so ten thousand files cost ten thousand lookups rather than a walk of the queue each.
  if (PendingImports.empty()) QueuedNames.clear();
  std::string folded(stored);
  for (char& c : folded) c = static_cast<char>(FoldByte(static_cast<unsigned char>(c)));
  if (FindEntry("", stored) != -1 || QueuedNames.count(folded) != 0) {
    ShowError(window, "Found duplicate file. Cannot add another one");
    return true;
  }
  try {
    PendingImports.push_front(PendingImport{sourcePath, targetDirectory, stored, {}, 0});
    QueuedNames.insert(std::move(folded));
  } catch (const std::bad_alloc&) {
    ShowError(window, "Out of memory!");
  }
  return true;
}

int LoadPendingImport(PendingImport& node) {
  platform::File file(node.sourcePath, platform::File::Mode::Read);
  if (!file.IsOpen()) return 0;
  std::int64_t size = file.Size();
  // An entry's length is a signed 32-bit number in the index.
  if (size < 0 || size > kMaxArchiveOffset) return 0;
  try {
    node.data.resize(static_cast<std::size_t>(size));
  } catch (const std::bad_alloc&) {
    return 0;
  }
  node.size = static_cast<std::int32_t>(size);
  if (size > 0 && file.Read(node.data.data(), node.data.size()) != node.data.size()) return 0;
  return 1;
}

void CommitImports(HWND window) {
  RewriteParts parts;
  parts.creationMessage =
      "Unable to create temp file. You may have to specify this file in the Options dialog box.";
  parts.writeFailureMessage = "Unable to write to temp file";
  parts.restoreSelection = true;
  parts.working = "Importing into";
  parts.prepare = [window](std::vector<AddedEntry>& added, ProgressWindow& progress) {
    const auto files = static_cast<std::int64_t>(std::distance(PendingImports.begin(), PendingImports.end()));
    std::int64_t read = 0;
    for (PendingImport& node : PendingImports) {
      if (!progress.Show(read++, files, node.sourcePath)) return false;
      if (!LoadPendingImport(node)) {
        std::string text = "Unable to read " + node.sourcePath;
        MessageBoxA(window, text.c_str(), "Error", MB_OK);
        return false;
      }
      added.push_back(AddedEntry{node.storedName, node.data.data(), node.size});
    }
    return true;
  };
  try {
    RewriteArchive(window, parts);
  } catch (const std::bad_alloc&) {
    ShowError(window, "Out of memory!");
  }
  PendingImports.clear();
  QueuedNames.clear();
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
  OPENFILENAMEA ofn = GobFileDialog(window, "Open GOB File",
                                    OFN_EXPLORER | OFN_ALLOWMULTISELECT | OFN_HIDEREADONLY, 2, files,
                                    kOpenBufferSize, nullptr, 0);
  if (!GetOpenFileNameA(&ofn)) {
    // A choice that does not fit would otherwise end the import as if it had been cancelled.
    if (CommDlgExtendedError() == FNERR_BUFFERTOOSMALL) {
      ShowError(window, "Too many files were chosen at once. Choose fewer files.");
    }
    return;
  }

  if (DialogBoxParamA(Instance, MAKEINTRESOURCEA(IDD_ARCHIVE_DIRECTORY), window, ArchiveDirectoryProc, 0) !=
      1) {
    return;
  }
  const std::string target = SharedDialogText;

  // The buffer says itself whether several files were chosen: only then does a second string
  // follow the first, which is their folder.
  const char* first = files;
  const char* next = first + std::strlen(first) + 1;
  if (*next == '\0') {
    if (!QueueImport(window, first, target)) return;
  } else {
    for (; *next != '\0'; next += std::strlen(next) + 1) {
      if (!QueueImport(window, platform::JoinPath(first, next), target)) return;
    }
  }
  CommitImports(window);
}
