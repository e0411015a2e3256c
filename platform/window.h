// Windows and controls as the stand-in keeps them: texts, list items, selections, which dialog is
// in front. The front ends read these to draw, and hand the user's actions back as Input.
#pragma once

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

struct Window {
  enum class Kind { Dialog, Control };

  Kind kind = Kind::Control;
  platform::ControlKind control = platform::ControlKind::Static;
  int id = -1;  // template id for a dialog, control id for a control
  std::string text;
  DWORD style = 0;
  short x = 0, y = 0, cx = 0, cy = 0;  // dialog units
  Window* parent = nullptr;            // the dialog, for a control
  Window* owner = nullptr;             // the owning window, for a dialog

  // Dialogs only.
  const platform::DialogTemplate* dialogTemplate = nullptr;
  DLGPROC proc = nullptr;
  bool modal = false;
  bool ended = false;
  INT_PTR result = 0;
  Window* focus = nullptr;
  std::vector<std::unique_ptr<Window>> children;

  // List boxes only.
  std::unique_ptr<platform::ListBoxModel> list;

  bool IsDialog() const { return kind == Kind::Dialog; }
  bool IsList() const { return list != nullptr; }
  Window* Child(int controlId) const;
  const platform::MenuTemplate* Menu() const;
};

namespace platform {

// Dialogs that exist now, the one in front last.
const std::vector<Window*>& OpenDialogs();
Window* FrontDialog();

// The program starts (true) and ends (false) work that runs without asking for input, such as a
// rewrite. The calls nest; the front end hears of the first start and the last end. Input the user
// gives in between is dropped, not kept for the program's next wait.
void SetBusy(bool busy);

}  // namespace platform
#endif
