// The input a user's keyboard and the shell give a window, made for parcelscope-script.exe: each
// lands in the thread's message queue, as real input does, so the program's dialog loops, its
// message filter and the controls take it as they would take a key press or a drop.
#pragma once

#include <string>
#include <vector>

#include "platform/windows/win.h"

namespace script {

struct Key {
  UINT virtualKey = 0;
  bool control = false;
  bool alt = false;
  bool shift = false;
};

// "f3", "delete", "ctrl+o", "alt+f4", "ctrl+shift+x": any of ctrl+, alt+ and shift+, then a letter,
// a digit, f1 to f12, delete, enter or escape (the Linux front end's forms). False for anything else.
bool ParseKey(const std::string& word, Key& key);

// One press and release of key, delivered to the control with the focus in dialog (the dialog
// itself when none of its controls has it). The modifiers stay held until ReleaseKeys.
void PressKey(HWND dialog, const Key& key);
// The modifiers let go again; the program has taken the key by the time it waits for more input.
void ReleaseKeys();

// The WM_DROPFILES the shell posts when files are dropped on window at point (in its client area):
// an HDROP whose DROPFILES block holds the full paths, which the window frees with DragFinish.
// False when the memory for it cannot be had.
bool DropFiles(HWND window, POINT point, const std::vector<std::string>& paths);

}  // namespace script
