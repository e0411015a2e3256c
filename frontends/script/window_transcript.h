// What the script front end prints of the stand-in's windows when a script asks: a window with the
// state of each of its controls ("show"), and one popup of its menu bar ("show menu N"). The lines
// a scenario table compares, kept apart from the back end that carries the script's input out.
#pragma once

#include <iosfwd>

#include "platform/win.h"

namespace frontends::script {

// "window ID TITLE", then a line for each control that has an id: a list's items (the selected ones
// marked *), an edit box's or a label's text, an icon, a progress bar. Nothing for no window.
void PrintWindow(std::ostream& out, HWND dialog);
// One popup of dialog's menu bar, by its position; false when the bar has no popup there.
bool PrintMenu(std::ostream& out, HWND dialog, int position);

}  // namespace frontends::script
