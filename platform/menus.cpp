// Menus: the menu bar a dialog's template names, the popup menus the program builds, and showing
// one at the pointer.
#include <algorithm>

#include "platform/frontend.h"
#include "platform/window.h"
#include "platform/window_state.h"

using namespace platform;
using namespace platform::internal;

namespace {

// The item at position, or the one with command id (searched in the popups too), and its menu.
MenuTag::Item* FindItem(HMENU menu, UINT position, UINT flags, MenuTag** owner, std::size_t* at) {
  if (menu == nullptr) return nullptr;
  // By position only this menu's own items count; popups are not entered. owner and at are written
  // on success alone, so a caller must not use them after nullptr.
  if (flags & MF_BYPOSITION) {
    if (position >= menu->items.size()) return nullptr;
    *owner = menu;
    *at = position;
    return &menu->items[position];
  }
  // The search goes depth first and the first match in menu order wins. An item with a popup is
  // never matched by its own id, only entered, and id 0 is passed over, so looking for command 0
  // finds nothing.
  for (std::size_t i = 0; i < menu->items.size(); ++i) {
    MenuTag::Item& item = menu->items[i];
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

HMENU CreatePopupMenu() { return new MenuTag; }

BOOL AppendMenuA(HMENU menu, UINT flags, UINT_PTR id, LPCSTR text) {
  if (menu == nullptr) return FALSE;
  // The largest UINT lies past any real position, and InsertMenuA cuts it down to the item count,
  // which puts the item at the end.
  return InsertMenuA(menu, static_cast<UINT>(-1), flags | MF_BYPOSITION, id, text);
}

BOOL InsertMenuA(HMENU menu, UINT position, UINT flags, UINT_PTR id, LPCSTR text) {
  if (menu == nullptr) return FALSE;
  MenuTag::Item item;
  // A separator keeps the item's default text and id; whatever the caller passed for them is
  // dropped.
  if (!(flags & MF_SEPARATOR)) {
    item.text = text ? text : "";
    item.id = static_cast<int>(id);
  }
  MenuTag* owner = menu;
  std::size_t at = menu->items.size();
  if (flags & MF_BYPOSITION) {
    // A position past the end appends: with 3 items, position 10 becomes 3.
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
  // FindItem also turns away a null menu. As with inserting, a command id may lead to a popup's
  // item, so the erase goes through owner and not through menu.
  if (!FindItem(menu, position, flags, &owner, &at)) return FALSE;
  owner->items.erase(owner->items.begin() + static_cast<std::ptrdiff_t>(at));
  return TRUE;
}

BOOL DestroyMenu(HMENU menu) {
  delete menu;
  return menu != nullptr;
}

HMENU GetMenu(HWND window) { return window && window->IsDialog() ? window->menu.get() : nullptr; }

HMENU GetSubMenu(HMENU menu, int position) {
  if (menu == nullptr || position < 0 || static_cast<std::size_t>(position) >= menu->items.size()) return nullptr;
  // The item goes on owning its popup, so the result must not be given to DestroyMenu. It is
  // nullptr for an item that has no popup.
  return menu->items[static_cast<std::size_t>(position)].popup.get();
}

int GetMenuItemCount(HMENU menu) { return menu ? static_cast<int>(menu->items.size()) : -1; }

UINT GetMenuItemID(HMENU menu, int position) {
  if (menu == nullptr || position < 0 || static_cast<std::size_t>(position) >= menu->items.size()) {
    return static_cast<UINT>(-1);
  }
  const MenuTag::Item& item = menu->items[static_cast<std::size_t>(position)];
  // A popup answers as a position out of range does, so -1 alone does not tell the two apart.
  return item.popup ? static_cast<UINT>(-1) : static_cast<UINT>(item.id);
}

BOOL DrawMenuBar(HWND window) {
  if (window == nullptr || !window->IsDialog() || !window->menu) return FALSE;
  if (TheFrontEnd) TheFrontEnd->MenuChanged(window);
  return TRUE;
}

BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int, HWND owner, const RECT*) {
  if (menu == nullptr || owner == nullptr || TheFrontEnd == nullptr) return FALSE;
  std::vector<PopupMenuItem> items;
  // The front end gets a flat copy of this one level. A popup's row carries id 0, the same value
  // that stands for no choice below.
  for (const MenuTag::Item& item : menu->items) items.push_back(PopupMenuItem{item.text, item.popup ? 0 : item.id});
  const int chosen = TheFrontEnd->ShowPopupMenu(owner, items, x, y);
  // With TPM_RETURNCMD the caller gets the command id itself and no WM_COMMAND is sent; otherwise
  // the owner's procedure runs before this returns.
  if (flags & TPM_RETURNCMD) return chosen;
  if (chosen != 0 && owner->proc) owner->proc(owner, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(chosen), 0), 0);
  return chosen != 0;
}
