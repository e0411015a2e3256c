// What the stand-in's window files share: the front end, the dialogs that exist, the busy depth,
// the keys held, the mouse and the message filters, and the few steps more than one file takes.
// Each piece of state is defined in the file that owns it; the others only read or set it.
#pragma once

#include <memory>
#include <vector>

#include "platform/frontend.h"
#include "platform/window.h"

namespace platform::internal {

// The dialog manager (dialog_manager.cpp).
extern FrontEnd* TheFrontEnd;
extern int BusyDepth;
extern std::vector<Window*> Dialogs;  // every dialog that exists, the one in front last

// The modifier keys held during the key being delivered: what GetKeyState would say
// (key_filters.cpp; set by the input dispatch).
extern int HeldModifiers;

struct Hook {
  HOOKPROC proc;
};
extern std::vector<std::unique_ptr<Hook>> MessageFilters;  // the newest first, as Windows calls them

// The mouse (mouse_drop.cpp): the window that holds it, where the pointer was last (the stand-in's
// screen is the client area of the dialog in front) and the shape the program last gave it.
extern HWND Capture;
extern POINT Pointer;
extern int CursorShape;

int TemplateId(LPCSTR name);

// Tells the front end that a control's items, selection or text changed, whoever changed them.
void Changed(HWND control);
LRESULT SendCommand(HWND dialog, int id, WORD code, HWND control);

// The user's input of each kind, as the dialog in front hears it (dialog_input.cpp, mouse_drop.cpp).
void DeliverSize(HWND dialog, const Input& input);
void DeliverDragOver(HWND dialog, const Input& input);
void DeliverMouse(HWND dialog, const Input& input);
void DeliverDrop(HWND dialog, const Input& input);

}  // namespace platform::internal
