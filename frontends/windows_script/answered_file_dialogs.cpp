// The Open and Save dialogs of parcelscope-script.exe. Driving the system's own dialogs (an
// Explorer view of the disk, different on every Windows) from a script is not practical, so this
// program gives the program its own through the stand-in's file dialog seam: they print the "filedialog" line, take "choose" or "cancel" from the script, and fill the record
// as the system's dialogs do, the current directory moved to the chosen file's folder included.
#include <cstring>
#include <string>
#include <vector>

#include "platform/windows/commdlg.h"
// The dialogs' error codes.
#include <cderr.h>
#include "frontends/script/transcript_lines.h"
#include "frontends/windows_script/script_driver.h"

namespace {

std::string FullPath(const std::string& path) {
  char buffer[MAX_PATH * 4];
  DWORD n = GetFullPathNameA(path.c_str(), sizeof buffer, buffer, nullptr);
  return n == 0 || n >= sizeof buffer ? path : std::string(buffer, n);
}

std::size_t NameStart(const std::string& path) {
  std::size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? 0 : slash + 1;
}

bool Exists(const std::string& path, bool& folder) {
  DWORD attributes = GetFileAttributesA(path.c_str());
  folder = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  return attributes != INVALID_FILE_ATTRIBUTES;
}

// Why the last dialog returned FALSE, as CommDlgExtendedError tells it: 0 when it was cancelled.
DWORD LastError = 0;

// Copies text and its terminator into a buffer of size characters; false when it does not fit,
// which the dialog reports as its error.
bool Put(char* buffer, DWORD size, std::size_t at, const std::string& text) {
  if (buffer == nullptr || at + text.size() + 1 > size) {
    LastError = FNERR_BUFFERTOOSMALL;
    return false;
  }
  std::memcpy(buffer + at, text.c_str(), text.size() + 1);
  return true;
}

// The choice does not fit in the caller's file buffer: the system's dialog says so through
// CommDlgExtendedError and puts the size that would have done in the buffer's first two bytes.
BOOL TooSmall(OPENFILENAMEA& ofn, std::size_t needed) {
  LastError = FNERR_BUFFERTOOSMALL;
  if (ofn.nMaxFile >= 2) {
    const WORD size = needed > 0xFFFF ? 0xFFFF : static_cast<WORD>(needed);
    std::memcpy(ofn.lpstrFile, &size, sizeof size);
  }
  return FALSE;
}

bool IsFile(const std::string& path) {
  bool folder = false;
  return Exists(path, folder) && !folder;
}

// The chosen files, as the user confirmed them; empty when the dialog was cancelled.
std::vector<std::string> Choose(const OPENFILENAMEA& ofn, bool save, const std::string& title) {
  frontends::windows_script::Print(frontends::script::FileDialogLine(save, title));
  frontends::script::FileDialogAsks asks;
  asks.multiple = (ofn.Flags & OFN_ALLOWMULTISELECT) != 0;
  asks.mustExist = (ofn.Flags & OFN_FILEMUSTEXIST) != 0;
  asks.isFile = IsFile;
  std::vector<std::string> chosen;
  if (!frontends::script::ReadFileChoice(frontends::windows_script::Lines(), asks, chosen)) return {};
  for (std::string& path : chosen) path = FullPath(path);
  return chosen;
}

BOOL Run(OPENFILENAMEA* ofn, bool save) {
  if (ofn == nullptr ||
      (ofn->lStructSize != sizeof(OPENFILENAMEA) && ofn->lStructSize != OPENFILENAME_SIZE_VERSION_400A) ||
      ofn->lpstrFile == nullptr || ofn->nMaxFile == 0) {
    return FALSE;
  }
  LastError = 0;
  const std::string title = ofn->lpstrTitle ? ofn->lpstrTitle : (save ? "Save As" : "Open");
  std::vector<std::string> chosen;
  for (;;) {
    chosen = Choose(*ofn, save, title);
    if (chosen.empty()) return FALSE;
    if (!save) break;
    chosen.resize(1);
    const std::string name = chosen[0].substr(NameStart(chosen[0]));
    if (ofn->lpstrDefExt && *ofn->lpstrDefExt && name.find('.') == std::string::npos) {
      chosen[0] += std::string(".") + ofn->lpstrDefExt;
    }
    bool folder = false;
    if (!(ofn->Flags & OFN_OVERWRITEPROMPT) || !Exists(chosen[0], folder)) break;
    // Replacing a file is asked for, as the system's dialog does; No returns to the dialog.
    const std::string shown = chosen[0].substr(NameStart(chosen[0]));
    frontends::windows_script::Print(
        frontends::script::BoxLine(title, "warning", true, shown + " already exists.\nDo you want to replace it?"));
    if (frontends::script::ReadAnswer(frontends::windows_script::Lines())) break;
  }

  const std::string& first = chosen[0];
  const std::size_t nameStart = NameStart(first);
  std::string folder = first.substr(0, nameStart);
  if (folder.size() > 1 && folder.back() == '\\' && folder[folder.size() - 2] != ':') folder.pop_back();
  const std::string fileTitle = first.substr(nameStart);
  const bool multiple = (ofn->Flags & OFN_ALLOWMULTISELECT) != 0;

  if (chosen.size() == 1) {
    // The Explorer-style buffer of a dialog that takes several files ends its list of strings with
    // an empty one.
    const std::size_t needed = first.size() + (multiple ? 2 : 1);
    if (needed > ofn->nMaxFile) return TooSmall(*ofn, needed);
    Put(ofn->lpstrFile, ofn->nMaxFile, 0, first);
    if (multiple) ofn->lpstrFile[first.size() + 1] = '\0';
    std::size_t dot = fileTitle.rfind('.');
    ofn->nFileOffset = static_cast<WORD>(nameStart);
    ofn->nFileExtension = static_cast<WORD>(dot == std::string::npos ? first.size() : nameStart + dot + 1);
  } else {
    // The folder, then each file's name, each ending in a zero, and an empty string last.
    std::size_t needed = folder.size() + 2;
    for (const std::string& c : chosen) needed += c.size() - NameStart(c) + 1;
    if (needed > ofn->nMaxFile) return TooSmall(*ofn, needed);
    std::size_t at = 0;
    Put(ofn->lpstrFile, ofn->nMaxFile, at, folder);
    at += folder.size() + 1;
    for (const std::string& c : chosen) {
      std::string name = c.substr(NameStart(c));
      Put(ofn->lpstrFile, ofn->nMaxFile, at, name);
      at += name.size() + 1;
    }
    ofn->lpstrFile[at] = '\0';
    ofn->nFileOffset = static_cast<WORD>(folder.size() + 1);
    ofn->nFileExtension = 0;
  }
  if (ofn->lpstrFileTitle != nullptr && ofn->nMaxFileTitle > 0 &&
      !Put(ofn->lpstrFileTitle, ofn->nMaxFileTitle, 0, fileTitle)) {
    return FALSE;
  }
  SetCurrentDirectoryA(folder.c_str());
  return TRUE;
}

BOOL WINAPI ScriptGetOpenFileName(LPOPENFILENAMEA ofn) { return Run(ofn, false); }
BOOL WINAPI ScriptGetSaveFileName(LPOPENFILENAMEA ofn) { return Run(ofn, true); }
DWORD WINAPI ScriptCommDlgExtendedError() { return LastError; }

}  // namespace

void frontends::windows_script::AnswerFileDialogs() {
  platform::win32::SetFileDialogs({ScriptGetOpenFileName, ScriptGetSaveFileName, ScriptCommDlgExtendedError});
}
