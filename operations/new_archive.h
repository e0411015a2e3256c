// File > New: an empty archive written where the user chooses, then opened.
#pragma once

#include "platform/win.h"

// The Save dialog, pre-filled with fileTitle; on confirmation path holds the chosen path and
// fileTitle its name and extension. Nonzero when the user confirmed.
BOOL ChooseNewArchivePath(HWND window, char fileTitle[256], char path[256]);
// Writes the 16-byte empty archive to path; 1 once it is on the disk, 0 after the message.
int WriteEmptyArchive(HWND window, const char* path);
