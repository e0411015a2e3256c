#include "platform/window.h"

#include <algorithm>
#include <cstring>

#include "platform/frontend.h"

namespace platform {

namespace {

FrontEnd* TheFrontEnd = nullptr;
int BusyDepth = 0;
std::vector<Window*> Dialogs;  // every dialog that exists, the one in front last

int TemplateId(LPCSTR name) {
  return static_cast<int>(reinterpret_cast<std::uintptr_t>(name) & 0xFFFF);
}

std::unique_ptr<Window> MakeDialog(LPCSTR templateName, HWND owner, DLGPROC proc) {
  const DialogTemplate* t = FindDialogTemplate(TemplateId(templateName));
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
      control->list = std::make_unique<ListBoxModel>((c.style & LBS_SORT) != 0,
                                                     (c.style & LBS_EXTENDEDSEL) != 0);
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
  if (dialog->proc && dialog->proc(dialog, WM_INITDIALOG, 0, initParam) != 0) {
    if (Window* first = FirstTabStop(dialog)) SetFocus(first);
  }
}

void ForgetDialog(Window* dialog) {
  Dialogs.erase(std::remove(Dialogs.begin(), Dialogs.end(), dialog), Dialogs.end());
}

// Tells the front end that a control's items, selection or text changed, whoever changed them.
void Changed(HWND control) {
  if (TheFrontEnd) TheFrontEnd->ControlChanged(control);
}

LRESULT SendCommand(HWND dialog, int id, WORD code, HWND control) {
  if (dialog->proc == nullptr) return 0;
  return dialog->proc(dialog, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), code),
                      reinterpret_cast<LPARAM>(control));
}

LRESULT ListMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  ListBoxModel& list = *window->list;
  const int index = static_cast<int>(static_cast<std::intptr_t>(wParam));
  switch (message) {
    case LB_RESETCONTENT:
      list.Clear();
      Changed(window);
      return 0;
    case LB_ADDSTRING: {
      int at = list.Add(reinterpret_cast<const char*>(lParam));
      Changed(window);
      return at;
    }
    case LB_DELETESTRING:
      if (!list.Remove(index)) return LB_ERR;
      Changed(window);
      return list.Count();
    case LB_GETCOUNT:
      return list.Count();
    case LB_GETTEXT: {
      const std::string* text = list.Text(index);
      if (text == nullptr) return LB_ERR;
      std::memcpy(reinterpret_cast<char*>(lParam), text->c_str(), text->size() + 1);
      return static_cast<LRESULT>(text->size());
    }
    case LB_GETTEXTLEN: {
      const std::string* text = list.Text(index);
      return text == nullptr ? LB_ERR : static_cast<LRESULT>(text->size());
    }
    case LB_FINDSTRINGEXACT: {
      int found = list.FindExact(index, reinterpret_cast<const char*>(lParam));
      return found < 0 ? LB_ERR : found;
    }
    case LB_GETCURSEL:
      if (list.multiple()) {
        std::vector<int> s = list.SelectedItems();
        return s.empty() ? LB_ERR : s.front();
      }
      return list.CurrentSelection() < 0 ? LB_ERR : list.CurrentSelection();
    case LB_SETCURSEL: {
      if (list.multiple()) return LB_ERR;
      bool ok = list.SetCurrentSelection(index < 0 ? -1 : index);
      Changed(window);
      return (!ok || index < 0) ? LB_ERR : index;
    }
    case LB_SETSEL: {
      if (!list.multiple()) return LB_ERR;
      int at = static_cast<int>(lParam);
      if (!list.SetSelected(at, wParam != 0)) return LB_ERR;
      Changed(window);
      return 0;
    }
    case LB_GETSEL:
      if (index < 0 || index >= list.Count()) return LB_ERR;
      return list.IsSelected(index) ? 1 : 0;
    case LB_GETSELCOUNT:
      return list.multiple() ? list.SelectedCount() : LB_ERR;
    case LB_GETSELITEMS: {
      if (!list.multiple()) return LB_ERR;
      std::vector<int> s = list.SelectedItems();
      std::size_t n = std::min(s.size(), static_cast<std::size_t>(wParam));
      std::copy_n(s.begin(), n, reinterpret_cast<int*>(lParam));
      return static_cast<LRESULT>(n);
    }
    default:
      return 0;
  }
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

void DeliverInput(HWND dialog, const Input& input) {
  Window* control = dialog->Child(input.id);
  switch (input.kind) {
    case Input::Kind::Click:
      if (control && control->IsList()) return;
      if (control) SetFocus(control);
      SendCommand(dialog, input.id, BN_CLICKED, control);
      return;
    case Input::Kind::Menu:
      SendCommand(dialog, input.id, 0, nullptr);
      return;
    case Input::Kind::Select: {
      if (control == nullptr || !control->IsList()) return;
      control->list->SetSelection(input.items);
      SetFocus(control);
      Changed(control);
      if (control->style & LBS_NOTIFY) SendCommand(dialog, input.id, LBN_SELCHANGE, control);
      return;
    }
    case Input::Kind::DoubleClick: {
      if (control == nullptr || !control->IsList()) return;
      ListBoxModel& list = *control->list;
      if (input.item < 0 || input.item >= list.Count()) return;
      SetFocus(control);
      if (!list.IsSelected(input.item)) {
        if (list.multiple()) {
          list.SetSelected(input.item, true);
        } else {
          list.SetCurrentSelection(input.item);
        }
        Changed(control);
        if (control->style & LBS_NOTIFY) SendCommand(dialog, input.id, LBN_SELCHANGE, control);
      }
      if (control->style & LBS_NOTIFY) SendCommand(dialog, input.id, LBN_DBLCLK, control);
      return;
    }
    case Input::Kind::Type:
      if (control == nullptr || control->control != ControlKind::Edit) return;
      control->text = input.text;
      SetFocus(control);
      Changed(control);
      return;
    case Input::Kind::Enter: {
      // The control the user pressed Enter in has the focus, so the procedure can tell where the
      // key came from.
      if (control && !control->IsDialog()) SetFocus(control);
      // The default push button answers Enter; with none, the dialog hears IDOK.
      for (auto& c : dialog->children) {
        if (c->control == ControlKind::DefPushButton) {
          SendCommand(dialog, c->id, BN_CLICKED, c.get());
          return;
        }
      }
      SendCommand(dialog, IDOK, BN_CLICKED, dialog->Child(IDOK));
      return;
    }
    case Input::Kind::Escape:
    case Input::Kind::Close:
      SendCommand(dialog, IDCANCEL, BN_CLICKED, dialog->Child(IDCANCEL));
      return;
  }
}

}  // namespace platform

using namespace platform;

Window* Window::Child(int controlId) const {
  for (auto& c : children) {
    if (c->id == controlId && controlId != -1) return c.get();
  }
  return nullptr;
}

const MenuTemplate* Window::Menu() const {
  if (dialogTemplate == nullptr || dialogTemplate->menuId == 0) return nullptr;
  return FindMenuTemplate(dialogTemplate->menuId);
}

INT_PTR DialogBoxParamA(HINSTANCE, LPCSTR templateName, HWND owner, DLGPROC proc,
                        LPARAM initParam) {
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

HWND CreateDialogParamA(HINSTANCE, LPCSTR templateName, HWND owner, DLGPROC proc,
                        LPARAM initParam) {
  std::unique_ptr<Window> dialog = MakeDialog(templateName, owner, proc);
  if (!dialog) return nullptr;
  Window* d = dialog.get();
  Modeless.push_back(std::move(dialog));
  OpenDialog(d, initParam);
  return d;
}

BOOL DestroyWindow(HWND window) {
  auto it = std::find_if(Modeless.begin(), Modeless.end(),
                         [&](const std::unique_ptr<Window>& w) { return w.get() == window; });
  if (it == Modeless.end()) return FALSE;
  ForgetDialog(window);
  Modeless.erase(it);
  return TRUE;
}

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

int GetWindowTextLengthA(HWND window) {
  return window ? static_cast<int>(window->text.size()) : 0;
}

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

BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text) {
  return SetWindowTextA(GetDlgItem(dialog, id), text);
}

HWND SetFocus(HWND window) {
  if (window == nullptr) return nullptr;
  Window* dialog = window->IsDialog() ? window : window->parent;
  Window* previous = dialog->focus;
  dialog->focus = window;
  if (TheFrontEnd && previous != window) TheFrontEnd->FocusChanged(window);
  return previous;
}

HWND GetFocus() {
  Window* front = FrontDialog();
  return front ? front->focus : nullptr;
}

LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (window == nullptr) return 0;
  if (window->IsList()) return ListMessage(window, message, wParam, lParam);
  if (window->IsDialog() && window->proc) return window->proc(window, message, wParam, lParam);
  return 0;
}

LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam) {
  return SendMessageA(GetDlgItem(dialog, id), message, wParam, lParam);
}

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  if (TheFrontEnd == nullptr) return (type & MB_TYPEMASK) == MB_YESNO ? IDNO : IDOK;
  return TheFrontEnd->ShowMessageBox(owner, text ? text : "", caption ? caption : "Error", type);
}
