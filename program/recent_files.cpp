#include "program/recent_files.h"

#include <algorithm>
#include <string>

#include "text/ascii_fold.h"
#include "resources/resources.h"

namespace {

constexpr char kRecentFilesKey[] = "Software\\Parcelscope\\Recent Files";

std::string ValueName(int i) {
  std::string name = "File";
  name += std::to_string(i + 1);
  return name;
}

// Two paths that name one file as the list compares them: on Windows the case of letters makes no
// other file, elsewhere it does.
bool SameFile(const std::string& a, const std::string& b) {
#ifdef _WIN32
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (text::FoldByte(static_cast<unsigned char>(a[i])) != text::FoldByte(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
#else
  return a == b;
#endif
}

void WriteRecentFiles(const std::vector<std::string>& files) {
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, kRecentFilesKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE | KEY_READ,
                      nullptr, &key, nullptr) != ERROR_SUCCESS) {
    return;
  }
  for (int i = 0; i < kRecentFileCount; ++i) {
    const std::string name = ValueName(i);
    if (static_cast<std::size_t>(i) < files.size()) {
      const std::string& path = files[static_cast<std::size_t>(i)];
      RegSetValueExA(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                     static_cast<DWORD>(path.size() + 1));
    } else {
      RegDeleteValueA(key, name.c_str());
    }
  }
  RegCloseKey(key);
}

// The File menu's item text: the number to press with Ctrl, the path with its ampersands doubled
// so none of them marks a letter, and the key.
std::string ItemText(int i, const std::string& path) {
  const std::string number = std::to_string(i + 1);
  std::string text;
  text.reserve(path.size() + 16);
  text += '&';
  text += number;
  text += ' ';
  for (char c : path) {
    text += c;
    if (c == '&') text += '&';
  }
  text += "\tCtrl+";
  text += number;
  return text;
}

// Whether the File menu holds the separator that closes the list, before Exit.
bool ListShown = false;

}  // namespace

std::vector<std::string> ReadRecentFiles() {
  std::vector<std::string> files;
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, kRecentFilesKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return files;
  for (int i = 0; i < kRecentFileCount; ++i) {
    char path[256] = "";
    DWORD size = sizeof path;
    DWORD type = 0;
    if (RegQueryValueExA(key, ValueName(i).c_str(), nullptr, &type, reinterpret_cast<BYTE*>(path), &size) !=
            ERROR_SUCCESS ||
        type != REG_SZ) {
      continue;
    }
    // A value another program wrote need not end in its zero.
    path[std::min<DWORD>(size, sizeof path - 1)] = '\0';
    const std::string file = path;
    // The same archive twice is one entry; the first is kept.
    const bool listed =
        std::any_of(files.begin(), files.end(), [&](const std::string& f) { return SameFile(f, file); });
    if (!file.empty() && !listed) files.push_back(file);
  }
  RegCloseKey(key);
  return files;
}

void ShowRecentFiles(HWND window) {
  HMENU bar = GetMenu(window);
  HMENU fileMenu = GetSubMenu(bar, 0);
  if (fileMenu == nullptr) return;
  for (int i = 0; i < kRecentFileCount; ++i)
    DeleteMenu(fileMenu, static_cast<UINT>(IDM_FILE_RECENT + i), MF_BYCOMMAND);
  int exit = -1;
  for (int i = 0, n = GetMenuItemCount(fileMenu); i < n; ++i) {
    if (GetMenuItemID(fileMenu, i) == static_cast<UINT>(IDM_FILE_EXIT)) exit = i;
  }
  if (exit < 0) return;
  if (ListShown && exit > 0) {
    DeleteMenu(fileMenu, static_cast<UINT>(exit - 1), MF_BYPOSITION);
    --exit;
    ListShown = false;
  }
  const std::vector<std::string> files = ReadRecentFiles();
  // The list goes between the separator above Exit and a separator of its own.
  if (!files.empty()) {
    InsertMenuA(fileMenu, static_cast<UINT>(exit), MF_BYPOSITION | MF_SEPARATOR, 0, nullptr);
    ListShown = true;
    for (std::size_t i = 0; i < files.size(); ++i) {
      InsertMenuA(fileMenu, static_cast<UINT>(exit + static_cast<int>(i)), MF_BYPOSITION | MF_STRING,
                  static_cast<UINT_PTR>(IDM_FILE_RECENT + static_cast<int>(i)),
                  ItemText(static_cast<int>(i), files[i]).c_str());
    }
  }
  DrawMenuBar(window);
}

void RememberRecentFile(HWND window, const std::string& path) {
  std::vector<std::string> files = ReadRecentFiles();
  files.erase(std::remove_if(files.begin(), files.end(), [&](const std::string& f) { return SameFile(f, path); }),
              files.end());
  files.insert(files.begin(), path);
  if (files.size() > static_cast<std::size_t>(kRecentFileCount)) files.resize(kRecentFileCount);
  WriteRecentFiles(files);
  ShowRecentFiles(window);
}

void ForgetRecentFile(HWND window, const std::string& path) {
  std::vector<std::string> files = ReadRecentFiles();
  files.erase(std::remove_if(files.begin(), files.end(), [&](const std::string& f) { return SameFile(f, path); }),
              files.end());
  WriteRecentFiles(files);
  ShowRecentFiles(window);
}
