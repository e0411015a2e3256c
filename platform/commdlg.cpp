#include "platform/commdlg.h"

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "files/file_services.h"
#include "platform/frontend.h"

namespace {

namespace fs = std::filesystem;

DWORD LastDialogError = 0;

std::vector<std::pair<std::string, std::string>> ParseFilter(LPCSTR filter) {
  std::vector<std::pair<std::string, std::string>> out;
  if (filter == nullptr) return out;
  while (*filter) {
    std::string description = filter;
    filter += description.size() + 1;
    if (!*filter) break;
    std::string pattern = filter;
    filter += pattern.size() + 1;
    out.emplace_back(std::move(description), std::move(pattern));
  }
  return out;
}

// Copies text and its terminator into a buffer of size characters; false when it does not fit,
// which the dialog then reports as its error.
bool Put(char* buffer, DWORD size, std::size_t at, const std::string& text) {
  if (buffer == nullptr || at + text.size() + 1 > size) {
    LastDialogError = FNERR_BUFFERTOOSMALL;
    return false;
  }
  std::memcpy(buffer + at, text.c_str(), text.size() + 1);
  return true;
}

// What the dialog hands back is a full path without "." or ".." in it, as a real dialog's is.
std::string Absolute(const std::string& path) {
  return fs::path(files::AbsolutePath(path)).lexically_normal().string();
}

BOOL RunFileDialog(OPENFILENAMEA* ofn, bool save) {
  LastDialogError = 0;
  if (ofn == nullptr || ofn->lStructSize != sizeof(OPENFILENAMEA) || ofn->lpstrFile == nullptr ||
      ofn->nMaxFile == 0) {
    return FALSE;
  }
  platform::FrontEnd* frontEnd = platform::CurrentFrontEnd();
  if (frontEnd == nullptr) return FALSE;
  platform::FileDialogRequest request;
  request.save = save;
  request.owner = ofn->hwndOwner;
  request.title = ofn->lpstrTitle ? ofn->lpstrTitle : (save ? "Save As" : "Open");
  request.filters = ParseFilter(ofn->lpstrFilter);
  request.filterIndex = static_cast<int>(ofn->nFilterIndex);
  request.multiple = (ofn->Flags & OFN_ALLOWMULTISELECT) != 0;
  request.mustExist = (ofn->Flags & OFN_FILEMUSTEXIST) != 0;
  request.initialName = std::string(ofn->lpstrFile, strnlen(ofn->lpstrFile, ofn->nMaxFile));
  if (ofn->lpstrInitialDir != nullptr) request.initialDirectory = ofn->lpstrInitialDir;

  std::vector<std::string> chosen;
  for (;;) {
    request.chosen.clear();
    if (!frontEnd->ShowFileDialog(request) || request.chosen.empty()) return FALSE;
    chosen.clear();
    for (const std::string& c : request.chosen) chosen.push_back(Absolute(c));
    if (!save) break;
    chosen.resize(1);
    fs::path p(chosen[0]);
    if (ofn->lpstrDefExt && *ofn->lpstrDefExt && !p.has_extension()) {
      chosen[0] += std::string(".") + ofn->lpstrDefExt;
    }
    std::error_code ec;
    if (!(ofn->Flags & OFN_OVERWRITEPROMPT) || !fs::exists(chosen[0], ec)) break;
    // Replacing a file is asked for, as the system's dialog does; No returns to the dialog.
    std::string question = fs::path(chosen[0]).filename().string() + " already exists.\nDo you want to replace it?";
    if (frontEnd->ShowMessageBox(ofn->hwndOwner, question, request.title, MB_YESNO | MB_ICONWARNING) == IDYES) {
      break;
    }
  }

  fs::path first(chosen[0]);
  std::string folder = first.has_parent_path() ? first.parent_path().string() : std::string(1, '/');
  std::string fileTitle = first.filename().string();

  if (chosen.size() == 1) {
    if (!Put(ofn->lpstrFile, ofn->nMaxFile, 0, chosen[0])) return FALSE;
    if (request.multiple) {
      // The Explorer-style buffer ends its list of strings with an empty one.
      if (chosen[0].size() + 2 > ofn->nMaxFile) {
        LastDialogError = FNERR_BUFFERTOOSMALL;
        return FALSE;
      }
      ofn->lpstrFile[chosen[0].size() + 1] = '\0';
    }
    std::size_t offset = chosen[0].size() - fileTitle.size();
    std::size_t dot = fileTitle.rfind('.');
    ofn->nFileOffset = static_cast<WORD>(offset);
    ofn->nFileExtension = static_cast<WORD>(dot == std::string::npos ? chosen[0].size() : offset + dot + 1);
  } else {
    std::size_t at = 0;
    if (!Put(ofn->lpstrFile, ofn->nMaxFile, at, folder)) return FALSE;
    at += folder.size() + 1;
    for (const std::string& c : chosen) {
      std::string name = fs::path(c).filename().string();
      if (!Put(ofn->lpstrFile, ofn->nMaxFile, at, name)) return FALSE;
      at += name.size() + 1;
    }
    if (at + 1 > ofn->nMaxFile) {
      LastDialogError = FNERR_BUFFERTOOSMALL;
      return FALSE;
    }
    ofn->lpstrFile[at] = '\0';
    ofn->nFileOffset = static_cast<WORD>(folder.size() + 1);
    ofn->nFileExtension = 0;
  }
  if (ofn->lpstrFileTitle != nullptr && ofn->nMaxFileTitle > 0 &&
      !Put(ofn->lpstrFileTitle, ofn->nMaxFileTitle, 0, fileTitle)) {
    return FALSE;
  }
  ofn->nFilterIndex = static_cast<DWORD>(request.filterIndex);
  if (::chdir(folder.c_str()) != 0) {
    // The choice stands; the current directory simply stays where it was.
  }
  return TRUE;
}

}  // namespace

DWORD CommDlgExtendedError() { return LastDialogError; }
BOOL GetOpenFileNameA(OPENFILENAMEA* ofn) { return RunFileDialog(ofn, false); }
BOOL GetSaveFileNameA(OPENFILENAMEA* ofn) { return RunFileDialog(ofn, true); }
