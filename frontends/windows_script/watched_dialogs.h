// The program's dialogs as parcelscope-script.exe follows them: each one as it opens, changes its
// title and ends (the transcript's dialog, title and end lines), the windows of long work and the
// files they name, and the popup menu TrackPopupMenu has up.
#pragma once

#include <vector>

#include "frontends/windows_script/open_dialog.h"
#include "platform/windows/win.h"

namespace frontends::windows_script {

// The program's dialogs that exist, the one in front last.
extern std::vector<OpenDialog> Dialogs;
OpenDialog* FindDialog(HWND window);
OpenDialog* FrontDialog();

// The popup menu TrackPopupMenu has up, as its owner is told when it opens; null when none is.
struct Popup {
  HMENU menu = nullptr;
  bool shown = false;     // its "popup" line printed
  bool answered = false;  // the user's choice or Escape on its way to it
};
extern Popup ThePopup;

// The program's dialogs told to the transcript from now on, and its windows of long work given
// the script's lines as the work pumps them (through ActOnProgress, verb_back_end.h).
void WatchDialogs();

}  // namespace frontends::windows_script
