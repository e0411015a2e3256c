// A dialog the user may resize: each control follows the window's size as it is told to, from the
// place the template gives it, and the window never shrinks below its first size.
#pragma once

#include <vector>

#include "platform/win.h"

class ResizableLayout {
 public:
  struct Rule {
    int id;
    bool right;   // moves with the right edge
    bool bottom;  // moves with the bottom edge
    bool wider;   // grows with the width
    bool taller;  // grows with the height
  };
  explicit ResizableLayout(std::vector<Rule> rules) : rules_(std::move(rules)) {}

  // Takes the places the controls have now, when the dialog opens.
  void Remember(HWND dialog);
  // The controls' places for a client area of width by height pixels.
  void Follow(HWND dialog, int width, int height) const;
  // The dialog procedure's answer to WM_GETMINMAXINFO and WM_SIZE; true for either.
  bool Handle(HWND dialog, UINT message, LPARAM lParam) const;

 private:
  std::vector<Rule> rules_;
  std::vector<RECT> initial_;
  RECT client_{};
  POINT minimum_{};
  bool known_ = false;
};
