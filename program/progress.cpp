/*
 * Shows how far a long operation has got and lets the user stop it. The outermost ProgressWindow
 * registers itself in Active and owns the dialog; one made meanwhile keeps it in outer_ and draws
 * through it. Draw makes the dialog once the delay has passed, moves the bar and pumps messages,
 * which is how ProgressProc gets to set cancelled_ for Show to report.
 */
#include "program/progress.h"

#include <algorithm>

#include "platform/window.h"
#include "program/state.h"
#include "resources/resources.h"

namespace {

// The bar's steps: fine enough that an archive of gigabytes moves it every few megabytes.
constexpr int kSteps = 1000;

// The work whose window is up; one at a time, as there is one command at a time.
ProgressWindow* Active = nullptr;

}  // namespace

INT_PTR ProgressProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      const auto* work = reinterpret_cast<const ProgressWindow*>(lParam);
      SetWindowTextA(dialog, work->caption_.c_str());
      SendDlgItemMessageA(dialog, IDC_PROGRESS_BAR, PBM_SETRANGE32, 0, kSteps);
      return TRUE;
    }
    case WM_COMMAND:
      // Cancel, Escape and the close box: the work stops at its next step.
      if (LOWORD(wParam) == IDCANCEL && Active != nullptr) Active->cancelled_ = true;
      return FALSE;
    default:
      return FALSE;
  }
}

ProgressWindow::ProgressWindow(HWND owner, std::string caption)
    : owner_(owner), caption_(std::move(caption)), outer_(Active), start_(std::chrono::steady_clock::now()) {
  // A nested window leaves Active and the busy state alone; the destructor makes the same test, so
  // its end does not release the outer work.
  if (outer_ != nullptr) return;
  Active = this;
  platform::SetBusy(true);
}

ProgressWindow::~ProgressWindow() {
  if (outer_ != nullptr) return;
  Close();
  Active = nullptr;
  platform::SetBusy(false);
}

void ProgressWindow::Close() {
  if (outer_ != nullptr) return;
  never_ = true;
  if (dialog_ == nullptr) return;
  HWND dialog = dialog_;
  // Cleared first, so nothing reached from DestroyWindow can draw into the dying dialog.
  dialog_ = nullptr;
  DestroyWindow(dialog);
}

bool ProgressWindow::Show(std::int64_t done, std::int64_t total, std::string_view name) {
  if (outer_ != nullptr) {
    outer_->Draw(done, total, name);
    return true;
  }
  if (cancelled_) return false;
  Draw(done, total, name);
  // Read again because Draw pumps messages, and a Cancel may have arrived meanwhile.
  return !cancelled_;
}

// The callback holds this, so it must not outlive the ProgressWindow. With base 100 and total 400,
// a done of 50 shows as 150 of 400.
archive::WorkProgress ProgressWindow::Callback(std::int64_t base, std::int64_t total) {
  return [this, base, total](std::int64_t done, std::int64_t of, std::string_view name) {
    return Show(base + done, total < 0 ? base + of : total, name);
  };
}

void ProgressWindow::Draw(std::int64_t done, std::int64_t total, std::string_view name) {
  if (dialog_ == nullptr) {
    if (never_) return;
    const std::chrono::milliseconds delay = platform::ProgressDelay();
    if (delay.count() < 0) {
      never_ = true;
      return;
    }
    if (std::chrono::steady_clock::now() - start_ < delay) return;
    dialog_ = CreateDialogParamA(Instance, MAKEINTRESOURCEA(IDD_PROGRESS), owner_, ProgressProc,
                                 reinterpret_cast<LPARAM>(this));
    if (dialog_ == nullptr) {
      never_ = true;
      return;
    }
  }
  if (!name.empty()) SetDlgItemTextA(dialog_, IDC_PROGRESS_NAME, std::string(name).c_str());
  // 3 of 8 gives 375; done beyond total stops at 1000, and a total of 0 gives 0.
  const int position = total > 0 ? static_cast<int>(std::min(done, total) * kSteps / total) : 0;
  if (position != position_) {
    position_ = position;
    SendDlgItemMessageA(dialog_, IDC_PROGRESS_BAR, PBM_SETPOS, static_cast<WPARAM>(position), 0);
  }
  platform::PumpDialog(dialog_);
}
