#define PARCELSCOPE_SYSTEM_FILE_DIALOGS
#include "platform/windows/commdlg.h"

#include <shlobj.h>

#include <string>

namespace {

std::wstring CurrentFolder() {
  const DWORD n = GetCurrentDirectoryW(0, nullptr);
  std::wstring folder(n, L'\0');
  const DWORD got = n == 0 ? 0 : GetCurrentDirectoryW(n, folder.data());
  folder.resize(got < n ? got : 0);
  return folder;
}

// The folder the program started in, before any dialog moved the current directory.
const std::wstring StartFolder = CurrentFolder();

// True when the program was started with nothing after its own name on its command line.
bool StartedWithoutArchive() {
  const wchar_t* at = GetCommandLineW();
  if (at == nullptr) return true;
  if (*at == L'"') {
    ++at;
    while (*at != L'\0' && *at != L'"') ++at;
    if (*at == L'"') ++at;
  } else {
    while (*at != L'\0' && *at != L' ' && *at != L'\t') ++at;
  }
  while (*at == L' ' || *at == L'\t') ++at;
  return *at == L'\0';
}

// Whether a new file can be made in folder: one is made there, hidden, and goes when it is closed.
bool Writable(const std::wstring& folder) {
  const std::wstring probe = folder + (folder.empty() || folder.back() == L'\\' ? L"" : L"\\") + L".parcelscope-" +
                             std::to_wstring(GetCurrentProcessId()) + L".probe";
  HANDLE h = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (h == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_EXISTS;
  CloseHandle(h);
  return true;
}

// The user's Documents in the program's text (UTF-8, the program's code page), or empty.
std::string Documents() {
  wchar_t path[MAX_PATH] = L"";
  if (FAILED(SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, path))) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, path, -1, nullptr, 0, nullptr, nullptr);
  std::string text(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
  if (n > 0) WideCharToMultiByte(CP_UTF8, 0, path, -1, text.data(), n, nullptr, nullptr);
  if (!text.empty()) text.pop_back();
  return text;
}

// The folder that holds the program's own file.
std::wstring ProgramFolder() {
  std::wstring path(32768, L'\0');
  const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  path.resize(n < path.size() ? n : 0);
  const std::size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

bool SameFolder(std::wstring a, std::wstring b) {
  while (a.size() > 3 && (a.back() == L'\\' || a.back() == L'/')) a.pop_back();
  while (b.size() > 3 && (b.back() == L'\\' || b.back() == L'/')) b.pop_back();
  return !a.empty() && lstrcmpiW(a.c_str(), b.c_str()) == 0;
}

platform::win32::FileDialogs Answering = {GetOpenFileNameA, GetSaveFileNameA, CommDlgExtendedError};

BOOL Run(LPOPENFILENAMEA dialog, BOOL(WINAPI* system)(LPOPENFILENAMEA)) {
  // The program's own folder counts as one the user cannot write to even where the user can (an
  // unpacked zip, an administrator): it is no place for the user's archives.
  static const bool startedUnwritable = StartedWithoutArchive() && !StartFolder.empty() &&
                                        (SameFolder(StartFolder, ProgramFolder()) || !Writable(StartFolder));
  std::string documents;
  if (dialog != nullptr && dialog->lpstrInitialDir == nullptr && startedUnwritable &&
      SameFolder(CurrentFolder(), StartFolder)) {
    documents = Documents();
    if (!documents.empty()) dialog->lpstrInitialDir = documents.c_str();
  }
  const BOOL chosen = system(dialog);
  if (dialog != nullptr && !documents.empty()) dialog->lpstrInitialDir = nullptr;
  return chosen;
}

}  // namespace

BOOL ProgramGetOpenFileNameA(LPOPENFILENAMEA dialog) { return Run(dialog, Answering.open); }
BOOL ProgramGetSaveFileNameA(LPOPENFILENAMEA dialog) { return Run(dialog, Answering.save); }
DWORD ProgramCommDlgExtendedError() { return Answering.error(); }

void platform::win32::SetFileDialogs(const FileDialogs& dialogs) { Answering = dialogs; }
