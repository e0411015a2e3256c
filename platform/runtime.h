// Files, folders and the runtime services the program calls: copy, delete, create a folder, the
// current directory, path splitting and the unique temporary file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "files/file.h"
#include "files/file_services.h"
#include "platform/win.h"

#if defined(_WIN32) && !defined(PARCELSCOPE_STAND_IN_UI)
// KERNEL32 and the C runtime provide these.
#include <direct.h>
#include <stdlib.h>
#else
// Copies existing over target. An existing target is written in place, so it keeps its path, its
// links and its permissions. Nonzero on success.
BOOL CopyFileA(LPCSTR existing, LPCSTR target, BOOL failIfExists);
BOOL DeleteFileA(LPCSTR path);
BOOL CreateDirectoryA(LPCSTR path, SECURITY_ATTRIBUTES* attributes);
// The current directory as a full path, or nullptr when it does not fit size characters.
char* _getcwd(char* buffer, int size);

// Splits a path into drive (always empty here), folder (with its final separator), name and
// extension (from the last dot of the last component, dot included). Each output holds at most
// 255 characters; nullptr outputs are skipped.
void _splitpath(const char* path, char* drive, char* dir, char* fname, char* ext);
#endif
