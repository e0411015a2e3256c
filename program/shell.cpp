#include "program/shell.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "archive/catalogue.h"
#include "platform/window.h"
#include "program/edited_copies.h"
#include "program/recent_files.h"
#include "program/undo_history.h"
#include "resources/resources.h"

BusyTitle::BusyTitle(HWND window) : window_(window) {
  char title[256];
  GetWindowTextA(window, title, sizeof title);
  saved_ = title;
  SetWindowTextA(window, kWorkingTitle);
  // The front end shows the busy pointer and drops input until the work ends.
  platform::SetBusy(true);
}

void BusyTitle::Restore() {
  if (restored_) return;
  restored_ = true;
  SetWindowTextA(window_, saved_.c_str());
  platform::SetBusy(false);
}

void CloseArchive(HWND window) {
  // What was kept for an undo is of no use once the archive is closed, nor are the copies handed
  // to other programs, whose saves could no longer go anywhere.
  ForgetChanges();
  ForgetEditedCopies();
  SendDlgItemMessageA(window, IDC_DIRECTORIES, LB_RESETCONTENT, 0, 0);
  SendDlgItemMessageA(window, IDC_FILES, LB_RESETCONTENT, 0, 0);
  ArchiveOpen = 0;
  SetWindowTextA(window, kProgramTitle);
  // The closed archive's totals would describe nothing on screen.
  UpdateStatusLine(window);
}

void ShowNoArchive(HWND window) {
  // The lists keep what the load left in them: the previous archive's listing when the file or its
  // header was refused, the directories read before a bad index record. With no archive open they
  // no longer answer a selection, and every command ignores them.
  ArchiveOpen = 0;
  SetWindowTextA(window, kProgramTitle);
  UpdateStatusLine(window);
}

bool OpenArchiveFile(HWND window, const std::string& path, std::string_view fileTitle) {
  // Undo takes back changes of the archive as this window had it open; opening one starts anew, and
  // the copies of its entries in other programs are no longer its.
  ForgetChanges();
  ForgetEditedCopies();
  bool loaded = false;
  if (path.size() > kMaxPath) {
    ShowError(window, "Unable to open the file '" + path + "'");
  } else {
    CurrentArchivePath = path;
    loaded = LoadArchive(window, CurrentArchivePath) != 0;
  }
  if (!loaded) {
    ShowNoArchive(window);
    return false;
  }
  SetArchiveTitle(window, fileTitle);
  ArchiveOpen = 1;
  UpdateStatusLine(window);
  RememberRecentFile(window, CurrentArchivePath);
  return true;
}

void ReloadArchive(HWND window, bool reselectDirectory) {
  std::string selected = reselectDirectory ? GetSelectedDirectory(window) : "";
  // A reload that fails leaves a Catalogue that no longer describes the file (the old archive's
  // offsets, or only the records before a bad one). A command working from it could write a damaged
  // archive over the good one, so the archive is closed instead.
  if (!LoadArchive(window, CurrentArchivePath)) {
    CloseArchive(window);
    return;
  }
  if (reselectDirectory) SelectDirectory(window, selected);
  // The totals shown before may name files that are gone or miss new ones.
  UpdateStatusLine(window);
}

void SetArchiveTitle(HWND window, std::string_view fileTitle) {
  std::string title = std::string(kProgramTitle) + " - " + std::string(fileTitle);
  if (title.size() > kMaxPath) title.resize(kMaxPath);
  SetWindowTextA(window, title.c_str());
}

std::string SelectedItemText(HWND list) {
  LRESULT selected = SendMessageA(list, LB_GETCURSEL, 0, 0);
  if (selected == LB_ERR) return "";
  char text[256];
  if (SendMessageA(list, LB_GETTEXT, static_cast<WPARAM>(selected), reinterpret_cast<LPARAM>(text)) == LB_ERR) {
    return "";
  }
  return text;
}

namespace {

std::vector<int> SelectedPositions(HWND list) {
  LRESULT count = SendMessageA(list, LB_GETSELCOUNT, 0, 0);
  if (count == LB_ERR || count <= 0) return {};
  std::vector<int> selected(static_cast<std::size_t>(count));
  count = SendMessageA(list, LB_GETSELITEMS, static_cast<WPARAM>(count), reinterpret_cast<LPARAM>(selected.data()));
  selected.resize(count == LB_ERR ? 0 : static_cast<std::size_t>(count));
  return selected;
}

bool ItemText(HWND list, int position, char (&text)[256]) {
  return SendMessageA(list, LB_GETTEXT, static_cast<WPARAM>(position), reinterpret_cast<LPARAM>(text)) != LB_ERR;
}

// The entry whose size the status line counts for a file item: the one its name finds, which is
// the lowest entry of that name. The entry the item was made from (its data) is that entry when no
// two names differ only in case and its directory and file name give its stored name back; other
// items are looked up by their text.
std::int32_t CountedEntry(HWND files, int position, const std::string& directory, std::int32_t shownGroup) {
  const LRESULT data = SendMessageA(files, LB_GETITEMDATA, static_cast<WPARAM>(position), 0);
  if (data > 0 && TheCatalogue.twins.empty() && data <= static_cast<LRESULT>(EntryTable.size())) {
    const archive::CatalogueEntry& e = EntryTable[static_cast<std::size_t>(data - 1)];
    if (e.fileNameStart != 1 && e.directoryGroup == shownGroup) return static_cast<std::int32_t>(data - 1);
  }
  char text[256];
  return ItemText(files, position, text) ? FindEntry(directory, text) : -1;
}

}  // namespace

std::vector<std::string> SelectedItemTexts(HWND list) {
  std::vector<std::string> texts;
  std::vector<int> selected = SelectedPositions(list);
  texts.reserve(selected.size());
  char text[256];
  for (int position : selected) {
    if (ItemText(list, position, text)) texts.emplace_back(text);
  }
  return texts;
}

bool SelectedFileNames(HWND window, std::vector<std::string>& names) {
  try {
    names = SelectedItemTexts(GetDlgItem(window, IDC_FILES));
    return true;
  } catch (const std::bad_alloc&) {
    ShowError(window, "Out of memory!");
    return false;
  }
}

std::string GetSelectedDirectory(HWND window) {
  return std::string(archive::WantedDirectory(SelectedItemText(GetDlgItem(window, IDC_DIRECTORIES))));
}

OPENFILENAMEA GobFileDialog(HWND owner, LPCSTR title, DWORD flags, DWORD filterIndex, char* file, DWORD fileSize,
                            char* fileTitle, DWORD fileTitleSize) {
  OPENFILENAMEA ofn{};
#ifdef OPENFILENAME_SIZE_VERSION_400A
  // The record as every Windows since 95 reads it, without the fields that 2000 added.
  ofn.lStructSize = OPENFILENAME_SIZE_VERSION_400A;
#else
  ofn.lStructSize = sizeof ofn;
#endif
  ofn.hwndOwner = owner;
  ofn.hInstance = Instance;
  ofn.lpstrFilter = "GOB Files (*.gob)\0*.gob\0All Files (*.*)\0*.*\0";
  ofn.nFilterIndex = filterIndex;
  ofn.lpstrFile = file;
  ofn.nMaxFile = fileSize;
  ofn.lpstrFileTitle = fileTitle;
  ofn.nMaxFileTitle = fileTitleSize;
  ofn.lpstrTitle = title;
  ofn.Flags = flags;
  ofn.lpstrDefExt = "gob";
  return ofn;
}

void SelectDirectory(HWND window, std::string_view directory) {
  std::string sought = directory.empty() ? std::string(archive::kRootLabel) : std::string(directory);
  if (sought.size() > kMaxPath) return;
  HWND list = GetDlgItem(window, IDC_DIRECTORIES);
  LRESULT found = SendMessageA(list, LB_FINDSTRINGEXACT, 0, reinterpret_cast<LPARAM>(sought.c_str()));
  if (found == LB_ERR) return;
  SendMessageA(list, LB_SETCURSEL, static_cast<WPARAM>(found), 0);
  ShowDirectoryFiles(window, sought);
}

void UpdateStatusLine(HWND window) {
  HWND status = GetDlgItem(window, IDC_STATUS);
  if (!ArchiveOpen) {
    SetWindowTextA(status, "");
    return;
  }
  std::string directory = GetSelectedDirectory(window);
  HWND files = GetDlgItem(window, IDC_FILES);
  std::vector<int> selected = SelectedPositions(files);
  if (selected.empty()) {
    SetWindowTextA(status, DescribeDirectory(directory).c_str());
    return;
  }
  // Each file's size comes from the entry kept with its item, or else by one lookup in the
  // Catalogue's index: a hundred thousand selected files cost no search.
  const archive::DirectoryGroup* shown = TheCatalogue.Group(directory);
  const std::int32_t shownGroup = shown ? static_cast<std::int32_t>(shown - TheCatalogue.groups.data()) : -1;
  std::int64_t total = 0;
  // The list holds one item for each entry of the directory shown. With every item of a directory
  // (not the top level) selected and no two names differing only in case, each item counts its
  // own entry, and together they count the directory's total.
  if (shown != nullptr && !directory.empty() && TheCatalogue.twins.empty() &&
      selected.size() == shown->entries.size() &&
      SendMessageA(files, LB_GETCOUNT, 0, 0) == static_cast<LRESULT>(selected.size())) {
    total = shown->totalBytes;
  } else {
    for (int position : selected) {
      std::int32_t i = CountedEntry(files, position, directory, shownGroup);
      if (i != -1) total += EntryTable[static_cast<std::size_t>(i)].dataLength;
    }
  }
  char text[512];
  if (selected.size() == 1) {
    char first[256] = "";
    ItemText(files, selected[0], first);
    std::snprintf(text, sizeof text, "%s, %lld bytes", first, static_cast<long long>(total));
  } else {
    std::snprintf(text, sizeof text, "%ld files, %lld bytes", static_cast<long>(selected.size()),
                  static_cast<long long>(total));
  }
  SetWindowTextA(status, text);
}

void ShowTextFromStart(HWND dialog, HWND text) {
  SetFocus(GetDlgItem(dialog, IDOK));
  SendMessageA(text, EM_SETSEL, 0, 0);
  SendMessageA(text, EM_SCROLLCARET, 0, 0);
}
