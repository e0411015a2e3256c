// The verbs of the script language carried out on the system's own windows: each line sends the
// messages that the user's click, selection, typing, key, right click, mouse drag or drop would, or
// prints what the dialog in front shows.
#pragma once

#include <string>

#include "frontends/windows_script/script_driver.h"
#include "frontends/windows_script/open_dialog.h"

namespace frontends::windows_script {

// Where the script started: dropped relative paths count from it, wherever the program moves the
// current directory.
extern std::string StartFolder;

// One line for the program's dialog in front; false when the line was one that only prints.
bool Act(OpenDialog& front, const Action& a);
// One line for the window of long work; false when the line was one that only prints. "wait" lets
// the work go on without taking lines.
bool ActOnProgress(OpenDialog& progress, const Action& a);

}  // namespace frontends::windows_script
