// Windows and controls as the stand-in keeps them: texts, list items, selections, which dialog is
// in front. The front ends read these to draw, and hand the user's actions back as Input.
#pragma once

#include <chrono>

#include "platform/win.h"

namespace platform {

// The window of long work that the user may stop (a progress window), a modeless dialog made while
// the work runs (see SetBusy): between two of its steps, the work lets it take one thing the user
// has done to it since, and nothing else. Returns at once; input to any other window is dropped.
void PumpDialog(HWND dialog);

// How long work runs before it shows such a window: long enough that quick work never flashes
// one. Negative where none is shown at all (no person is there to wait).
std::chrono::milliseconds ProgressDelay();

}  // namespace platform

#if defined(_WIN32) && !defined(PARCELSCOPE_STAND_IN_UI)
// Windows keeps its own windows; of this header the program needs only the busy state.
namespace platform {
void SetBusy(bool busy);
}  // namespace platform
#else
#include <memory>
#include <string>
#include <vector>

#include "platform/listbox.h"
#include "platform/resource.h"
#include "platform/win.h"

// A menu bar or a popup menu: what HMENU names. The main window's bar is made from its template
// when the dialog opens, and the program may change it from then on.
struct MenuTag {
  struct Item {
    std::string text;             // empty for a separator
    int id = 0;                   // 0 for a separator and a popup
    bool rightJustified = false;  // a popup set at the right end of the bar, as are those after it
    std::unique_ptr<MenuTag> popup;
  };
  std::vector<Item> items;
};

struct Window {
  enum class Kind { Dialog, Control };

  Kind kind = Kind::Control;
  platform::ControlKind control = platform::ControlKind::Static;
  int id = -1;  // template id for a dialog, control id for a control
  std::string text;
  DWORD style = 0;
  short x = 0, y = 0, cx = 0, cy = 0;  // dialog units, as the template gives them
  // Pixels: a control's place in its dialog's client area, a dialog's client area at (0, 0). Laid
  // out from the template when the dialog opens; MoveWindow and a new size change them.
  RECT rect{};
  Window* parent = nullptr;  // the dialog, for a control
  Window* owner = nullptr;   // the owning window, for a dialog

  // Dialogs only.
  const platform::DialogTemplate* dialogTemplate = nullptr;
  DLGPROC proc = nullptr;
  bool modal = false;
  bool ended = false;
  INT_PTR result = 0;
  Window* focus = nullptr;
  std::vector<std::unique_ptr<Window>> children;
  // The dialog font's average character width and height in pixels, which a front end sets when
  // the dialog opens; the default makes a pixel a dialog unit.
  int baseUnitX = 4, baseUnitY = 8;
  bool acceptsFiles = false;      // DragAcceptFiles
  bool modeless = false;          // made by CreateDialogParamA: it takes input only through PumpDialog
  std::unique_ptr<MenuTag> menu;  // the menu bar, when the template names one

  // Controls only: what the program handed over with WM_COPYDATA, kept for the front end (a
  // picture control shows an image from it where the front end can decode one).
  ULONG_PTR copyDataKind = 0;
  std::vector<char> copyData;
  // An icon control's icon (STM_SETICON): one of the system's, by its LoadIconA id, or 0.
  int icon = 0;

  // List boxes only.
  std::unique_ptr<platform::ListBoxModel> list;

  // Progress bars only: the range and the position in it.
  int rangeLow = 0, rangeHigh = 100, position = 0;

  bool IsDialog() const { return kind == Kind::Dialog; }
  bool IsList() const { return list != nullptr; }
  Window* Child(int controlId) const;
  const MenuTag* Menu() const { return menu.get(); }
};

namespace platform {

// Dialogs that exist now, the one in front last.
const std::vector<Window*>& OpenDialogs();
Window* FrontDialog();

// The program starts (true) and ends (false) work that runs without asking for input, such as a
// rewrite. The calls nest; the front end hears of the first start and the last end. Input the user
// gives in between is dropped, not kept for the program's next wait.
void SetBusy(bool busy);

// What the program allows a dialog's client area to be (WM_GETMINMAXINFO), in pixels. A front end
// asks before it lets the user resize the window.
void TrackSizeLimits(HWND dialog, POINT& minimum, POINT& maximum);

// The text of a list item's tooltip as the list's dialog answers TTN_GETDISPINFOA; empty when it
// gives none. Only while the program waits for input.
std::string ItemTip(HWND list, int item);

// The user starts dragging the selected items of list: its dialog hears LVN_BEGINDRAG and may hand
// the list the files to drag (WM_COPYDATA). Returns them, each ended by a zero byte; empty when
// there is nothing to drag.
std::string BeginDrag(HWND list);
// The drag BeginDrag started has ended, dropped or not: the list's dialog is told (DFN_DRAGDONE).
void EndDrag(HWND list);
// A watched file changed: its window hears of it (platform/file_watch.h).
void DeliverFileChanged(const std::string& path);

// The pointer's shape over a point of dialog's client area, as the dialog answers WM_SETCURSOR: a
// LoadCursorA id (IDC_ARROW when it sets none). Only while the program waits for input.
int CursorAt(HWND dialog, int x, int y);

// What the program put on the clipboard last, as CF_TEXT; for a front end that has no clipboard of
// its own to put it on.
const std::string& ClipboardText();

}  // namespace platform
#endif
