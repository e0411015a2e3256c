#include "program/shell.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "archive/catalogue.h"
#include "platform/window.h"
#include "resources/resources.h"

void ShowError(HWND owner, const std::string& text) {
  MessageBoxA(owner, text.c_str(), "Error", MB_OK | MB_ICONERROR);
}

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
  SendDlgItemMessageA(window, IDC_DIRECTORIES, LB_RESETCONTENT, 0, 0);
  SendDlgItemMessageA(window, IDC_FILES, LB_RESETCONTENT, 0, 0);
  ArchiveOpen = 0;
  SetWindowTextA(window, kProgramTitle);
  // The closed archive's totals would describe nothing on screen.
  UpdateStatusLine(window);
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

std::string FileTitleOf(std::string_view path) {
#ifdef _WIN32
  // A Windows path may end its folder with either slash, or name only a drive before the file.
  std::size_t slash = path.find_last_of("\\/:");
#else
  std::size_t slash = path.find_last_of('/');
#endif
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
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
  if (SendMessageA(list, LB_GETTEXT, static_cast<WPARAM>(selected), reinterpret_cast<LPARAM>(text)) ==
      LB_ERR) {
    return "";
  }
  return text;
}

std::vector<std::string> SelectedItemTexts(HWND list) {
  std::vector<std::string> texts;
  LRESULT count = SendMessageA(list, LB_GETSELCOUNT, 0, 0);
  if (count == LB_ERR || count <= 0) return texts;
  std::vector<int> selected(static_cast<std::size_t>(count));
  count = SendMessageA(list, LB_GETSELITEMS, static_cast<WPARAM>(count), reinterpret_cast<LPARAM>(selected.data()));
  if (count == LB_ERR) return texts;
  texts.reserve(static_cast<std::size_t>(count));
  char text[256];
  for (LRESULT k = 0; k < count; ++k) {
    if (SendMessageA(list, LB_GETTEXT, static_cast<WPARAM>(selected[static_cast<std::size_t>(k)]),
                     reinterpret_cast<LPARAM>(text)) != LB_ERR) {
      texts.emplace_back(text);
    }
  }
  return texts;
}

std::string GetSelectedDirectory(HWND window) {
  return std::string(WantedDirectory(SelectedItemText(GetDlgItem(window, IDC_DIRECTORIES))));
}

OPENFILENAMEA GobFileDialog(HWND owner, LPCSTR title, DWORD flags, DWORD filterIndex, char* file,
                            DWORD fileSize, char* fileTitle, DWORD fileTitleSize) {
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
  std::string sought = directory.empty() ? std::string(kRootLabel) : std::string(directory);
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
  std::vector<std::string> names = SelectedItemTexts(GetDlgItem(window, IDC_FILES));
  if (names.empty()) {
    SetWindowTextA(status, DescribeDirectory(directory).c_str());
    return;
  }
  // The names are found by lookup in the Catalogue's index, so a hundred thousand selected files
  // cost a hundred thousand lookups and no search.
  std::int64_t total = 0;
  for (const std::string& name : names) {
    std::int32_t i = FindEntry(directory, name);
    if (i != -1) total += EntryTable[static_cast<std::size_t>(i)].dataLength;
  }
  char text[512];
  if (names.size() == 1) {
    std::snprintf(text, sizeof text, "%s, %lld bytes", names[0].c_str(), static_cast<long long>(total));
  } else {
    std::snprintf(text, sizeof text, "%ld files, %lld bytes", static_cast<long>(names.size()),
                  static_cast<long long>(total));
  }
  SetWindowTextA(status, text);
}
