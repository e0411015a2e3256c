// What parcelscope-script.exe reads back from the system's windows for the transcript: texts,
// classes and list items, a dialog with its controls ("show"), a popup of its menu bar
// ("show menu N"), a message box's icon, and what the program put on the clipboard.
#pragma once

#include <string>

#include "platform/windows/win.h"

namespace frontends::windows_script {

std::string TextOf(HWND window);
bool IsClass(HWND window, const char* name);
bool IsList(HWND control);
bool IsEdit(HWND control);
std::string ItemText(HWND list, int item);

// "window ID TITLE", then a line for each control that has an id, in template order: a list's
// items (the selected ones marked *), an edit box's or a label's text, an icon, a progress bar.
void ShowDialog(HWND dialog, int dialogId);
// One popup of dialog's menu bar, by its position, as the Linux front end prints it.
void ShowMenu(HWND dialog, int position);
// The name the transcript gives the system's icon a message box shows.
const char* BoxIcon(HWND box);

// Text the program put on the clipboard since the last look, as the Linux front end prints it;
// the first look only takes note of what is there.
void ShowClipboardChange();

}  // namespace frontends::windows_script
