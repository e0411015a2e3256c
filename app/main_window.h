// The main window: its dialog procedure, and File > Open.
#pragma once

#include "platform/win.h"

INT_PTR MainDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void OpenArchive(HWND window);
