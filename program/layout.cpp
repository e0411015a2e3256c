/*
 * Moves and stretches a dialog's controls as its client area grows, measuring each time from the
 * places Remember recorded and not from the last move, so repeated resizing adds up no drift.
 */
#include "program/layout.h"

#include <algorithm>

void ResizableLayout::Remember(HWND dialog) {
  GetClientRect(dialog, &client_);
  RECT frame{};
  GetWindowRect(dialog, &frame);
  minimum_ = POINT{frame.right - frame.left, frame.bottom - frame.top};
  initial_.clear();
  // initial_ stays parallel to rules_, since Follow pairs the two by index.
  for (const Rule& rule : rules_) {
    RECT r{};
    GetWindowRect(GetDlgItem(dialog, rule.id), &r);
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
    initial_.push_back(r);
  }
  known_ = true;
}

void ResizableLayout::Follow(HWND dialog, int width, int height) const {
  // Windows sizes a window before WM_INITDIALOG, when the template's places are not yet taken.
  if (!known_) return;
  // Growth since Remember, held at zero: recorded 300 wide and now 420 gives dx 120; at 250 it is
  // 0 and the controls keep their first places.
  const int dx = std::max(0, width - static_cast<int>(client_.right));
  const int dy = std::max(0, height - static_cast<int>(client_.bottom));
  for (std::size_t i = 0; i < rules_.size(); ++i) {
    const Rule& rule = rules_[i];
    const RECT& r = initial_[i];
    MoveWindow(GetDlgItem(dialog, rule.id), r.left + (rule.right ? dx : 0), r.top + (rule.bottom ? dy : 0),
               r.right - r.left + (rule.wider ? dx : 0), r.bottom - r.top + (rule.taller ? dy : 0), TRUE);
  }
}

bool ResizableLayout::Handle(HWND dialog, UINT message, LPARAM lParam) const {
  if (message == WM_GETMINMAXINFO) {
    // Until Remember has run, the system's own minimum stands.
    if (known_) reinterpret_cast<MINMAXINFO*>(lParam)->ptMinTrackSize = minimum_;
    return true;
  }
  if (message == WM_SIZE) {
    Follow(dialog, LOWORD(static_cast<WPARAM>(lParam)), HIWORD(static_cast<WPARAM>(lParam)));
    return true;
  }
  return false;
}
