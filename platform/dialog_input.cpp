// The user's input as the dialog manager hands it to the dialog in front: clicks, selections,
// typing, keys and their mnemonics, Enter and Escape, a new size; and the questions a front end
// asks a dialog (its size limits, a list item's tooltip).
#include <algorithm>
#include <cctype>
#include <cstring>

#include "platform/frontend.h"
#include "platform/window.h"
#include "platform/window_state.h"

namespace platform {

using namespace internal;

namespace {

// The letter a control's text marks with '&' ("&&" is an ampersand), or 0.
char MnemonicOf(const std::string& text) {
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != '&') continue;
    if (text[i + 1] != '&') return static_cast<char>(std::toupper(static_cast<unsigned char>(text[i + 1])));
    ++i;
  }
  return 0;
}

// Alt and a control's marked letter, as the dialog manager takes it: a button is pressed; a label
// gives the focus to the next tab stop after it. The search starts after the focused control, so
// that two controls marked with one letter take turns.
void PressMnemonic(HWND dialog, char letter) {
  if (letter == 0) return;
  auto& children = dialog->children;
  const std::size_t n = children.size();
  std::size_t start = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (children[i].get() == dialog->focus) start = i + 1;
  }
  for (std::size_t k = 0; k < n; ++k) {
    Window* c = children[(start + k) % n].get();
    if (c->IsList() || c->control == ControlKind::Edit || MnemonicOf(c->text) != letter) continue;
    if (c->control == ControlKind::PushButton || c->control == ControlKind::DefPushButton) {
      SetFocus(c);
      SendCommand(dialog, c->id, BN_CLICKED, c);
      return;
    }
    // The next tab stop after the label, going on from the first control after the last.
    const std::size_t at = (start + k) % n;
    for (std::size_t step = 1; step < n; ++step) {
      Window* follower = children[(at + step) % n].get();
      if (follower->style & WS_TABSTOP) {
        SetFocus(follower);
        return;
      }
    }
    return;
  }
}

// A key goes first to the message filters, as the modal loop of a dialog hands each message to
// them; one that no filter takes does what the dialog manager does with it.
void DeliverKey(HWND dialog, const Input& input) {
  const bool alt = (input.item & FALT) != 0;
  MSG msg{};
  msg.hwnd = dialog->focus ? dialog->focus : dialog;
  msg.message = alt ? WM_SYSKEYDOWN : WM_KEYDOWN;
  msg.wParam = static_cast<WPARAM>(input.id);
  msg.lParam = alt ? (1 << 29) : 0;  // the context code: Alt is down
  HeldModifiers = input.item & (FCONTROL | FALT | FSHIFT);
  struct Release {
    ~Release() { HeldModifiers = 0; }
  } release;
  if (!MessageFilters.empty() &&
      MessageFilters.front()->proc(MSGF_DIALOGBOX, 0, reinterpret_cast<LPARAM>(&msg)) != 0) {
    return;
  }
  // Alt+F4 is the system menu's Close.
  if (input.id == VK_F4 && HeldModifiers == FALT) {
    SendCommand(dialog, IDCANCEL, BN_CLICKED, dialog->Child(IDCANCEL));
    return;
  }
  if ((HeldModifiers & ~FSHIFT) == FALT) PressMnemonic(dialog, static_cast<char>(input.id));
}

}  // namespace

namespace internal {

void DeliverSize(HWND dialog, const Input& input) {
  if (input.items.size() != 2) return;
  POINT minimum{}, maximum{};
  TrackSizeLimits(dialog, minimum, maximum);
  const LONG width = std::clamp<LONG>(input.items[0], minimum.x, maximum.x);
  const LONG height = std::clamp<LONG>(input.items[1], minimum.y, maximum.y);
  dialog->rect = RECT{0, 0, width, height};
  if (dialog->proc) {
    dialog->proc(dialog, WM_SIZE, input.item == static_cast<int>(SIZE_MAXIMIZED) ? SIZE_MAXIMIZED : SIZE_RESTORED,
                 MAKELPARAM(static_cast<WORD>(width), static_cast<WORD>(height)));
  }
}

}  // namespace internal

void TrackSizeLimits(HWND dialog, POINT& minimum, POINT& maximum) {
  MINMAXINFO info{};
  info.ptMaxTrackSize = POINT{0x7FFF, 0x7FFF};
  if (dialog && dialog->proc) {
    dialog->proc(dialog, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
  }
  minimum = info.ptMinTrackSize;
  maximum = info.ptMaxTrackSize;
  maximum.x = std::max(maximum.x, minimum.x);
  maximum.y = std::max(maximum.y, minimum.y);
}

std::string ItemTip(HWND list, int item) {
  if (list == nullptr || !list->IsList() || list->parent == nullptr || list->parent->proc == nullptr) {
    return {};
  }
  // Long work may be half done; its Catalogue is not asked.
  if (BusyDepth > 0) return {};
  NMTTDISPINFOA info{};
  info.hdr.hwndFrom = list;
  info.hdr.idFrom = static_cast<UINT_PTR>(list->id);
  info.hdr.code = TTN_GETDISPINFOA;
  info.lParam = item;
  list->parent->proc(list->parent, WM_NOTIFY, static_cast<WPARAM>(list->id), reinterpret_cast<LPARAM>(&info));
  if (info.lpszText != nullptr) return info.lpszText;
  return std::string(info.szText, strnlen(info.szText, sizeof info.szText));
}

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
      SendCommand(dialog, input.id, EN_CHANGE, control);
      return;
    case Input::Kind::Key:
      DeliverKey(dialog, input);
      return;
    case Input::Kind::ContextMenu: {
      if (control == nullptr || dialog->proc == nullptr) return;
      SetFocus(control);
      // From the keyboard the point is -1, -1; otherwise it counts from the dialog's client area,
      // which the stand-in puts at the screen's origin.
      LPARAM at = -1;
      if (input.items.size() == 2) {
        at = MAKELPARAM(static_cast<WORD>(input.items[0]), static_cast<WORD>(input.items[1]));
      }
      dialog->proc(dialog, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(control), at);
      return;
    }
    case Input::Kind::Drop:
      DeliverDrop(dialog, input);
      return;
    case Input::Kind::Size:
      DeliverSize(dialog, input);
      return;
    case Input::Kind::Mouse:
      DeliverMouse(dialog, input);
      return;
    case Input::Kind::DragOver:
    case Input::Kind::DragLeave:
      DeliverDragOver(dialog, input);
      return;
    case Input::Kind::FileChanged:
      DeliverFileChanged(input.text);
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
