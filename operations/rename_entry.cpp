// Rename and move: dialog 108 asks for each selected file's new directory and name, and the
// entry's 128-byte name field is patched in the archive file. No data moves and the file keeps
// its size, so no temporary file is needed.
#include "operations/rename_entry.h"

#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "archive/archive_file.h"
#include "archive/display_text.h"
#include "archive/format.h"
#include "archive/names.h"
#include "decisions/messages.h"
#include "decisions/new_name.h"
#include "files/journal.h"
#include "operations/operations.h"
#include "program/archive_access.h"
#include "program/shell.h"
#include "program/undo_history.h"
#include "resources/resources.h"

std::string RenameFileName;

namespace {

// The directory list's item for a directory, or LB_ERR. Items differ in more than case, so the
// list's own search finds the one item there is.
LRESULT DirectoryItem(HWND list, std::string_view directory) {
  if (archive::IsRootLabel(directory) || directory.size() > kMaxPath) return LB_ERR;
  const std::string text(directory);
  return SendMessageA(list, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(text.c_str()));
}

void RemoveDirectoryItem(HWND list, std::string_view directory) {
  LRESULT at = DirectoryItem(list, directory);
  if (at != LB_ERR) SendMessageA(list, LB_DELETESTRING, static_cast<WPARAM>(at), 0);
}

void AddDirectoryItem(HWND list, std::string_view directory) {
  if (archive::IsRootLabel(directory)) return;
  const std::string text(directory);
  SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

std::int32_t GroupId(const archive::DirectoryGroup* group) {
  return group ? static_cast<std::int32_t>(group - TheCatalogue.groups.data()) : -1;
}

// The directory part of a record's stored name.
std::string_view DirectoryOf(const archive::IndexEntry& record) {
  std::string_view name = archive::StoredName(record.name);
  std::size_t slash = name.rfind('\\');
  return slash == std::string_view::npos ? std::string_view() : name.substr(0, slash);
}

// The spelling a group is listed under, or nullopt once it has no entries.
std::optional<std::string> Spelling(std::int32_t group) {
  const archive::DirectoryGroup& g = TheCatalogue.groups[static_cast<std::size_t>(group)];
  if (g.firstEntry < 0) return std::nullopt;
  return std::string(EntryTable[static_cast<std::size_t>(g.firstEntry)].Directory());
}

// Takes the item whose text is exactly name out of a sorted list; items equal to it but for case
// stand together after the first that the list's search finds.
void RemoveFileItem(HWND list, const std::string& name) {
  LRESULT at =
      SendMessageA(list, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(name.c_str()));
  if (at == LB_ERR) return;
  char text[256];
  for (LRESULT k = at;
       SendMessageA(list, LB_GETTEXT, static_cast<WPARAM>(k), reinterpret_cast<LPARAM>(text)) != LB_ERR; ++k) {
    if (!archive::NamesEqual(text, name)) return;
    if (name == text) {
      SendMessageA(list, LB_DELETESTRING, static_cast<WPARAM>(k), 0);
      return;
    }
  }
}

// Gives entry index its renamed record in the Catalogue and brings both lists to what a reload of
// the patched archive would show, changing only the items the rename touches: the remembered
// directory selected again if it still exists, else the top level, its files shown with none
// selected.
void ShowRenamed(HWND window, std::int32_t index, const archive::IndexEntry& record) {
  HWND directories = GetDlgItem(window, IDC_DIRECTORIES);
  HWND files = GetDlgItem(window, IDC_FILES);
  const std::string remembered = GetSelectedDirectory(window);
  const archive::DirectoryGroup* shownBefore = TheCatalogue.Group(remembered);
  const bool filesMatch = shownBefore != nullptr &&
                          SendMessageA(files, LB_GETCOUNT, 0, 0) == static_cast<LRESULT>(shownBefore->entries.size());
  const std::int32_t shownGroup = GroupId(shownBefore);

  const archive::CatalogueEntry& entry = EntryTable[static_cast<std::size_t>(index)];
  const std::int32_t oldGroup = entry.directoryGroup;
  const std::string oldFileName(entry.FileName());
  const std::optional<std::string> oldSpelling = Spelling(oldGroup);
  const std::size_t groupsBefore = TheCatalogue.groups.size();
  const std::int32_t target = GroupId(TheCatalogue.Group(DirectoryOf(record)));
  const std::optional<std::string> targetSpelling = target >= 0 ? Spelling(target) : std::nullopt;

  TheCatalogue.Replace(index, record);

  // Directories: the one left may be gone or spelled by another entry now; the one joined may be
  // new, or spelled by this entry now.
  const std::int32_t newGroup = entry.directoryGroup;
  std::optional<std::string> oldNow = Spelling(oldGroup);
  if (oldNow != oldSpelling) {
    RemoveDirectoryItem(directories, *oldSpelling);
    if (oldNow) AddDirectoryItem(directories, *oldNow);
  }
  if (newGroup != oldGroup) {
    std::optional<std::string> newNow = Spelling(newGroup);
    if (TheCatalogue.groups.size() != groupsBefore) {
      AddDirectoryItem(directories, *newNow);
    } else if (newNow != targetSpelling) {
      RemoveDirectoryItem(directories, *targetSpelling);
      AddDirectoryItem(directories, *newNow);
    }
  }

  const std::string sought = remembered.empty() ? std::string(archive::kRootLabel) : remembered;
  LRESULT found = SendMessageA(directories, LB_FINDSTRINGEXACT, 0, reinterpret_cast<LPARAM>(sought.c_str()));
  const bool stays = found != LB_ERR;
  if (!stays) {
    found = SendMessageA(directories, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                         reinterpret_cast<LPARAM>(archive::kRootLabel.data()));
  }
  SendMessageA(directories, LB_SETCURSEL, static_cast<WPARAM>(found), 0);

  const std::int32_t shownAfter =
      GroupId(TheCatalogue.Group(stays ? archive::WantedDirectory(sought) : std::string_view()));
  if (!filesMatch || !stays || shownAfter != shownGroup) {
    ShowDirectoryFiles(window, stays ? std::string_view(sought) : archive::kRootLabel);
    return;
  }
  if (oldGroup == shownGroup) RemoveFileItem(files, oldFileName);
  if (newGroup == shownGroup) AddFileItem(files, index);
  SendMessageA(files, LB_SETSEL, FALSE, static_cast<LPARAM>(-1));
}

void AcceptRename(HWND dialog) {
  char text[256] = "";
  GetDlgItemTextA(dialog, IDC_NAME_EDIT, text, sizeof text);
  const std::string directory = SelectedItemText(GetDlgItem(dialog, IDC_DIRECTORIES));
  // What was typed is stored in the archive's code page where it can be, so the game and Windows
  // tools read the name; the checks look at the name as it will be stored.
  const std::string typed = archive::StoredFromSystemText(text);
  const std::string stored = archive::ComposeRenamedName(directory, typed);
  char field[archive::kNameSize];
  switch (decisions::CheckNewName(stored, typed, field)) {
    case decisions::NewNameCheck::Valid:
      break;
    case decisions::NewNameCheck::Invalid:
      ShowError(dialog, "Invalid filename");
      SetFocus(GetDlgItem(dialog, IDC_NAME_EDIT));
      return;
    case decisions::NewNameCheck::LeavesFolder:
      ShowError(dialog, archive::LeavesFolderMessage(stored));
      SetFocus(GetDlgItem(dialog, IDC_NAME_EDIT));
      return;
  }
  RenameFileName = typed;
  SharedDialogText = directory;
  EndDialog(dialog, 1);
}

}  // namespace

INT_PTR RenameDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG: {
      HWND list = GetDlgItem(dialog, IDC_DIRECTORIES);
      ListDirectories(list);
      // A file of the top level comes with the empty text, and then nothing is selected.
      if (!SharedDialogText.empty() && SharedDialogText.size() <= kMaxPath) {
        LRESULT found = SendMessageA(list, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                     reinterpret_cast<LPARAM>(SharedDialogText.c_str()));
        if (found != LB_ERR) SendMessageA(list, LB_SETCURSEL, static_cast<WPARAM>(found), 0);
      }
      SetDlgItemTextA(dialog, IDC_NAME_EDIT, RenameFileName.c_str());
      return TRUE;
    }
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDOK:
          AcceptRename(dialog);
          break;
        case IDCANCEL:
          EndDialog(dialog, 0);
          break;
        default:
          break;
      }
      return FALSE;
    default:
      return FALSE;
  }
}

bool RenameEntry(HWND window, const std::string& oldDirectory, const std::string& oldName,
                 const std::string& newDirectory, const std::string& newName) {
  const std::string stored = archive::ComposeRenamedName(newDirectory, newName);
  char field[archive::kNameSize];
  if (!archive::MakeStoredName(stored, field)) {
    ShowError(window, "Invalid filename");
    return true;
  }
  // Held until the reload has read the patched name.
  ArchiveWriteAccess access;
  if (!access.Begin(window)) return false;
  // The whole stored name is looked up, so a directory that already ends in a backslash is
  // checked under the name it will really get.
  if (FindEntry("", stored) != -1) {
    ShowError(window, "Unable to rename the file " + oldName + " to " + newName + ". The file already exists");
    return true;
  }
  const std::int32_t index = FindEntry(oldDirectory, oldName);
  UndoStep undo;
  undo.kind = UndoStep::Kind::Renamed;
  undo.archive = CurrentArchivePath;
  undo.entry = index;
  if (index >= 0) EntryTable[static_cast<std::size_t>(index)].CopyField(undo.nameBefore);
  files::FileState written;
  const archive::PatchResult patched = archive::PatchStoredName(CurrentArchivePath, index, field, &written);
  switch (patched) {
    case archive::PatchResult::Patched: {
      // The archive on disk is the loaded one with this one record changed, unless somebody wrote
      // it since: then it is read again like any changed archive. One that cannot even be opened
      // now fails as a reload that cannot open it does, and is closed.
      files::File check;
      switch (written.known ? archive::OpenLoadedArchive(CurrentArchivePath, written, check)
                            : archive::OpenResult::Changed) {
        case archive::OpenResult::Opened: {
          archive::IndexEntry record = EntryTable[static_cast<std::size_t>(index)].Record();
          std::memcpy(record.name, field, sizeof field);
          ShowRenamed(window, index, record);
          LoadedArchiveState = written;
          undo.after = written;
          undo.shownBefore = undo.shownAfter = GetSelectedDirectory(window);
          RememberChange(std::move(undo));
          // As after any reload: the totals shown may count the file where it no longer is.
          UpdateStatusLine(window);
          return true;
        }
        case archive::OpenResult::CannotOpen:
          ShowError(window, decisions::OpenFailure(archive::OpenResult::CannotOpen, CurrentArchivePath)->text);
          CloseArchive(window);
          return true;
        case archive::OpenResult::Changed:
          break;
      }
      break;
    }
    case archive::PatchResult::CannotOpen:
    case archive::PatchResult::NotFound:
    case archive::PatchResult::Corrupt:
      ShowError(window, *decisions::PatchFailure(patched, oldName));
      return true;
    // Part of the name may have been written: the reload shows what the archive holds now.
    case archive::PatchResult::WriteFailed:
      // Readers that kept the file all the while are named, as any other program that holds it.
      if (!files::LastBusyLock().path.empty()) {
        ShowError(window, archive::InUseMessage());
      } else {
        ShowError(window, *decisions::PatchFailure(patched, oldName));
      }
      break;
  }

  ReloadArchive(window, true);
  return true;
}

void ShowDirectoryRename(HWND window, const std::string& directory) {
  MessageBoxA(window, directory.c_str(), "Rename", MB_OK);
}

void RenameSelected(HWND window) {
  HWND directories = GetDlgItem(window, IDC_DIRECTORIES);
  if (SendMessageA(directories, LB_GETCURSEL, 0, 0) == LB_ERR) {
    ShowError(window, "You have not selected a directory");
    return;
  }
  const std::string directory = GetSelectedDirectory(window);
  // Every rename reloads the lists, so the names are all read before the first dialog: each
  // dialog then offers a file the user selected, whatever the earlier renames did to the list.
  std::vector<std::string> names;
  if (!SelectedFileNames(window, names)) return;
  if (names.empty()) {
    ShowDirectoryRename(window, directory);
    return;
  }

  for (const std::string& name : names) {
    SharedDialogText = directory;
    RenameFileName = name;
    if (DialogBoxParamA(Instance, MAKEINTRESOURCEA(IDD_RENAME), window, RenameDialogProc, 0) != 1) continue;
    const std::string newDirectory = SharedDialogText;
    const std::string newName = RenameFileName;
    // A changed archive was loaded again: the names read before are no longer what the lists show.
    if (!RenameEntry(window, directory, name, newDirectory, newName)) return;
  }
}
