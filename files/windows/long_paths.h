// The file calls of the Windows file layer, for paths of any length and any characters.
//
// The program's paths are UTF-8 (the program runs in the UTF-8 code page). The system's A calls
// take such a path only up to MAX_PATH characters on many systems (older Windows, a Windows without
// long paths switched on, Wine), whatever the manifest asks for. So the file layer's calls go to the
// system's wide ones here: the path as UTF-16, and a path too long for MAX_PATH made absolute and
// given the "\\?\" form that has no such limit. The file layer calls these under the A call's
// name with "Long" for the "A".
#pragma once

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace files::long_paths {

inline std::wstring Wide(const char* text) {
  if (text == nullptr) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
  std::wstring wide(n > 0 ? static_cast<std::size_t>(n) : 0, L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, text, -1, wide.data(), n);
  if (!wide.empty()) wide.pop_back();
  return wide;
}

inline std::string Narrow(const wchar_t* text, int length = -1) {
  if (text == nullptr) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  std::string narrow(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
  if (n > 0) WideCharToMultiByte(CP_UTF8, 0, text, length, narrow.data(), n, nullptr, nullptr);
  if (length < 0 && !narrow.empty()) narrow.pop_back();
  return narrow;
}

// Copies text into a buffer of size bytes with its terminator: its length, or the size it needs
// (terminator included) when it does not fit, as the system's calls that fill a buffer answer.
inline DWORD Fill(const std::string& text, char* buffer, DWORD size) {
  if (buffer == nullptr || text.size() + 1 > size) return static_cast<DWORD>(text.size() + 1);
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return static_cast<DWORD>(text.size());
}

// The path as the wide calls take it: as it is while it fits in MAX_PATH less room for a file name
// in a folder (what CreateDirectory asks), else absolute in the "\\?\" form.
inline std::wstring SystemPath(const char* path) {
  std::wstring wide = Wide(path);
  if (wide.size() < MAX_PATH - 12 || wide.rfind(L"\\\\?\\", 0) == 0 || wide.rfind(L"\\\\.\\", 0) == 0) return wide;
  const DWORD n = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  std::wstring full(n, L'\0');
  const DWORD got = n == 0 ? 0 : GetFullPathNameW(wide.c_str(), n, full.data(), nullptr);
  if (got == 0 || got >= n) return wide;
  full.resize(got);
  if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

inline void ToNarrow(const WIN32_FIND_DATAW& wide, WIN32_FIND_DATAA& narrow) {
  narrow.dwFileAttributes = wide.dwFileAttributes;
  narrow.ftCreationTime = wide.ftCreationTime;
  narrow.ftLastAccessTime = wide.ftLastAccessTime;
  narrow.ftLastWriteTime = wide.ftLastWriteTime;
  narrow.nFileSizeHigh = wide.nFileSizeHigh;
  narrow.nFileSizeLow = wide.nFileSizeLow;
  narrow.dwReserved0 = wide.dwReserved0;
  narrow.dwReserved1 = wide.dwReserved1;
  // A name longer in UTF-8 than the record holds is cut, and then names nothing: such a name has
  // more than MAX_PATH bytes, which no part of the program takes anyway.
  const std::string name = Narrow(wide.cFileName);
  const std::size_t n = std::min(name.size(), sizeof narrow.cFileName - 1);
  std::memcpy(narrow.cFileName, name.data(), n);
  narrow.cFileName[n] = '\0';
  const std::string alternate = Narrow(wide.cAlternateFileName);
  const std::size_t m = std::min(alternate.size(), sizeof narrow.cAlternateFileName - 1);
  std::memcpy(narrow.cAlternateFileName, alternate.data(), m);
  narrow.cAlternateFileName[m] = '\0';
}

inline HANDLE CreateFileLong(const char* path, DWORD access, DWORD share, SECURITY_ATTRIBUTES* security,
                             DWORD disposition, DWORD flags, HANDLE model) {
  return CreateFileW(SystemPath(path).c_str(), access, share, security, disposition, flags, model);
}
inline BOOL CreateDirectoryLong(const char* path, SECURITY_ATTRIBUTES* security) {
  return CreateDirectoryW(SystemPath(path).c_str(), security);
}
inline BOOL CreateHardLinkLong(const char* link, const char* existing, SECURITY_ATTRIBUTES* security) {
  return CreateHardLinkW(SystemPath(link).c_str(), SystemPath(existing).c_str(), security);
}
inline BOOL DeleteFileLong(const char* path) { return DeleteFileW(SystemPath(path).c_str()); }
inline BOOL MoveFileExLong(const char* from, const char* to, DWORD flags) {
  return MoveFileExW(SystemPath(from).c_str(), to != nullptr ? SystemPath(to).c_str() : nullptr, flags);
}
inline DWORD GetFileAttributesLong(const char* path) { return GetFileAttributesW(SystemPath(path).c_str()); }
inline BOOL SetFileAttributesLong(const char* path, DWORD attributes) {
  return SetFileAttributesW(SystemPath(path).c_str(), attributes);
}
inline BOOL GetFileSecurityLong(const char* path, SECURITY_INFORMATION wanted, PSECURITY_DESCRIPTOR descriptor,
                                DWORD size, DWORD* needed) {
  return GetFileSecurityW(SystemPath(path).c_str(), wanted, descriptor, size, needed);
}
inline HANDLE FindFirstFileLong(const char* pattern, WIN32_FIND_DATAA* found) {
  WIN32_FIND_DATAW wide{};
  HANDLE h = FindFirstFileW(SystemPath(pattern).c_str(), &wide);
  if (h != INVALID_HANDLE_VALUE && found != nullptr) ToNarrow(wide, *found);
  return h;
}
inline HANDLE FindFirstFileExLong(const char* pattern, FINDEX_INFO_LEVELS level, void* found,
                                  FINDEX_SEARCH_OPS search, void* filter, DWORD flags) {
  WIN32_FIND_DATAW wide{};
  HANDLE h = FindFirstFileExW(SystemPath(pattern).c_str(), level, &wide, search, filter, flags);
  if (h != INVALID_HANDLE_VALUE && found != nullptr) ToNarrow(wide, *static_cast<WIN32_FIND_DATAA*>(found));
  return h;
}
inline BOOL FindNextFileLong(HANDLE h, WIN32_FIND_DATAA* found) {
  WIN32_FIND_DATAW wide{};
  const BOOL more = FindNextFileW(h, &wide);
  if (more && found != nullptr) ToNarrow(wide, *found);
  return more;
}
inline DWORD GetFullPathNameLong(const char* path, DWORD size, char* buffer, char** filePart) {
  const std::wstring wide = Wide(path);
  const DWORD n = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  std::wstring full(n, L'\0');
  const DWORD got = n == 0 ? 0 : GetFullPathNameW(wide.c_str(), n, full.data(), nullptr);
  if (got == 0 || got >= n) return 0;
  full.resize(got);
  const std::string text = Narrow(full.c_str());
  const DWORD result = Fill(text, buffer, size);
  if (filePart != nullptr) {
    *filePart = nullptr;
    const std::size_t slash = text.find_last_of("\\/");
    if (result < size && slash != std::string::npos && slash + 1 < text.size()) *filePart = buffer + slash + 1;
  }
  return result;
}
inline DWORD GetFinalPathNameByHandleLong(HANDLE h, char* buffer, DWORD size, DWORD flags) {
  const DWORD n = GetFinalPathNameByHandleW(h, nullptr, 0, flags);
  if (n == 0) return 0;
  std::wstring wide(n, L'\0');
  const DWORD got = GetFinalPathNameByHandleW(h, wide.data(), n, flags);
  if (got == 0 || got >= n) return 0;
  wide.resize(got);
  return Fill(Narrow(wide.c_str()), buffer, size);
}
inline DWORD GetCurrentDirectoryLong(DWORD size, char* buffer) {
  const DWORD n = GetCurrentDirectoryW(0, nullptr);
  std::wstring wide(n, L'\0');
  const DWORD got = n == 0 ? 0 : GetCurrentDirectoryW(n, wide.data());
  if (got == 0 || got >= n) return 0;
  wide.resize(got);
  return Fill(Narrow(wide.c_str()), buffer, size);
}

}  // namespace files::long_paths
