// What SendMessageA does to each kind of control: a list box's items and selection, a progress
// bar's range and position, an icon control's icon, and the bytes WM_COPYDATA hands over; anything
// else goes to a dialog's procedure.
#include <algorithm>
#include <cstring>

#include "platform/frontend.h"
#include "platform/window.h"
#include "platform/window_state.h"

namespace platform {

using namespace internal;

namespace {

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
      int item = TheFrontEnd ? TheFrontEnd->ItemFromPoint(window, at) : -1;
      if (item >= 0 && item < list.Count()) return MAKELPARAM(static_cast<WORD>(item), 0);
      return MAKELPARAM(static_cast<WORD>(list.Count() > 0 ? list.Count() - 1 : 0), 1);
    }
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

LRESULT ProgressMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case PBM_SETRANGE32: {
      const LRESULT before = MAKELPARAM(static_cast<WORD>(window->rangeLow), static_cast<WORD>(window->rangeHigh));
      window->rangeLow = static_cast<int>(static_cast<std::intptr_t>(wParam));
      window->rangeHigh = std::max(window->rangeLow, static_cast<int>(lParam));
      window->position = std::clamp(window->position, window->rangeLow, window->rangeHigh);
      Changed(window);
      return before;
    }
    case PBM_SETPOS: {
      const int before = window->position;
      const int wanted =
          std::clamp(static_cast<int>(static_cast<std::intptr_t>(wParam)), window->rangeLow, window->rangeHigh);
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
}  // namespace

}  // namespace platform

using namespace platform;
using namespace platform::internal;

LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (window == nullptr) return 0;
  if (message == WM_COPYDATA && !window->IsDialog() &&
      (window->control == ControlKind::Static || window->control == ControlKind::Edit || window->IsList())) {
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
    if (data == nullptr) return FALSE;
    const char* bytes = static_cast<const char*>(data->lpData);
    window->copyDataKind = data->dwData;
    window->copyData.assign(bytes, bytes + (bytes ? data->cbData : 0));
    if (TheFrontEnd && !window->IsList()) TheFrontEnd->ControlChanged(window);
    return TRUE;
  }
  if (window->IsList()) return ListMessage(window, message, wParam, lParam);
  if (!window->IsDialog() && window->control == ControlKind::Progress) {
    return ProgressMessage(window, message, wParam, lParam);
  }
  if (!window->IsDialog() && window->control == ControlKind::Static &&
      (message == STM_SETICON || message == STM_GETICON)) {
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
