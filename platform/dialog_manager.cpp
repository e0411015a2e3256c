// The stand-in's dialog manager: dialogs made from their templates, the modal loop, the modeless
// dialogs of long work, the busy state, and the texts and focus of windows.
#include <algorithm>
#include <cstring>

#include "platform/dialog_units.h"
#include "platform/frontend.h"
#include "platform/window.h"
#include "platform/window_state.h"

namespace platform::internal {

FrontEnd* TheFrontEnd = nullptr;
int BusyDepth = 0;
std::vector<Window*> Dialogs;

int TemplateId(LPCSTR name) { return static_cast<int>(reinterpret_cast<std::uintptr_t>(name) & 0xFFFF); }

// Tells the front end that a control's items, selection or text changed, whoever changed them.
void Changed(HWND control) {
  if (TheFrontEnd) TheFrontEnd->ControlChanged(control);
}

LRESULT SendCommand(HWND dialog, int id, WORD code, HWND control) {
  if (dialog->proc == nullptr) return 0;
  return dialog->proc(dialog, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), code), reinterpret_cast<LPARAM>(control));
}

}  // namespace platform::internal

namespace platform {

using namespace internal;

namespace {

RECT DialogUnitsToPixels(const Window* dialog, int x, int y, int cx, int cy) {
  const int left = DialogUnitsAcross(x, dialog->baseUnitX);
  const int top = DialogUnitsDown(y, dialog->baseUnitY);
  return RECT{left, top, left + DialogUnitsAcross(cx, dialog->baseUnitX),
              top + DialogUnitsDown(cy, dialog->baseUnitY)};
}

// Every control where the template puts it, in the pixels of the dialog's font.
void LayOut(Window* dialog) {
  dialog->rect = DialogUnitsToPixels(dialog, 0, 0, dialog->cx, dialog->cy);
  for (auto& c : dialog->children) c->rect = DialogUnitsToPixels(dialog, c->x, c->y, c->cx, c->cy);
}

std::unique_ptr<Window> MakeDialog(LPCSTR templateName, HWND owner, DLGPROC proc) {
  const DialogTemplate* t = DialogTemplateOf(TemplateId(templateName));
  if (t == nullptr) return nullptr;
  auto dialog = std::make_unique<Window>();
  dialog->kind = Window::Kind::Dialog;
  dialog->id = t->id;
  dialog->text = t->caption;
  dialog->style = t->style;
  dialog->x = t->x;
  dialog->y = t->y;
  dialog->cx = t->cx;
  dialog->cy = t->cy;
  dialog->owner = owner;
  dialog->dialogTemplate = t;
  dialog->proc = proc;
  if (const MenuTemplate* bar = t->menuId != 0 ? MenuTemplateOf(t->menuId) : nullptr) {
    dialog->menu = std::make_unique<MenuTag>();
    for (const MenuPopupTemplate& p : bar->popups) {
      MenuTag::Item popup;
      popup.text = p.text;
      popup.rightJustified = p.rightJustified;
      popup.popup = std::make_unique<MenuTag>();
      for (const MenuItemTemplate& item : p.items)
        popup.popup->items.push_back(MenuTag::Item{item.text, item.id, false, nullptr});
      dialog->menu->items.push_back(std::move(popup));
    }
  }
  for (const ControlTemplate& c : t->controls) {
    auto control = std::make_unique<Window>();
    control->control = c.kind;
    control->id = c.id;
    control->text = c.text;
    control->style = c.style;
    control->x = c.x;
    control->y = c.y;
    control->cx = c.cx;
    control->cy = c.cy;
    control->parent = dialog.get();
    if (c.kind == ControlKind::ListBox) {
      control->list = std::make_unique<ListBoxModel>((c.style & LBS_SORT) != 0, (c.style & LBS_EXTENDEDSEL) != 0);
      control->text.clear();
    }
    dialog->children.push_back(std::move(control));
  }
  return dialog;
}

Window* FirstTabStop(HWND dialog) {
  for (auto& c : dialog->children) {
    if (c->style & WS_TABSTOP) return c.get();
  }
  return nullptr;
}

// Creates the dialog, announces it and runs WM_INITDIALOG, which may end it at once.
void OpenDialog(Window* dialog, LPARAM initParam) {
  Dialogs.push_back(dialog);
  if (TheFrontEnd) TheFrontEnd->DialogOpened(dialog);
  // After the front end has named the font's size, before the procedure looks at any place.
  LayOut(dialog);
  if (dialog->proc && dialog->proc(dialog, WM_INITDIALOG, 0, initParam) != 0) {
    if (Window* first = FirstTabStop(dialog)) SetFocus(first);
  }
}

void ForgetDialog(Window* dialog) {
  Dialogs.erase(std::remove(Dialogs.begin(), Dialogs.end(), dialog), Dialogs.end());
  if (Capture == dialog || (Capture != nullptr && Capture->parent == dialog)) Capture = nullptr;
}

}  // namespace

void SetFrontEnd(FrontEnd* frontEnd) { TheFrontEnd = frontEnd; }
FrontEnd* CurrentFrontEnd() { return TheFrontEnd; }

void SetBusy(bool busy) {
  if (!busy && BusyDepth == 0) return;
  BusyDepth += busy ? 1 : -1;
  if (TheFrontEnd && BusyDepth == (busy ? 1 : 0)) TheFrontEnd->BusyChanged(busy);
}

const std::vector<Window*>& OpenDialogs() { return Dialogs; }
Window* FrontDialog() { return Dialogs.empty() ? nullptr : Dialogs.back(); }

}  // namespace platform

using namespace platform;
using namespace platform::internal;

Window* Window::Child(int controlId) const {
  for (auto& c : children) {
    if (c->id == controlId && controlId != -1) return c.get();
  }
  return nullptr;
}

INT_PTR DialogBoxParamA(HINSTANCE, LPCSTR templateName, HWND owner, DLGPROC proc, LPARAM initParam) {
  std::unique_ptr<Window> dialog = MakeDialog(templateName, owner, proc);
  if (!dialog || TheFrontEnd == nullptr) return -1;
  dialog->modal = true;
  Window* d = dialog.get();
  struct Forget {
    Window* d;
    ~Forget() { ForgetDialog(d); }
  } forget{d};
  OpenDialog(d, initParam);
  while (!d->ended) {
    Input input = TheFrontEnd->NextInput(d);
    DeliverInput(d, input);
  }
  if (TheFrontEnd) TheFrontEnd->DialogEnded(d, d->result);
  return d->result;
}

namespace {
std::vector<std::unique_ptr<Window>> Modeless;
}

HWND CreateDialogParamA(HINSTANCE, LPCSTR templateName, HWND owner, DLGPROC proc, LPARAM initParam) {
  std::unique_ptr<Window> dialog = MakeDialog(templateName, owner, proc);
  if (!dialog) return nullptr;
  Window* d = dialog.get();
  d->modeless = true;
  Modeless.push_back(std::move(dialog));
  OpenDialog(d, initParam);
  return d;
}

BOOL DestroyWindow(HWND window) {
  auto it = std::find_if(Modeless.begin(), Modeless.end(),
                         [&](const std::unique_ptr<Window>& w) { return w.get() == window; });
  if (it == Modeless.end()) return FALSE;
  if (TheFrontEnd) TheFrontEnd->DialogEnded(window, 0);
  ForgetDialog(window);
  Modeless.erase(it);
  return TRUE;
}

namespace platform {

void PumpDialog(HWND dialog) {
  if (TheFrontEnd == nullptr || dialog == nullptr) return;
  // One action a turn: the work looks at what it did (a Cancel) before the user's next one.
  Input input;
  if (TheFrontEnd->PollInput(dialog, input)) DeliverInput(dialog, input);
}

std::chrono::milliseconds ProgressDelay() {
  return TheFrontEnd ? TheFrontEnd->ProgressDelay() : std::chrono::milliseconds(-1);
}

}  // namespace platform

BOOL EndDialog(HWND dialog, INT_PTR result) {
  if (dialog == nullptr || !dialog->IsDialog()) return FALSE;
  dialog->ended = true;
  dialog->result = result;
  return TRUE;
}

HWND GetDlgItem(HWND dialog, int id) { return dialog ? dialog->Child(id) : nullptr; }

int GetDlgCtrlID(HWND control) { return control ? control->id : 0; }

int GetWindowTextA(HWND window, LPSTR buffer, int maxCount) {
  if (window == nullptr || buffer == nullptr || maxCount <= 0) return 0;
  std::size_t n = std::min(window->text.size(), static_cast<std::size_t>(maxCount - 1));
  std::memcpy(buffer, window->text.data(), n);
  buffer[n] = '\0';
  return static_cast<int>(n);
}

int GetWindowTextLengthA(HWND window) { return window ? static_cast<int>(window->text.size()) : 0; }

BOOL SetWindowTextA(HWND window, LPCSTR text) {
  if (window == nullptr) return FALSE;
  std::string value = text ? text : "";
  if (window->text == value) return TRUE;
  window->text = std::move(value);
  if (TheFrontEnd) {
    if (window->IsDialog()) {
      TheFrontEnd->TitleChanged(window);
    } else {
      TheFrontEnd->ControlChanged(window);
    }
  }
  return TRUE;
}

UINT GetDlgItemTextA(HWND dialog, int id, LPSTR buffer, int maxCount) {
  Window* c = GetDlgItem(dialog, id);
  if (c == nullptr) {
    if (buffer && maxCount > 0) buffer[0] = '\0';
    return 0;
  }
  return static_cast<UINT>(GetWindowTextA(c, buffer, maxCount));
}

BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text) { return SetWindowTextA(GetDlgItem(dialog, id), text); }

HWND SetFocus(HWND window) {
  if (window == nullptr) return nullptr;
  Window* dialog = window->IsDialog() ? window : window->parent;
  Window* previous = dialog->focus;
  dialog->focus = window;
  // Told even when the stand-in's focus stays: the user may have moved the front end's focus
  // since, by means the program never hears of (a click, Tab).
  if (TheFrontEnd) TheFrontEnd->FocusChanged(window);
  return previous;
}

HWND GetFocus() {
  Window* front = FrontDialog();
  return front ? front->focus : nullptr;
}

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  if (TheFrontEnd == nullptr) return (type & MB_TYPEMASK) == MB_YESNO ? IDNO : IDOK;
  return TheFrontEnd->ShowMessageBox(owner, text ? text : "", caption ? caption : "Error", type);
}
LONG_PTR SetWindowLongPtrA(HWND window, int index, LONG_PTR value) {
  // A dialog's answer to a message matters only to Windows' own senders; none of the stand-in's
  // messages reads it.
  (void)window, (void)index, (void)value;
  return 0;
}
