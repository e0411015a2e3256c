/*
 * Keeps the dialogs' folders and the main window's placement as text values under two registry
 * keys. Read and Write open and close the key for each value, and ReadNumber adds strict decimal
 * parsing to Read. What comes back is checked before use, as it may be missing, stale or
 * malformed; a failed write is dropped silently.
 */
#include "program/remembered.h"

#include <charconv>
#include <filesystem>
#include <system_error>

#include "files/file_services.h"

namespace {

constexpr char kFoldersKey[] = "Software\\Parcelscope\\Folders";
constexpr char kWindowKey[] = "Software\\Parcelscope\\Window";

bool Read(const char* key, const char* name, std::string& value) {
  HKEY handle = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, key, 0, KEY_READ, &handle) != ERROR_SUCCESS) return false;
  char text[1024] = "";
  DWORD size = sizeof text;
  DWORD type = 0;
  // A value of more than 1024 bytes does not fit and fails the query, so it counts as missing
  // instead of being cut.
  const bool found = RegQueryValueExA(handle, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &size) ==
                         ERROR_SUCCESS &&
                     type == REG_SZ;
  RegCloseKey(handle);
  if (!found) return false;
  // A value another program wrote need not end in its zero.
  text[std::min<DWORD>(size, sizeof text - 1)] = '\0';
  value = text;
  return true;
}

void Write(const char* key, const char* name, const std::string& value) {
  HKEY handle = nullptr;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, key, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE | KEY_READ, nullptr,
                      &handle, nullptr) != ERROR_SUCCESS) {
    return;
  }
  RegSetValueExA(handle, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                 static_cast<DWORD>(value.size() + 1));
  RegCloseKey(handle);
}

bool ReadNumber(const char* name, long& number) {
  std::string text;
  if (!Read(kWindowKey, name, text) || text.empty()) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  // The whole text must be a number: 12x is refused, though from_chars has by then stored 12 in
  // number, so callers must not rely on it after false.
  return error == std::errc() && end == text.data() + text.size();
}

bool IsFolderNow(const std::string& path) {
  std::error_code error;
  // The error_code overload turns a failed lookup into false instead of an exception.
  return !path.empty() && std::filesystem::is_directory(std::filesystem::path(path), error);
}

}  // namespace

std::string RememberedFolder(const char* dialog) {
  std::string folder;
  // Settings are anybody's to edit: a folder that is gone, or no folder, is as good as none.
  if (!Read(kFoldersKey, dialog, folder) || folder.size() > 255 || !IsFolderNow(folder)) return "";
  return folder;
}

void RememberFolder(const char* dialog, const std::string& path, bool isFile) {
  std::string folder = path;
  if (isFile) {
#ifdef _WIN32
    const std::size_t slash = folder.find_last_of("\\/");
#else
    const std::size_t slash = folder.find_last_of('/');
#endif
    if (slash == std::string::npos) return;
    // /games/a.gob leaves /games; for /a.gob the slash at 0 is kept, giving / and not an empty
    // path.
    folder.resize(slash == 0 ? 1 : slash);
  }
  folder = files::AbsolutePath(folder);
  // The limit is tested on the absolute path, the form that is stored, and matches the one
  // RememberedFolder applies.
  if (folder.empty() || folder.size() > 255) return;
  Write(kFoldersKey, dialog, folder);
}

// The outputs are set only after the checks pass, so false leaves the caller's values as they
// were.
bool RememberedPlacement(RECT& normal, bool& maximized, int& split) {
  long left = 0, top = 0, right = 0, bottom = 0, max = 0, splitter = 0;
  if (!ReadNumber("Left", left) || !ReadNumber("Top", top) || !ReadNumber("Right", right) ||
      !ReadNumber("Bottom", bottom)) {
    return false;
  }
  // A place no window could have (or a number somebody typed wrong) is not used.
  constexpr long kFar = 1L << 20;
  if (right <= left || bottom <= top || left < -kFar || top < -kFar || right > kFar || bottom > kFar) return false;
  // Unlike the edges, these two are optional: 0 replaces whatever a failed ReadNumber left behind.
  if (!ReadNumber("Maximized", max)) max = 0;
  if (!ReadNumber("Splitter", splitter) || splitter < -kFar || splitter > kFar) splitter = 0;
  normal = RECT{static_cast<LONG>(left), static_cast<LONG>(top), static_cast<LONG>(right), static_cast<LONG>(bottom)};
  maximized = max != 0;
  split = static_cast<int>(splitter);
  return true;
}

void RememberPlacement(const RECT& normal, bool maximized, int split) {
  Write(kWindowKey, "Left", std::to_string(normal.left));
  Write(kWindowKey, "Top", std::to_string(normal.top));
  Write(kWindowKey, "Right", std::to_string(normal.right));
  Write(kWindowKey, "Bottom", std::to_string(normal.bottom));
  Write(kWindowKey, "Maximized", maximized ? "1" : "0");
  Write(kWindowKey, "Splitter", std::to_string(split));
}
