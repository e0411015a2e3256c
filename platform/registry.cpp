// The registry calls the program keeps its settings with. A key is its path below
// HKEY_CURRENT_USER; the values themselves live where the front end keeps the user's settings.
#include <cstring>
#include <string>

#include "platform/frontend.h"
#include "platform/win.h"

struct KeyTag {
  std::string path;
};

namespace {

bool IsCurrentUser(HKEY key) { return key == HKEY_CURRENT_USER; }

LSTATUS Open(HKEY parent, LPCSTR subKey, HKEY* result) {
  if (result == nullptr || parent == nullptr) return ERROR_INVALID_HANDLE;
  std::string path = IsCurrentUser(parent) ? std::string() : parent->path;
  if (subKey != nullptr && *subKey != '\0') {
    if (!path.empty()) path += '\\';
    path += subKey;
  }
  *result = new KeyTag{path};
  return ERROR_SUCCESS;
}

bool Usable(HKEY key) { return key != nullptr && !IsCurrentUser(key); }

}  // namespace

LSTATUS RegCreateKeyExA(HKEY parent, LPCSTR subKey, DWORD, LPSTR, DWORD, REGSAM, SECURITY_ATTRIBUTES*, HKEY* result,
                        DWORD* disposition) {
  // Keys are only the paths of their values: one exists as soon as it is named.
  if (disposition != nullptr) *disposition = 2;  // REG_OPENED_EXISTING_KEY
  return Open(parent, subKey, result);
}

LSTATUS RegOpenKeyExA(HKEY parent, LPCSTR subKey, DWORD, REGSAM, HKEY* result) {
  return Open(parent, subKey, result);
}

LSTATUS RegQueryValueExA(HKEY key, LPCSTR name, DWORD*, DWORD* type, BYTE* data, DWORD* size) {
  if (!Usable(key)) return ERROR_INVALID_HANDLE;
  platform::FrontEnd* frontEnd = platform::CurrentFrontEnd();
  std::string value;
  if (frontEnd == nullptr || !frontEnd->ReadSetting(key->path, name ? name : "", value)) return ERROR_FILE_NOT_FOUND;
  if (type != nullptr) *type = REG_SZ;
  const DWORD needed = static_cast<DWORD>(value.size() + 1);
  if (data == nullptr) {
    if (size != nullptr) *size = needed;
    return ERROR_SUCCESS;
  }
  if (size == nullptr) return ERROR_INVALID_HANDLE;
  if (*size < needed) {
    *size = needed;
    return ERROR_MORE_DATA;
  }
  std::memcpy(data, value.c_str(), needed);
  *size = needed;
  return ERROR_SUCCESS;
}

LSTATUS RegSetValueExA(HKEY key, LPCSTR name, DWORD, DWORD type, const BYTE* data, DWORD size) {
  if (!Usable(key) || type != REG_SZ) return ERROR_INVALID_HANDLE;
  platform::FrontEnd* frontEnd = platform::CurrentFrontEnd();
  if (frontEnd == nullptr) return ERROR_INVALID_HANDLE;
  const char* text = reinterpret_cast<const char*>(data);
  // A string's size counts its zero; the value is the text before the first one.
  const std::string value = text == nullptr ? std::string() : std::string(text, strnlen(text, size));
  frontEnd->WriteSetting(key->path, name ? name : "", value);
  return ERROR_SUCCESS;
}

LSTATUS RegDeleteValueA(HKEY key, LPCSTR name) {
  if (!Usable(key)) return ERROR_INVALID_HANDLE;
  platform::FrontEnd* frontEnd = platform::CurrentFrontEnd();
  std::string value;
  if (frontEnd == nullptr || !frontEnd->ReadSetting(key->path, name ? name : "", value)) return ERROR_FILE_NOT_FOUND;
  frontEnd->DeleteSetting(key->path, name ? name : "");
  return ERROR_SUCCESS;
}

LSTATUS RegCloseKey(HKEY key) {
  if (!Usable(key)) return ERROR_INVALID_HANDLE;
  delete key;
  return ERROR_SUCCESS;
}
