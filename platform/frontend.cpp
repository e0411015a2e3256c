// What every front end has unless it does better: settings kept for the run, and a list's items a
// line each from its top.
#include "platform/frontend.h"

#include <algorithm>

#include "platform/window.h"

namespace platform {

// Leaves value untouched when the setting is missing, so a caller can put its default there first.
bool FrontEnd::ReadSetting(const std::string& key, const std::string& name, std::string& value) {
  auto it = settings_.find({key, name});
  if (it == settings_.end()) return false;
  value = it->second;
  return true;
}

void FrontEnd::WriteSetting(const std::string& key, const std::string& name, const std::string& value) {
  settings_[{key, name}] = value;
}

void FrontEnd::DeleteSetting(const std::string& key, const std::string& name) { settings_.erase({key, name}); }

bool FrontEnd::GetPlacement(HWND dialog, RECT& normal, bool& maximized) {
  if (dialog == nullptr) return false;
  normal = RECT{0, 0, dialog->rect.right - dialog->rect.left, dialog->rect.bottom - dialog->rect.top};
  maximized = false;
  return true;
}

bool FrontEnd::SetPlacement(HWND, const RECT&, bool) { return false; }

int FrontEnd::ItemFromPoint(HWND list, POINT at) {
  if (list == nullptr || !list->IsList() || list->parent == nullptr) return -1;
  const LONG width = list->rect.right - list->rect.left;
  const LONG height = list->rect.bottom - list->rect.top;
  if (at.x < 0 || at.y < 0 || at.x >= width || at.y >= height) return -1;
  // At least 1, so that a dialog without font metrics does not cause a division by zero.
  const int line = std::max(1, list->parent->baseUnitY);
  const int item = static_cast<int>(at.y / line);
  return item < list->list->Count() ? item : -1;
}

}  // namespace platform
