/*
 * Gives the run a private registry key that replaces HKEY_CURRENT_USER for this process, and moves
 * the settings between it and a text file. BeginSettings creates the key, redirects the root to it
 * and then fills it through the redirected root. EndSettings walks the key, writes the file, lifts
 * the redirection and deletes the key. The file is used only when the environment names a folder
 * for it.
 */
#include "frontends/windows_script/run_settings.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "frontends/script/settings_file.h"
#include "platform/windows/win.h"

namespace frontends::windows_script {

namespace {

// Null until BeginSettings opens it and again after EndSettings, so a run that ends early or ends
// twice has nothing to undo.
HKEY RunKey = nullptr;
// Stays empty when no settings folder is given; EndSettings then writes no file.
std::string SettingsFile;

// Each entry is keyed by a pair: the key's path below root, then the value's name. The size passed
// on includes the terminating zero, as REG_SZ data should.
void PutValues(HKEY root, const script::SettingValues& values) {
  for (const auto& [where, value] : values) {
    HKEY key = nullptr;
    if (RegCreateKeyExA(root, where.first.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr) != ERROR_SUCCESS) {
      continue;
    }
    RegSetValueExA(key, where.second.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>(value.size() + 1));
    RegCloseKey(key);
  }
}

// Collects the string values of key, then calls itself for each subkey it can open. The path grows
// from the empty string: "Software" first, then "Software\Name" one level down.
void TakeValues(HKEY key, const std::string& path, script::SettingValues& values) {
  for (DWORD i = 0;; ++i) {
    char name[256];
    DWORD nameSize = sizeof name;
    DWORD type = 0;
    BYTE data[1024];
    // One byte is held back for the zero added below, since registry strings may be stored without
    // one.
    DWORD dataSize = sizeof data - 1;
    const LSTATUS status = RegEnumValueA(key, i, name, &nameSize, nullptr, &type, data, &dataSize);
    if (status == ERROR_NO_MORE_ITEMS) break;
    if (status != ERROR_SUCCESS || type != REG_SZ) continue;
    data[dataSize] = 0;
    values[{path, name}] = reinterpret_cast<const char*>(data);
  }
  for (DWORD i = 0;; ++i) {
    char name[256];
    DWORD nameSize = sizeof name;
    if (RegEnumKeyExA(key, i, name, &nameSize, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    HKEY sub = nullptr;
    if (RegOpenKeyExA(key, name, 0, KEY_READ, &sub) != ERROR_SUCCESS) continue;
    TakeValues(sub, path.empty() ? name : path + '\\' + name, values);
    RegCloseKey(sub);
  }
}

std::string RunKeyPath;

}  // namespace

void BeginSettings() {
  // An ordinary key, not a volatile one, since the program makes ordinary keys below it; it is
  // removed when the run ends.
  RunKeyPath = "Software\\Parcelscope Script Runs\\" + std::to_string(GetCurrentProcessId());
  RegDeleteTreeA(HKEY_CURRENT_USER, RunKeyPath.c_str());
  if (RegCreateKeyExA(HKEY_CURRENT_USER, RunKeyPath.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                      nullptr, &RunKey, nullptr) != ERROR_SUCCESS ||
      RegOverridePredefKey(HKEY_CURRENT_USER, RunKey) != ERROR_SUCCESS) {
    std::fprintf(stderr, "parcelscope-script: cannot keep the settings of the run apart\n");
    ExitProcess(2);
  }
  const char* folder = std::getenv(script::kSettingsFolderVariable);
  if (folder == nullptr || *folder == '\0') return;
  SettingsFile = std::string(folder) + '\\' + script::kSettingsFileName;
  // A file that cannot be opened leaves the text empty, and that is what ParseSettings gets.
  std::ifstream file(SettingsFile, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  PutValues(HKEY_CURRENT_USER, script::ParseSettings(text.str()));
}

void EndSettings() {
  if (RunKey == nullptr) return;
  if (!SettingsFile.empty()) {
    script::SettingValues values;
    TakeValues(RunKey, "", values);
    const std::string folder = SettingsFile.substr(0, SettingsFile.find_last_of('\\'));
    CreateDirectoryA(folder.c_str(), nullptr);
    // Written beside the old file and moved over it, so a run that dies leaves one or the other.
    const std::string fresh = SettingsFile + ".new";
    std::ofstream out(fresh, std::ios::binary | std::ios::trunc);
    out << script::FormatSettings(values);
    out.close();
    // Tested after close, so that a failed final flush also keeps the old file in place.
    if (!out ||
        !MoveFileExA(fresh.c_str(), SettingsFile.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      std::fprintf(stderr, "parcelscope-script: cannot write %s\n", SettingsFile.c_str());
    }
  }
  // The redirection has to go first: RunKeyPath is relative to the user's real HKEY_CURRENT_USER,
  // where the delete below must look.
  RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
  RegCloseKey(RunKey);
  RunKey = nullptr;
  RegDeleteTreeA(HKEY_CURRENT_USER, RunKeyPath.c_str());
}

}  // namespace frontends::windows_script
