// What the probe reads of an executable's resources without running it: its dialogs, menus, icons
// and version, and its manifest.
#include "tests/windows/probe.h"

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace probe {

namespace {

// Prints what an executable's resources hold, reading it as a data file so that none of its code
// runs. Resources has Ids list the numbers of each resource type, with AddId collecting them
// through the enumeration's out pointer, then reads the version block and the first icon group.
// Manifest writes one resource out as it is. Both return 1 only when the file cannot be loaded; a
// missing resource is printed as "none" or left empty.
BOOL CALLBACK AddId(HMODULE, LPCSTR, LPSTR name, LONG_PTR out) {
  if (IS_INTRESOURCE(name)) {
    reinterpret_cast<std::vector<int>*>(out)->push_back(static_cast<int>(reinterpret_cast<ULONG_PTR>(name)));
  }
  return TRUE;
}

// Resources named by a string are skipped by AddId, so a type that has only those gives an empty
// string.
std::string Ids(HMODULE module, LPCSTR type) {
  std::vector<int> ids;
  EnumResourceNamesA(module, type, AddId, reinterpret_cast<LONG_PTR>(&ids));
  std::string out;
  for (int id : ids) {
    if (!out.empty()) out += ' ';
    out += std::to_string(id);
  }
  return out;
}

}  // namespace

int Resources(const char* path) {
  HMODULE module = LoadLibraryExA(path, nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (module == nullptr) {
    std::printf("cannot load %s\n", path);
    return 1;
  }
  std::string version = "none";
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeA(path, &ignored);
  std::vector<char> block(size);
  void* text = nullptr;
  UINT length = 0;
  // This call fills block, which the field lookups below read too. The text found points into
  // block, so it is copied out. Only the 040904E4 table is asked; strings under another one leave
  // "none".
  if (size != 0 && GetFileVersionInfoA(path, 0, size, block.data()) &&
      VerQueryValueA(block.data(), "\\StringFileInfo\\040904E4\\FileVersion", &text, &length) && length > 0) {
    version = static_cast<const char*>(text);
  }
  // The fields beside the version that Explorer shows, each that the block holds.
  std::string fields;
  for (const char* field : {"CompanyName", "LegalCopyright", "OriginalFilename", "ProductName", "FileDescription"}) {
    const std::string key = std::string("\\StringFileInfo\\040904E4\\") + field;
    if (size != 0 && VerQueryValueA(block.data(), key.c_str(), &text, &length) && length > 0) {
      if (!fields.empty()) fields += "; ";
      fields += field;
      fields += '=';
      fields += static_cast<const char*>(text);
    }
  }
  std::printf("dialogs %s; menus %s; icons %s; version %s\n", Ids(module, MAKEINTRESOURCEA(5)).c_str(),
              Ids(module, MAKEINTRESOURCEA(4)).c_str(), Ids(module, MAKEINTRESOURCEA(14)).c_str(), version.c_str());
  std::printf("%s\n", fields.c_str());
  // The sizes and colour depths of the first icon group, the one Explorer shows.
  HRSRC group = FindResourceA(module, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(14));
  const auto* directory = group != nullptr ? static_cast<const BYTE*>(LockResource(LoadResource(module, group)))
                                           : nullptr;
  std::string images;
  if (directory != nullptr) {
    // The group is a 6-byte header, its count in bytes 4 and 5 with the low byte first, then
    // 14-byte entries: they start at 6, 20, 34.
    const int count = directory[4] | (directory[5] << 8);
    for (int i = 0; i < count; ++i) {
      const BYTE* entry = directory + 6 + 14 * i;
      // The width is one byte, so 256 is stored as 0: an entry with width 0 and depth 32 prints as
      // "256x32".
      const int side = entry[0] == 0 ? 256 : entry[0];
      const int bits = entry[6] | (entry[7] << 8);
      if (!images.empty()) images += ' ';
      images += std::to_string(side);
      images += 'x';
      images += std::to_string(bits);
    }
  }
  std::printf("icon 1: %s\n", images.empty() ? "none" : images.c_str());
  FreeLibrary(module);
  return 0;
}

int Manifest(const char* path) {
  HMODULE module = LoadLibraryExA(path, nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (module == nullptr) {
    std::printf("cannot load %s\n", path);
    return 1;
  }
  HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24));
  HGLOBAL loaded = found != nullptr ? LoadResource(module, found) : nullptr;
  const void* bytes = loaded != nullptr ? LockResource(loaded) : nullptr;
  if (bytes == nullptr) {
    std::printf("none\n");
  } else {
    // The resource has no ending null to rely on, so its length comes from SizeofResource. The
    // bytes belong to the module and must be written before FreeLibrary.
    std::fwrite(bytes, 1, SizeofResource(module, found), stdout);
  }
  FreeLibrary(module);
  return 0;
}

}  // namespace probe
