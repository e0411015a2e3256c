// One of the program's dialogs as parcelscope-script.exe knows it: what the watch of the dialogs
// keeps of each and what the verbs act on.
#pragma once

#include "platform/windows/win.h"

namespace frontends::windows_script {

struct OpenDialog {
  HWND window;
  int id;
  WNDPROC previous;
  // A window of long work (modeless): it takes the script's next line each time the work pumps it,
  // until "wait" lets the work go on; after "wait N", again once it has named N more files.
  bool modeless = false;
  bool takesLines = true;
  long filesLeft = -1;
};

}  // namespace frontends::windows_script
