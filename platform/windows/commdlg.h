// The system's Open and Save dialogs.
#pragma once

#include "platform/windows/win.h"

#include <commdlg.h>

// The dialogs as the program calls them. Started from the Start menu or by double-clicking the
// program in its folder, without an archive, the program's current directory is its own folder,
// which a user cannot write to: when the program was started without an archive in its own folder
// or in one the user cannot write to, an Open or Save dialog that the program leaves to start
// where it likes starts in the user's Documents instead, as long as the current directory is
// still that folder.
BOOL ProgramGetOpenFileNameA(LPOPENFILENAMEA dialog);
BOOL ProgramGetSaveFileNameA(LPOPENFILENAMEA dialog);
DWORD ProgramCommDlgExtendedError();
#ifndef PARCELSCOPE_SYSTEM_FILE_DIALOGS
#define GetOpenFileNameA ProgramGetOpenFileNameA
#define GetSaveFileNameA ProgramGetSaveFileNameA
#define CommDlgExtendedError ProgramCommDlgExtendedError
#endif

namespace platform::win32 {

// What answers the program's Open and Save dialogs and tells why one returned FALSE: COMDLG32's
// own unless a driver of the program (the scenario runner, which cannot work the system's
// Explorer view from a script) gives its own before the program starts.
struct FileDialogs {
  BOOL(WINAPI* open)(LPOPENFILENAMEA);
  BOOL(WINAPI* save)(LPOPENFILENAMEA);
  DWORD(WINAPI* error)();
};
void SetFileDialogs(const FileDialogs& dialogs);

}  // namespace platform::win32
