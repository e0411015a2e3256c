// The progress window of long work: dialog 130, with the file or entry at work, a progress bar
// and Cancel. It shows only once the work has run for the platform's ProgressDelay, so quick work
// never flashes one, and it takes the user's Cancel between two steps of the work.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "archive/archive_file.h"
#include "platform/win.h"

// From its making to its end, the work is busy (platform::SetBusy): what the user does to the
// windows behind is dropped, not taken for a command once the work is done.
class ProgressWindow {
 public:
  // Work done for owner (the main window), under caption. One made while another is up (the load
  // that ends a rewrite) shows in that one's window, under its caption, and cannot be stopped: the
  // work it is part of has passed the point where a stop loses nothing.
  ProgressWindow(HWND owner, std::string caption);
  ~ProgressWindow();
  ProgressWindow(const ProgressWindow&) = delete;
  ProgressWindow& operator=(const ProgressWindow&) = delete;

  // The work has done done of total, and is at name (empty: still at the name shown before). The
  // window is made when the work has run long enough, then brought up to date and given what the
  // user did to it. False once the user has cancelled.
  bool Show(std::int64_t done, std::int64_t total, std::string_view name);
  // The engine's callback: Show, with done counted on from base and the total made base + total.
  archive::WorkProgress Callback(std::int64_t base = 0, std::int64_t total = -1);
  bool cancelled() const { return cancelled_; }
  // Whether the user has cancelled this work, or the work whose window this one shows in.
  bool cancelledHereOrAround() const { return outer_ != nullptr ? outer_->cancelled_ : cancelled_; }
  // Takes the window down now, before the work says how it ended; it does not come back.
  void Close();

 private:
  friend INT_PTR ProgressProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
  void Draw(std::int64_t done, std::int64_t total, std::string_view name);

  HWND owner_;
  std::string caption_;
  ProgressWindow* outer_;
  std::chrono::steady_clock::time_point start_;
  HWND dialog_ = nullptr;
  bool never_ = false;  // no window will be made for this work, or none again
  bool cancelled_ = false;
  int position_ = -1;
};
