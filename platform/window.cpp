/*
 * Stands in for the part of the Win32 dialog API a program calls, with no real windows behind it.
 * Dialogs are built from templates into Window trees, and a FrontEnd shows them and supplies the
 * user's actions as Input values. DeliverInput turns each action into the messages Windows would
 * send and calls the dialog's procedure directly; the procedure calls back into the API functions
 * here, which change the tree and tell the front end. The front end, open dialogs, filters,
 * capture and pointer are file-wide state without locks, so a front end must be set before a modal
 * dialog can run.
 */
#include "platform/window.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "platform/frontend.h"

// What a drop handle holds: the dropped paths, and where they were dropped.
struct DropTag {
  std::vector<std::string> files;
  POINT point{};
};

namespace platform {

namespace {

// Not owned here. While it is null, modal dialogs are refused and message boxes answer by
// themselves, so code that may run without a front end tests it first.
FrontEnd* TheFrontEnd = nullptr;
// How many SetBusy(true) calls are still open. Above zero, ItemTip, BeginDrag and CursorAt answer
// without calling the dialog procedure.
int BusyDepth = 0;
// Plain pointers, not owners: DialogBoxParamA or Modeless holds the Window, so ForgetDialog must
// take it out of here before it is freed.
std::vector<Window*> Dialogs;  // every dialog that exists, the one in front last

// The modifier keys held during the key being delivered: what GetKeyState would say.
int HeldModifiers = 0;

// The mouse: the window that holds it, where the pointer was last (the stand-in's screen is the
// client area of the dialog in front) and the shape the program last gave it.
HWND Capture = nullptr;
// Set by DeliverMouse and CursorAt, read by GetCursorPos. Drops and drags carry their own point
// and leave this one alone.
POINT Pointer{};
// 0 means that no shape has been set; CursorAt relies on this to tell whether the procedure
// answered.
int CursorShape = 0;

// The address of a Hook is the HHOOK the program holds. That is why the list stores pointers:
// inserting at the front moves the pointers, not the hooks, and handles given out earlier stay
// valid.
struct Hook {
  HOOKPROC proc;
};
std::vector<std::unique_ptr<Hook>> MessageFilters;  // the newest first, as Windows calls them

// Rounds to the nearest whole number, halves away from zero, for a positive denominator. 7 * 6 / 4
// is 10.5: (42 + 2) / 4 gives 11, and -7 gives -11, because the negative case is worked out on the
// positive product. The 64-bit product keeps the multiplication from overflowing.
int RoundedMulDiv(int value, int numerator, int denominator) {
  const long long product = static_cast<long long>(value) * numerator;
  const long long half = denominator / 2;
  return static_cast<int>(product >= 0 ? (product + half) / denominator
                                       : -((-product + half) / denominator));
}

// A horizontal unit is a quarter of the font's base width, a vertical one an eighth of its height.
// Position and size are rounded separately and then added, so equal sizes in units stay equal in
// pixels wherever they stand. With a base width of 6, x = 7 and cx = 7 give left 11 and right 22,
// although 14 units in one step would be 21.
RECT DialogUnitsToPixels(const Window* dialog, int x, int y, int cx, int cy) {
  const int left = RoundedMulDiv(x, dialog->baseUnitX, 4);
  const int top = RoundedMulDiv(y, dialog->baseUnitY, 8);
  return RECT{left, top, left + RoundedMulDiv(cx, dialog->baseUnitX, 4),
              top + RoundedMulDiv(cy, dialog->baseUnitY, 8)};
}

// Every control where the template puts it, in the pixels of the dialog's font.
void LayOut(Window* dialog) {
  // The dialog itself is put at 0, 0 whatever its template's x and y say, because its client area
  // serves as the screen. Controls keep their template position, counted from the dialog's corner.
  dialog->rect = DialogUnitsToPixels(dialog, 0, 0, dialog->cx, dialog->cy);
  for (auto& c : dialog->children) c->rect = DialogUnitsToPixels(dialog, c->x, c->y, c->cx, c->cy);
}

// A resource id travels in the low 16 bits of the name pointer, as MAKEINTRESOURCE packs it. The
// pointer is never followed, so the callers here must be given ids and not text names.
int TemplateId(LPCSTR name) {
  return static_cast<int>(reinterpret_cast<std::uintptr_t>(name) & 0xFFFF);
}

// Builds the whole tree but announces nothing and calls no procedure; that is OpenDialog's part.
// An unknown template id gives null, which both dialog-creating functions check for.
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
  // The menu is copied out of the template, so that InsertMenuA and DeleteMenu change only this
  // dialog's menu and the next dialog from the same template starts with the original items.
  if (const MenuTemplate* bar = t->menuId != 0 ? FindMenuTemplate(t->menuId) : nullptr) {
    dialog->menu = std::make_unique<MenuTag>();
    for (const MenuPopupTemplate& p : bar->popups) {
      MenuTag::Item popup;
      popup.text = p.text;
      popup.rightJustified = p.rightJustified;
      popup.popup = std::make_unique<MenuTag>();
      // Bar entries hold one level of items; the null popup marks each of these as a command
      // rather than a submenu, which is what FindItem goes by.
      for (const MenuItemTemplate& item : p.items) popup.popup->items.push_back(MenuTag::Item{item.text, item.id, false, nullptr});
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
    // The raw pointer stays good when the dialog's unique_ptr is moved to another owner, since the
    // Window itself does not move.
    control->parent = dialog.get();
    // Sorting and multiple selection are fixed here from the style bits. Only list boxes get a
    // model, and ListMessage uses it without a null test.
    if (c.kind == ControlKind::ListBox) {
      control->list = std::make_unique<ListBoxModel>((c.style & LBS_SORT) != 0,
                                                     (c.style & LBS_EXTENDEDSEL) != 0);
      control->text.clear();
    }
    dialog->children.push_back(std::move(control));
  }
  return dialog;
}

// Goes by template order and looks at the style bit only. Null when no control is a tab stop, and
// OpenDialog then leaves the focus unset.
Window* FirstTabStop(HWND dialog) {
  for (auto& c : dialog->children) {
    if (c->style & WS_TABSTOP) return c.get();
  }
  return nullptr;
}

// Creates the dialog, announces it and runs WM_INITDIALOG, which may end it at once.
void OpenDialog(Window* dialog, LPARAM initParam) {
  // Entered in the list before anyone is told, so that FrontDialog already names this dialog while
  // the front end and WM_INITDIALOG run.
  Dialogs.push_back(dialog);
  if (TheFrontEnd) TheFrontEnd->DialogOpened(dialog);
  // After the front end has named the font's size, before the procedure looks at any place.
  LayOut(dialog);
  // A nonzero answer to WM_INITDIALOG asks for the default focus. A procedure that has set the
  // focus itself answers 0, and its choice is kept.
  if (dialog->proc && dialog->proc(dialog, WM_INITDIALOG, 0, initParam) != 0) {
    if (Window* first = FirstTabStop(dialog)) SetFocus(first);
  }
}

// Also drops the capture if this dialog or one of its controls holds it; otherwise Capture would
// point at a freed Window.
void ForgetDialog(Window* dialog) {
  Dialogs.erase(std::remove(Dialogs.begin(), Dialogs.end(), dialog), Dialogs.end());
  if (Capture == dialog || (Capture != nullptr && Capture->parent == dialog)) Capture = nullptr;
}

// Tells the front end that a control's items, selection or text changed, whoever changed them.
void Changed(HWND control) {
  if (TheFrontEnd) TheFrontEnd->ControlChanged(control);
}

// The id goes in the low word of wParam and the code in the high word. BN_CLICKED is 0, the same
// code a menu command carries, so the control handle in lParam is what tells a button from a menu
// item.
LRESULT SendCommand(HWND dialog, int id, WORD code, HWND control) {
  if (dialog->proc == nullptr) return 0;
  return dialog->proc(dialog, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), code),
                      reinterpret_cast<LPARAM>(control));
}

LRESULT ListMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  ListBoxModel& list = *window->list;
  // Going through the signed type keeps an index of -1 as -1, which LB_SETCURSEL takes as "select
  // nothing". Some messages use wParam otherwise: LB_SETSEL passes the on/off state there and the
  // item in lParam.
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
      // Copies the terminating zero too, so the caller's buffer must hold LB_GETTEXTLEN + 1 bytes.
      // No size is passed that could be checked here. The returned length leaves the terminator
      // out.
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
      // No caret item is kept, so a multiple-selection list answers with the first entry of its
      // selection instead.
      if (list.multiple()) {
        std::vector<int> s = list.SelectedItems();
        return s.empty() ? LB_ERR : s.front();
      }
      return list.CurrentSelection() < 0 ? LB_ERR : list.CurrentSelection();
    case LB_SETCURSEL: {
      if (list.multiple()) return LB_ERR;
      bool ok = list.SetCurrentSelection(index < 0 ? -1 : index);
      Changed(window);
      // Clearing the selection with -1 returns LB_ERR even though it worked, as Windows does; a
      // caller must not take that answer as a failure.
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
    case LB_SETCARETINDEX:
      if (index < 0 || index >= list.Count()) return LB_ERR;
      // The caret is what a view scrolls into sight; the stand-in keeps no caret of its own.
      Changed(window);
      return 0;
    case LB_GETITEMDATA:
      if (index < 0 || index >= list.Count()) return LB_ERR;
      return static_cast<LRESULT>(list.Data(index));
    case LB_SETITEMDATA:
      return list.SetData(index, static_cast<std::uintptr_t>(lParam)) ? 0 : LB_ERR;
    case LB_ITEMFROMPOINT: {
      // The front end knows which rows it shows where; the high word says the point is past
      // the items, the low word is then the nearest one.
      const POINT at{static_cast<short>(LOWORD(static_cast<WPARAM>(lParam))),
                     static_cast<short>(HIWORD(static_cast<WPARAM>(lParam)))};
      // Without a front end no item can be hit, so the answer is "outside". With 5 items, a hit on
      // item 2 gives low word 2 and high word 0, a miss gives 4 and 1, and an empty list gives 0
      // and 1.
      int item = TheFrontEnd ? TheFrontEnd->ItemFromPoint(window, at) : -1;
      if (item >= 0 && item < list.Count()) return MAKELPARAM(static_cast<WORD>(item), 0);
      return MAKELPARAM(static_cast<WORD>(list.Count() > 0 ? list.Count() - 1 : 0), 1);
    }
    case LB_GETSELITEMS: {
      if (!list.multiple()) return LB_ERR;
      std::vector<int> s = list.SelectedItems();
      // wParam is the room in the caller's array, counted in ints. A longer selection is cut to
      // fit, and the answer is the number copied, not the number selected.
      std::size_t n = std::min(s.size(), static_cast<std::size_t>(wParam));
      std::copy_n(s.begin(), n, reinterpret_cast<int*>(lParam));
      return static_cast<LRESULT>(n);
    }
    default:
      return 0;
  }
}

LRESULT ProgressMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case PBM_SETRANGE32: {
      // Packed before the fields change, because the message answers with the old range: low limit
      // in the low word, high limit in the high word.
      const LRESULT before = MAKELPARAM(static_cast<WORD>(window->rangeLow), static_cast<WORD>(window->rangeHigh));
      window->rangeLow = static_cast<int>(static_cast<std::intptr_t>(wParam));
      // The upper limit is raised to the lower one when it is smaller, since std::clamp requires
      // ordered limits. The position is then pulled inside: at 80 with a new range of 0 to 50 it
      // becomes 50.
      window->rangeHigh = std::max(window->rangeLow, static_cast<int>(lParam));
      window->position = std::clamp(window->position, window->rangeLow, window->rangeHigh);
      Changed(window);
      return before;
    }
    case PBM_SETPOS: {
      const int before = window->position;
      const int wanted = std::clamp(static_cast<int>(static_cast<std::intptr_t>(wParam)), window->rangeLow,
                                    window->rangeHigh);
      // The front end hears only of real movement, so a program may send the same position again
      // and again without causing redraws. The old position is returned either way.
      if (wanted != before) {
        window->position = wanted;
        Changed(window);
      }
      return before;
    }
    case PBM_GETPOS:
      return window->position;
    case PBM_GETRANGE:
      return wParam != 0 ? window->rangeLow : window->rangeHigh;
    default:
      return 0;
  }
}

// The letter a control's text marks with '&' ("&&" is an ampersand), or 0.
char MnemonicOf(const std::string& text) {
  // "Save &As" gives 'A'; in "R&&D &x" the doubled pair is stepped over and the result is 'X'. A
  // single '&' at the very end marks nothing. Upper case is needed because PressMnemonic compares
  // with a key code, and letter keys have the codes of capital letters.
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
  // Stays 0 when no control has the focus. It becomes n when the last one has it, and the % n
  // below brings that back to the first control. The focused control itself is tried last.
  std::size_t start = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (children[i].get() == dialog->focus) start = i + 1;
  }
  for (std::size_t k = 0; k < n; ++k) {
    Window* c = children[(start + k) % n].get();
    // In lists and edit fields the text is content, not a label, so an '&' there must not act as a
    // mark.
    if (c->IsList() || c->control == ControlKind::Edit || MnemonicOf(c->text) != letter) continue;
    if (c->control == ControlKind::PushButton || c->control == ControlKind::DefPushButton) {
      SetFocus(c);
      SendCommand(dialog, c->id, BN_CLICKED, c);
      return;
    }
    // The next tab stop after the label, going on from the first control after the last.
    const std::size_t at = (start + k) % n;
    // Tries every other control once and never the label itself: with 5 controls and the label at
    // 3, the order is 4, 0, 1, 2. If none is a tab stop, the focus stays where it is.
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
  // For a key, input.id is the virtual-key code and input.item holds the modifier flags in the
  // FCONTROL, FALT and FSHIFT bits that accelerator tables use.
  const bool alt = (input.item & FALT) != 0;
  MSG msg{};
  msg.hwnd = dialog->focus ? dialog->focus : dialog;
  msg.message = alt ? WM_SYSKEYDOWN : WM_KEYDOWN;
  msg.wParam = static_cast<WPARAM>(input.id);
  msg.lParam = alt ? (1 << 29) : 0;  // the context code: Alt is down
  // Must be set before the filters run, because TranslateAcceleratorA, which a filter may call,
  // compares its entries with this value.
  HeldModifiers = input.item & (FCONTROL | FALT | FSHIFT);
  // Clears the modifiers on every way out, the early returns and exceptions included, so that they
  // do not outlast the key.
  struct Release {
    ~Release() { HeldModifiers = 0; }
  } release;
  // Only the newest filter is called. Older ones get the key when it passes it on through
  // CallNextHookEx; a nonzero answer means the key has been used up.
  if (!MessageFilters.empty() &&
      MessageFilters.front()->proc(MSGF_DIALOGBOX, 0, reinterpret_cast<LPARAM>(&msg)) != 0) {
    return;
  }
  // Alt+F4 is the system menu's Close.
  if (input.id == VK_F4 && HeldModifiers == FALT) {
    SendCommand(dialog, IDCANCEL, BN_CLICKED, dialog->Child(IDCANCEL));
    return;
  }
  // Shift may be held along with Alt, but Ctrl may not: Ctrl+Alt with a letter presses nothing.
  if ((HeldModifiers & ~FSHIFT) == FALT) PressMnemonic(dialog, static_cast<char>(input.id));
}

void DeliverSize(HWND dialog, const Input& input) {
  if (input.items.size() != 2) return;
  POINT minimum{}, maximum{};
  // Asked anew for each resize, since the procedure may answer differently as its content changes.
  // The result is always ordered, which the two clamps below need.
  TrackSizeLimits(dialog, minimum, maximum);
  const LONG width = std::clamp<LONG>(input.items[0], minimum.x, maximum.x);
  const LONG height = std::clamp<LONG>(input.items[1], minimum.y, maximum.y);
  // Stored before WM_SIZE goes out, so that GetClientRect already gives the new size while the
  // procedure arranges its controls. No control is moved here; that is left to the procedure and
  // MoveWindow.
  dialog->rect = RECT{0, 0, width, height};
  if (dialog->proc) {
    dialog->proc(dialog, WM_SIZE, input.item == static_cast<int>(SIZE_MAXIMIZED) ? SIZE_MAXIMIZED : SIZE_RESTORED,
                 MAKELPARAM(static_cast<WORD>(width), static_cast<WORD>(height)));
  }
}

// Where a drag or drop of the user's lands: the point given, or the middle of the dialog.
POINT DropPoint(HWND dialog, const Input& input) {
  if (input.items.size() == 2) return POINT{input.items[0], input.items[1]};
  // A dialog of 300 by 200 pixels gives 150, 100.
  return POINT{(dialog->rect.right - dialog->rect.left) / 2, (dialog->rect.bottom - dialog->rect.top) / 2};
}

// The dialog is its own sender here, with id 0, which sets these notices apart from the ones a
// list sends under its control id. A dialog that has not called DragAcceptFiles hears nothing.
void DeliverDragOver(HWND dialog, const Input& input) {
  if (!dialog->acceptsFiles || dialog->proc == nullptr) return;
  NMDRAGFILES info{};
  info.hdr = NMHDR{dialog, 0, input.kind == Input::Kind::DragOver ? DFN_DRAGOVER : DFN_DRAGLEAVE};
  info.pt = DropPoint(dialog, input);
  dialog->proc(dialog, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&info));
}

void DeliverMouse(HWND dialog, const Input& input) {
  if (input.items.size() != 2 || dialog->proc == nullptr) return;
  const UINT message = static_cast<UINT>(input.item);
  // input.item carries the message number itself; anything but the left button and plain movement
  // is dropped.
  if (message != WM_LBUTTONDOWN && message != WM_MOUSEMOVE && message != WM_LBUTTONUP) return;
  // Set before the procedure runs, so that GetCursorPos inside the handler agrees with the point
  // in the message.
  Pointer = POINT{input.items[0], input.items[1]};
  const WPARAM buttons = message == WM_LBUTTONUP ? 0 : (message == WM_LBUTTONDOWN ? MK_LBUTTON : 0);
  dialog->proc(dialog, message, buttons,
               MAKELPARAM(static_cast<WORD>(input.items[0]), static_cast<WORD>(input.items[1])));
}

void DeliverDrop(HWND dialog, const Input& input) {
  if (!dialog->acceptsFiles || dialog->proc == nullptr) return;
  auto drop = std::make_unique<DropTag>();
  drop->point = DropPoint(dialog, input);
  std::size_t at = 0;
  // The paths come in one string with zero bytes between them. Empty pieces are skipped, so "a",
  // zero, zero, "b" gives two files, and a closing zero adds none.
  while (at < input.text.size()) {
    std::size_t end = input.text.find('\0', at);
    if (end == std::string::npos) end = input.text.size();
    if (end > at) drop->files.push_back(input.text.substr(at, end - at));
    at = end + 1;
  }
  // With no path left nothing is sent, and the DropTag is freed here because it has not been
  // released yet.
  if (drop->files.empty()) return;
  // The program owns the handle until it calls DragFinish.
  dialog->proc(dialog, WM_DROPFILES, reinterpret_cast<WPARAM>(drop.release()), 0);
}

}  // namespace

void TrackSizeLimits(HWND dialog, POINT& minimum, POINT& maximum) {
  MINMAXINFO info{};
  // The limits offered to the program before it changes them: from 0 up to 32767 each way. They
  // stand as they are when there is no dialog or procedure to ask.
  info.ptMaxTrackSize = POINT{0x7FFF, 0x7FFF};
  if (dialog && dialog->proc) {
    dialog->proc(dialog, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
  }
  minimum = info.ptMinTrackSize;
  maximum = info.ptMaxTrackSize;
  // If the program's minimum exceeds its maximum, the minimum wins, so callers can pass both
  // straight to std::clamp.
  maximum.x = std::max(maximum.x, minimum.x);
  maximum.y = std::max(maximum.y, minimum.y);
}

std::string ItemTip(HWND list, int item) {
  if (list == nullptr || !list->IsList() || list->parent == nullptr || list->parent->proc == nullptr) {
    return {};
  }
  // Long work may be half done; its Catalogue is not asked.
  if (BusyDepth > 0) return {};
  // Zeroed, so a procedure that ignores the notice leaves an empty tip. It can answer by pointing
  // lpszText at its own text, which is looked at first, or by filling szText.
  NMTTDISPINFOA info{};
  info.hdr.hwndFrom = list;
  info.hdr.idFrom = static_cast<UINT_PTR>(list->id);
  info.hdr.code = TTN_GETDISPINFOA;
  info.lParam = item;
  list->parent->proc(list->parent, WM_NOTIFY, static_cast<WPARAM>(list->id),
                     reinterpret_cast<LPARAM>(&info));
  if (info.lpszText != nullptr) return info.lpszText;
  // The length is bounded by the array, because text that fills szText completely has no
  // terminating zero.
  return std::string(info.szText, strnlen(info.szText, sizeof info.szText));
}

std::string BeginDrag(HWND list) {
  if (list == nullptr || !list->IsList() || list->parent == nullptr || list->parent->proc == nullptr) {
    return {};
  }
  if (BusyDepth > 0) return {};
  // The procedure answers LVN_BEGINDRAG by sending WM_COPYDATA to the list, which SendMessageA
  // stores in these two fields. They are emptied first so that an earlier answer is not taken for
  // this one.
  list->copyData.clear();
  list->copyDataKind = 0;
  NMHDR header{list, static_cast<UINT_PTR>(list->id), LVN_BEGINDRAG};
  list->parent->proc(list->parent, WM_NOTIFY, static_cast<WPARAM>(list->id),
                     reinterpret_cast<LPARAM>(&header));
  std::string files;
  // A kind of 0 means that nothing was offered, and the empty string returned then tells the
  // caller there is nothing to drag.
  if (list->copyDataKind != 0) files.assign(list->copyData.begin(), list->copyData.end());
  list->copyData.clear();
  list->copyDataKind = 0;
  return files;
}

void EndDrag(HWND list) {
  if (list == nullptr || !list->IsList() || list->parent == nullptr || list->parent->proc == nullptr) return;
  NMHDR header{list, static_cast<UINT_PTR>(list->id), DFN_DRAGDONE};
  list->parent->proc(list->parent, WM_NOTIFY, static_cast<WPARAM>(list->id), reinterpret_cast<LPARAM>(&header));
}

int CursorAt(HWND dialog, int x, int y) {
  if (dialog == nullptr || dialog->proc == nullptr || BusyDepth > 0) return 32512;
  Pointer = POINT{x, y};
  // Reset first, so that a shape left from an earlier call is not mistaken for this answer. If the
  // procedure calls no SetCursor, the default 32512 is returned.
  CursorShape = 0;
  dialog->proc(dialog, WM_SETCURSOR, reinterpret_cast<WPARAM>(dialog), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
  return CursorShape != 0 ? CursorShape : 32512;
}

void SetFrontEnd(FrontEnd* frontEnd) { TheFrontEnd = frontEnd; }
FrontEnd* CurrentFrontEnd() { return TheFrontEnd; }

// Calls may nest, and the front end hears only of the outermost pair: true, true, false, false
// takes the depth through 1, 2, 1, 0 and reports at the first 1 and at the 0. A false without a
// matching true is ignored, so the depth never goes below zero.
void SetBusy(bool busy) {
  if (!busy && BusyDepth == 0) return;
  BusyDepth += busy ? 1 : -1;
  if (TheFrontEnd && BusyDepth == (busy ? 1 : 0)) TheFrontEnd->BusyChanged(busy);
}

// The live list, not a copy: opening or closing a dialog changes it, so it must not be walked
// across a call that may do either.
const std::vector<Window*>& OpenDialogs() { return Dialogs; }
Window* FrontDialog() { return Dialogs.empty() ? nullptr : Dialogs.back(); }

void DeliverInput(HWND dialog, const Input& input) {
  // May be null. A click is still sent then, with a null handle, while the kinds that need a
  // certain control give up.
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
      // The model is changed before the procedure hears of it, so that a handler of LBN_SELCHANGE
      // reads the new selection. A selection the program sets through LB_SETCURSEL sends no such
      // notice.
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
      // The first click of a double-click would have selected the item, so that step and its
      // notice come before LBN_DBLCLK. In a multiple-selection list the item joins those already
      // selected.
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
      // Replaces the whole text instead of adding to it. EN_CHANGE comes from here alone;
      // SetWindowTextA changes the text without it.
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
          // The focus stays in the control where Enter was pressed; it does not move to the
          // button.
          SendCommand(dialog, c->id, BN_CLICKED, c.get());
          return;
        }
      }
      SendCommand(dialog, IDOK, BN_CLICKED, dialog->Child(IDOK));
      return;
    }
    case Input::Kind::Escape:
    case Input::Kind::Close:
      // Escape and the close box look the same to the procedure. IDCANCEL is sent even if the
      // dialog has no such button, with a null control handle.
      SendCommand(dialog, IDCANCEL, BN_CLICKED, dialog->Child(IDCANCEL));
      return;
  }
}

}  // namespace platform

using namespace platform;

Window* Window::Child(int controlId) const {
  for (auto& c : children) {
    // -1 is the id that labels share, so it never finds anything. Among controls with the same id,
    // the first in template order is returned.
    if (c->id == controlId && controlId != -1) return c.get();
  }
  return nullptr;
}


INT_PTR DialogBoxParamA(HINSTANCE, LPCSTR templateName, HWND owner, DLGPROC proc,
                        LPARAM initParam) {
  std::unique_ptr<Window> dialog = MakeDialog(templateName, owner, proc);
  if (!dialog || TheFrontEnd == nullptr) return -1;
  dialog->modal = true;
  Window* d = dialog.get();
  // Declared after the owning pointer and therefore destroyed before it: the dialog leaves the
  // open list while its memory is still valid, also when an exception ends the loop.
  struct Forget {
    Window* d;
    ~Forget() { ForgetDialog(d); }
  } forget{d};
  OpenDialog(d, initParam);
  // Tested before the first input is asked for, because WM_INITDIALOG may already have called
  // EndDialog. A handler may open another modal dialog, whose own loop then runs inside this
  // DeliverInput call.
  while (!d->ended) {
    Input input = TheFrontEnd->NextInput(d);
    DeliverInput(d, input);
  }
  if (TheFrontEnd) TheFrontEnd->DialogEnded(d, d->result);
  return d->result;
}

namespace {
// Owns the dialogs made by CreateDialogParamA until DestroyWindow; modal ones are owned by their
// running DialogBoxParamA call.
std::vector<std::unique_ptr<Window>> Modeless;
}

HWND CreateDialogParamA(HINSTANCE, LPCSTR templateName, HWND owner, DLGPROC proc,
                        LPARAM initParam) {
  std::unique_ptr<Window> dialog = MakeDialog(templateName, owner, proc);
  if (!dialog) return nullptr;
  Window* d = dialog.get();
  d->modeless = true;
  // Handed over before the dialog opens, so that DestroyWindow can already find it. No loop runs
  // here: input reaches a modeless dialog when the program calls PumpDialog.
  Modeless.push_back(std::move(dialog));
  OpenDialog(d, initParam);
  return d;
}

BOOL DestroyWindow(HWND window) {
  auto it = std::find_if(Modeless.begin(), Modeless.end(),
                         [&](const std::unique_ptr<Window>& w) { return w.get() == window; });
  // Modal dialogs and controls are not in Modeless and are refused.
  if (it == Modeless.end()) return FALSE;
  // The order matters: the front end and ForgetDialog still need the Window, and the erase frees
  // it. The handle is dead afterwards.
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
  // Negative when there is no front end to ask.
  return TheFrontEnd ? TheFrontEnd->ProgressDelay() : std::chrono::milliseconds(-1);
}

}  // namespace platform

BOOL EndDialog(HWND dialog, INT_PTR result) {
  if (dialog == nullptr || !dialog->IsDialog()) return FALSE;
  // Only marks the dialog. The procedure runs on to its end, and the loop in DialogBoxParamA stops
  // once the current input has been delivered; a later call before that replaces the result.
  dialog->ended = true;
  dialog->result = result;
  return TRUE;
}

HWND GetDlgItem(HWND dialog, int id) { return dialog ? dialog->Child(id) : nullptr; }

int GetDlgCtrlID(HWND control) { return control ? control->id : 0; }

int GetWindowTextA(HWND window, LPSTR buffer, int maxCount) {
  if (window == nullptr || buffer == nullptr || maxCount <= 0) return 0;
  // One byte is kept for the terminator: with maxCount 5, "Parcel" becomes "Parc" and 4 is
  // returned.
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
  // Setting the same text again is a success but is not reported, so the front end sees real
  // changes only. A null text counts as empty.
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
    // Leaves an empty string for a missing control, so the caller does not read whatever the
    // buffer held before.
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
  // Each dialog remembers its own focus, so a dialog that comes back to the front still has its
  // own. The returned window is the previous focus of the same dialog.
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

LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (window == nullptr) return 0;
  // Handled before the list branch, because ListMessage does not know this message and would
  // answer 0. The bytes are copied, so the sender may free its buffer after the call.
  if (message == WM_COPYDATA && !window->IsDialog() &&
      (window->control == ControlKind::Static || window->control == ControlKind::Edit || window->IsList())) {
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
    if (data == nullptr) return FALSE;
    const char* bytes = static_cast<const char*>(data->lpData);
    window->copyDataKind = data->dwData;
    window->copyData.assign(bytes, bytes + (bytes ? data->cbData : 0));
    // Data sent to a list is the answer to a drag that BeginDrag is waiting for, not something to
    // show, so the front end is not told.
    if (TheFrontEnd && !window->IsList()) TheFrontEnd->ControlChanged(window);
    return TRUE;
  }
  if (window->IsList()) return ListMessage(window, message, wParam, lParam);
  if (!window->IsDialog() && window->control == ControlKind::Progress) {
    return ProgressMessage(window, message, wParam, lParam);
  }
  if (!window->IsDialog() && window->control == ControlKind::Static &&
      (message == STM_SETICON || message == STM_GETICON)) {
    // Both messages return the icon that was there before. The number kept is the id that
    // LoadIconA turned into a handle.
    const int before = window->icon;
    if (message == STM_SETICON) {
      window->icon = static_cast<int>(reinterpret_cast<std::uintptr_t>(reinterpret_cast<HICON>(wParam)));
      if (TheFrontEnd && before != window->icon) TheFrontEnd->ControlChanged(window);
    }
    return static_cast<LRESULT>(before);
  }
  if (window->IsDialog() && window->proc) return window->proc(window, message, wParam, lParam);
  return 0;
}

LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam) {
  return SendMessageA(GetDlgItem(dialog, id), message, wParam, lParam);
}

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  // With nobody to ask, a yes/no question gets the answer no and every other box OK.
  if (TheFrontEnd == nullptr) return (type & MB_TYPEMASK) == MB_YESNO ? IDNO : IDOK;
  return TheFrontEnd->ShowMessageBox(owner, text ? text : "", caption ? caption : "Error", type);
}

// Window geometry.

namespace {

POINT OriginOf(HWND window) {
  // Null stands for the screen, which shares its origin with a dialog's client area. Only controls
  // have an offset.
  if (window == nullptr || window->IsDialog()) return POINT{0, 0};
  return POINT{window->rect.left, window->rect.top};
}

}  // namespace

BOOL GetClientRect(HWND window, RECT* rect) {
  if (window == nullptr || rect == nullptr) return FALSE;
  *rect = RECT{0, 0, window->rect.right - window->rect.left, window->rect.bottom - window->rect.top};
  return TRUE;
}

BOOL GetWindowRect(HWND window, RECT* rect) {
  if (window == nullptr || rect == nullptr) return FALSE;
  *rect = window->rect;
  return TRUE;
}

int MapWindowPoints(HWND from, HWND to, POINT* points, UINT count) {
  // Going from a control at 20, 30 to its dialog, the point 5, 5 becomes 25, 35; the other way
  // round subtracts. The return value packs the shift into two words, so a negative shift appears
  // there in 16-bit form.
  const POINT a = OriginOf(from);
  const POINT b = OriginOf(to);
  for (UINT i = 0; i < count; ++i) {
    points[i].x += a.x - b.x;
    points[i].y += a.y - b.y;
  }
  return static_cast<int>(MAKELPARAM(static_cast<WORD>(a.x - b.x), static_cast<WORD>(a.y - b.y)));
}

BOOL InvalidateRect(HWND window, const RECT*, BOOL) { return window != nullptr ? TRUE : FALSE; }

BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL) {
  if (window == nullptr || window->IsDialog()) return FALSE;
  // A negative width or height is taken as 0, so right and bottom never lie before left and top.
  RECT moved{x, y, x + std::max(width, 0), y + std::max(height, 0)};
  // A layout routine may place every control on each resize; only those that really moved reach
  // the front end.
  if (moved.left == window->rect.left && moved.top == window->rect.top &&
      moved.right == window->rect.right && moved.bottom == window->rect.bottom) {
    return TRUE;
  }
  window->rect = moved;
  if (TheFrontEnd) TheFrontEnd->ControlMoved(window);
  return TRUE;
}

BOOL GetWindowPlacement(HWND window, WINDOWPLACEMENT* placement) {
  if (window == nullptr || !window->IsDialog() || placement == nullptr || TheFrontEnd == nullptr) return FALSE;
  bool maximized = false;
  if (!TheFrontEnd->GetPlacement(window, placement->rcNormalPosition, maximized)) return FALSE;
  placement->showCmd = maximized ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL;
  return TRUE;
}

BOOL SetWindowPlacement(HWND window, const WINDOWPLACEMENT* placement) {
  if (window == nullptr || !window->IsDialog() || placement == nullptr || TheFrontEnd == nullptr) return FALSE;
  const bool maximized = placement->showCmd == SW_SHOWMAXIMIZED;
  if (TheFrontEnd->SetPlacement(window, placement->rcNormalPosition, maximized)) return TRUE;
  // A front end that draws no window: the window takes the size at once, as after the user's resize.
  const RECT& r = placement->rcNormalPosition;
  Input size{Input::Kind::Size, 0, {static_cast<int>(r.right - r.left), static_cast<int>(r.bottom - r.top)},
             maximized ? static_cast<int>(SIZE_MAXIMIZED) : static_cast<int>(SIZE_RESTORED), {}};
  // Without a sizing frame the request changes nothing, though TRUE is still returned. With one,
  // DeliverSize applies the program's size limits to it.
  if ((window->style & WS_THICKFRAME) != 0) DeliverSize(window, size);
  return TRUE;
}

BOOL MapDialogRect(HWND dialog, RECT* rect) {
  if (dialog == nullptr || rect == nullptr) return FALSE;
  // Given a control, uses the dialog it belongs to. Each edge is converted by itself here: with a
  // base width of 6, left 7 and right 14 become 11 and 21.
  const Window* d = dialog->IsDialog() ? dialog : dialog->parent;
  *rect = RECT{RoundedMulDiv(rect->left, d->baseUnitX, 4), RoundedMulDiv(rect->top, d->baseUnitY, 8),
               RoundedMulDiv(rect->right, d->baseUnitX, 4), RoundedMulDiv(rect->bottom, d->baseUnitY, 8)};
  return TRUE;
}

BOOL IsChild(HWND parent, HWND window) {
  return parent != nullptr && window != nullptr && window->parent == parent;
}

HWND ChildWindowFromPoint(HWND parent, POINT point) {
  if (parent == nullptr) return nullptr;
  const RECT& area = parent->rect;
  // The point counts from the parent's corner. Left and top edges belong to a window and right and
  // bottom ones do not, so controls that touch never both claim a point.
  if (point.x < 0 || point.y < 0 || point.x >= area.right - area.left || point.y >= area.bottom - area.top) return nullptr;
  // Where controls overlap, the first in template order wins. A point on no control gives the
  // parent itself, and one outside the parent gives null.
  for (auto& c : parent->children) {
    const RECT& r = c->rect;
    if (point.x >= r.left && point.x < r.right && point.y >= r.top && point.y < r.bottom) return c.get();
  }
  return parent;
}

HWND GetParent(HWND window) {
  if (window == nullptr) return nullptr;
  return window->IsDialog() ? window->owner : window->parent;
}

// Accelerators and the message filter.

HACCEL LoadAcceleratorsA(HINSTANCE, LPCSTR tableName) {
  const AcceleratorTemplate* table = FindAcceleratorTemplate(TemplateId(tableName));
  // The handle is simply the template's address, which TranslateAcceleratorA casts back. Nothing
  // is allocated, and an unknown id gives null.
  return reinterpret_cast<HACCEL>(table);
}

int TranslateAcceleratorA(HWND window, HACCEL table, MSG* message) {
  if (window == nullptr || table == nullptr || message == nullptr) return 0;
  if (message->message != WM_KEYDOWN && message->message != WM_SYSKEYDOWN) return 0;
  const auto* keys = reinterpret_cast<const AcceleratorTemplate*>(table);
  for (const ACCEL& key : keys->keys) {
    if (key.key != message->wParam) continue;
    // The modifiers must match exactly: an entry for Ctrl+S does not fire on Ctrl+Shift+S.
    if ((key.fVirt & (FCONTROL | FALT | FSHIFT)) != HeldModifiers) continue;
    // The 1 in the high word marks the command as coming from an accelerator; a menu sends 0
    // there. The key counts as translated once an entry matches, whatever the procedure answers.
    if (window->proc) window->proc(window, WM_COMMAND, MAKEWPARAM(key.cmd, 1), 0);
    return 1;
  }
  return 0;
}

HHOOK SetWindowsHookExA(int kind, HOOKPROC proc, HINSTANCE, DWORD) {
  if (kind != WH_MSGFILTER || proc == nullptr) return nullptr;
  // Newest first, which is the order DeliverKey and CallNextHookEx depend on.
  MessageFilters.insert(MessageFilters.begin(), std::make_unique<Hook>(Hook{proc}));
  return reinterpret_cast<HHOOK>(MessageFilters.front().get());
}

LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam) {
  // The next older filter is found through the caller's own handle. An unknown handle or the
  // oldest filter ends the chain with 0, meaning the key was not taken.
  for (std::size_t i = 0; i < MessageFilters.size(); ++i) {
    if (reinterpret_cast<HHOOK>(MessageFilters[i].get()) != hook) continue;
    if (i + 1 < MessageFilters.size()) return MessageFilters[i + 1]->proc(code, wParam, lParam);
    return 0;
  }
  return 0;
}

BOOL UnhookWindowsHookEx(HHOOK hook) {
  auto it = std::find_if(MessageFilters.begin(), MessageFilters.end(), [hook](const auto& h) {
    return reinterpret_cast<HHOOK>(h.get()) == hook;
  });
  if (it == MessageFilters.end()) return FALSE;
  MessageFilters.erase(it);
  return TRUE;
}

DWORD GetCurrentThreadId() { return 1; }

// Menus.

namespace {

// The item at position, or the one with command id (searched in the popups too), and its menu.
MenuTag::Item* FindItem(HMENU menu, UINT position, UINT flags, MenuTag** owner, std::size_t* at) {
  if (menu == nullptr) return nullptr;
  // A position counts within this one menu; only a search by command id goes down into the popups.
  // The two outputs are written only when an item is found.
  if (flags & MF_BYPOSITION) {
    if (position >= menu->items.size()) return nullptr;
    *owner = menu;
    *at = position;
    return &menu->items[position];
  }
  for (std::size_t i = 0; i < menu->items.size(); ++i) {
    MenuTag::Item& item = menu->items[i];
    // An entry that opens a popup is searched but never matches by command, and id 0 is never
    // found either.
    if (item.popup) {
      if (MenuTag::Item* found = FindItem(item.popup.get(), position, flags, owner, at)) return found;
    } else if (item.id != 0 && static_cast<UINT>(item.id) == position) {
      *owner = menu;
      *at = i;
      return &item;
    }
  }
  return nullptr;
}

}  // namespace

// Belongs to the caller until DestroyMenu.
HMENU CreatePopupMenu() { return new MenuTag; }

BOOL AppendMenuA(HMENU menu, UINT flags, UINT_PTR id, LPCSTR text) {
  if (menu == nullptr) return FALSE;
  // The largest unsigned position is cut to the end of the menu by InsertMenuA, which makes this
  // an append.
  return InsertMenuA(menu, static_cast<UINT>(-1), flags | MF_BYPOSITION, id, text);
}

BOOL InsertMenuA(HMENU menu, UINT position, UINT flags, UINT_PTR id, LPCSTR text) {
  if (menu == nullptr) return FALSE;
  MenuTag::Item item;
  // A separator keeps the item's defaults, whatever text or id was passed.
  if (!(flags & MF_SEPARATOR)) {
    item.text = text ? text : "";
    item.id = static_cast<int>(id);
  }
  MenuTag* owner = menu;
  std::size_t at = menu->items.size();
  if (flags & MF_BYPOSITION) {
    at = std::min<std::size_t>(position, menu->items.size());
  } else if (!FindItem(menu, position, flags, &owner, &at)) {
    return FALSE;
  }
  owner->items.insert(owner->items.begin() + static_cast<std::ptrdiff_t>(at), std::move(item));
  return TRUE;
}

BOOL DeleteMenu(HMENU menu, UINT position, UINT flags) {
  MenuTag* owner = nullptr;
  std::size_t at = 0;
  if (!FindItem(menu, position, flags, &owner, &at)) return FALSE;
  // Takes a popup's whole contents with it. Later items move up by one, so a loop deleting by
  // position should run from the end.
  owner->items.erase(owner->items.begin() + static_cast<std::ptrdiff_t>(at));
  return TRUE;
}

BOOL DestroyMenu(HMENU menu) {
  // Only for menus from CreatePopupMenu. Those returned by GetMenu and GetSubMenu are owned by
  // their dialog or parent menu and would be freed twice.
  delete menu;
  return menu != nullptr;
}

HMENU GetMenu(HWND window) { return window && window->IsDialog() ? window->menu.get() : nullptr; }

HMENU GetSubMenu(HMENU menu, int position) {
  if (menu == nullptr || position < 0 || static_cast<std::size_t>(position) >= menu->items.size()) return nullptr;
  return menu->items[static_cast<std::size_t>(position)].popup.get();
}

int GetMenuItemCount(HMENU menu) { return menu ? static_cast<int>(menu->items.size()) : -1; }

UINT GetMenuItemID(HMENU menu, int position) {
  if (menu == nullptr || position < 0 || static_cast<std::size_t>(position) >= menu->items.size()) {
    return static_cast<UINT>(-1);
  }
  const MenuTag::Item& item = menu->items[static_cast<std::size_t>(position)];
  return item.popup ? static_cast<UINT>(-1) : static_cast<UINT>(item.id);
}

BOOL DrawMenuBar(HWND window) {
  if (window == nullptr || !window->IsDialog() || !window->menu) return FALSE;
  // Inserting and deleting items does not reach the front end; the program must call this after
  // its changes to have the bar shown anew.
  if (TheFrontEnd) TheFrontEnd->MenuChanged(window);
  return TRUE;
}

BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int, HWND owner, const RECT*) {
  if (menu == nullptr || owner == nullptr || TheFrontEnd == nullptr) return FALSE;
  std::vector<PopupMenuItem> items;
  // An entry with a popup is passed with id 0, the same value that means "nothing chosen", so it
  // cannot come back as a command.
  for (const MenuTag::Item& item : menu->items) items.push_back(PopupMenuItem{item.text, item.popup ? 0 : item.id});
  const int chosen = TheFrontEnd->ShowPopupMenu(owner, items, x, y);
  // The chosen id itself is the return value here, and no WM_COMMAND is sent. Without the flag,
  // the procedure has handled the command before this function returns.
  if (flags & TPM_RETURNCMD) return chosen;
  if (chosen != 0 && owner->proc) owner->proc(owner, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(chosen), 0), 0);
  return chosen != 0;
}

// The mouse and the pointer.

HWND SetCapture(HWND window) {
  HWND previous = Capture;
  Capture = window;
  return previous;
}

BOOL ReleaseCapture() {
  HWND previous = Capture;
  // Cleared before the message goes out, so GetCapture is already null in the handler. Controls
  // have no procedure of their own, so only a dialog hears WM_CAPTURECHANGED.
  Capture = nullptr;
  if (previous != nullptr && previous->proc != nullptr) previous->proc(previous, WM_CAPTURECHANGED, 0, 0);
  return TRUE;
}

HWND GetCapture() { return Capture; }

BOOL GetCursorPos(POINT* point) {
  if (point == nullptr) return FALSE;
  *point = Pointer;
  return TRUE;
}

BOOL ScreenToClient(HWND window, POINT* point) {
  if (window == nullptr || point == nullptr) return FALSE;
  // A dialog's corner is the screen's origin, so only controls need the shift: for one at 20, 30
  // the point 25, 35 becomes 5, 5.
  if (!window->IsDialog()) {
    point->x -= window->rect.left;
    point->y -= window->rect.top;
  }
  return TRUE;
}

namespace {
// The system's pointers and icons are their ids; the stand-in has nothing to load.
template <class Handle>
Handle SystemResource(LPCSTR name) {
  return reinterpret_cast<Handle>(reinterpret_cast<std::uintptr_t>(name) & 0xFFFF);
}
}  // namespace

HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name) {
  // Only the system's own pointers, asked for with a null instance, have a handle here.
  return instance == nullptr ? SystemResource<HCURSOR>(name) : nullptr;
}

HCURSOR SetCursor(HCURSOR cursor) {
  const int previous = CursorShape;
  // The handle is turned back into its id, which is what CursorAt returns to its caller.
  CursorShape = static_cast<int>(reinterpret_cast<std::uintptr_t>(cursor));
  return reinterpret_cast<HCURSOR>(static_cast<std::uintptr_t>(previous));
}

HICON LoadIconA(HINSTANCE instance, LPCSTR name) {
  return instance == nullptr ? SystemResource<HICON>(name) : nullptr;
}

LONG_PTR SetWindowLongPtrA(HWND window, int index, LONG_PTR value) {
  // A dialog's answer to a message matters only to Windows' own senders; none of the stand-in's
  // messages reads it.
  (void)window, (void)index, (void)value;
  return 0;
}

// Dropped files.

void DragAcceptFiles(HWND window, BOOL accept) {
  // Until this is switched on, DeliverDrop and DeliverDragOver ignore the user's files.
  if (window) window->acceptsFiles = accept != FALSE;
}

UINT DragQueryFileA(HDROP drop, UINT index, LPSTR buffer, UINT size) {
  if (drop == nullptr) return 0;
  // This index asks for the number of files. A null buffer asks for one path's length without the
  // terminator, so the caller must provide one byte more than the answer.
  if (index == 0xFFFFFFFFu) return static_cast<UINT>(drop->files.size());
  if (index >= drop->files.size()) return 0;
  const std::string& file = drop->files[index];
  if (buffer == nullptr) return static_cast<UINT>(file.size());
  if (size == 0) return 0;
  // A path longer than the buffer is cut: size 4 takes three characters and the zero, and returns
  // 3.
  const std::size_t n = std::min<std::size_t>(file.size(), size - 1);
  std::memcpy(buffer, file.data(), n);
  buffer[n] = '\0';
  return static_cast<UINT>(n);
}

BOOL DragQueryPoint(HDROP drop, POINT* point) {
  if (drop == nullptr || point == nullptr) return FALSE;
  *point = drop->point;
  return TRUE;
}

// Frees what DeliverDrop handed over, so the program calls it exactly once for each WM_DROPFILES
// and copies the paths it needs beforehand.
void DragFinish(HDROP drop) { delete drop; }
