// The input a user's keyboard and the shell give a window, made for parcelscope-script.exe: each
// lands in the thread's message queue, as real input does, so the program's dialog loops, its
// message filter and the controls take it as they would take a key press or a drop.
#pragma once

#include <string>
#include <vector>

#include "platform/windows/win.h"

namespace frontends::windows_script {

// One press and release of virtualKey with the modifiers (FCONTROL, FALT, FSHIFT, as the script's
// key names give them: script_keys.h), delivered to the control with the focus in dialog (the
// dialog itself when none of its controls has it). The modifiers stay held until ReleaseKeys.
void PressKey(HWND dialog, UINT virtualKey, int modifiers = 0);
// The modifiers let go again; the program has taken the key by the time it waits for more input.
void ReleaseKeys();

// The left button pressed at from in window's client area, the mouse moved to to and the button
// let go there: the messages the window under from hears, in its own client area, with the pointer
// put where each says it is.
void DragMouse(HWND window, POINT from, POINT to);

// The WM_DROPFILES the shell posts when files are dropped on window at point (in its client area):
// an HDROP whose DROPFILES block holds the full paths, which the window frees with DragFinish.
// False when the memory for it cannot be had.
bool DropFiles(HWND window, POINT point, const std::vector<std::string>& paths);

}  // namespace frontends::windows_script
