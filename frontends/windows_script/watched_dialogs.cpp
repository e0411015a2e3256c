#include "frontends/windows_script/watched_dialogs.h"

#include <string>

#include "frontends/script/transcript_lines.h"
#include "frontends/windows_script/script_driver.h"
#include "frontends/windows_script/shown_windows.h"
#include "frontends/windows_script/verb_back_end.h"
#include "platform/windows/dialog_watch.h"

namespace frontends::windows_script {

std::vector<OpenDialog> Dialogs;
Popup ThePopup;

OpenDialog* FindDialog(HWND window) {
  for (OpenDialog& d : Dialogs) {
    if (d.window == window) return &d;
  }
  return nullptr;
}

OpenDialog* FrontDialog() { return Dialogs.empty() ? nullptr : &Dialogs.back(); }

namespace {

bool InPopupLoop = false;

// The labels of the windows of long work, whose new texts are the files the work names in turn.
struct WatchedLabel {
  HWND label;
  WNDPROC previous;
};
std::vector<WatchedLabel> Labels;

// A dialog's title changes through WM_SETTEXT; only a different text is a change.
LRESULT CALLBACK WatchTitle(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  OpenDialog* d = FindDialog(window);
  WNDPROC previous = d != nullptr ? d->previous : DefDlgProcA;
  // TrackPopupMenu tells the owner when its loop starts (wParam TRUE), which menu opens and when
  // the loop ends. WM_INITMENUPOPUP alone is no popup: TranslateAccelerator sends it too, for the
  // menu that holds the key's command.
  if (message == WM_ENTERMENULOOP) {
    InPopupLoop = wParam != FALSE;
  } else if (message == WM_INITMENUPOPUP && InPopupLoop && HIWORD(lParam) == 0 && ThePopup.menu == nullptr) {
    ThePopup = Popup{reinterpret_cast<HMENU>(wParam)};
  } else if (message == WM_EXITMENULOOP) {
    InPopupLoop = false;
    ThePopup.menu = nullptr;
  }
  if (message == WM_SETTEXT && d != nullptr) {
    std::string before = TextOf(window);
    const char* after = reinterpret_cast<const char*>(lParam);
    LRESULT result = CallWindowProcA(previous, window, message, wParam, lParam);
    if (before != (after ? after : "")) Print(script::TitleLine(d->id, TextOf(window)));
    return result;
  }
  // A window of long work goes by DestroyWindow, as a dialog that ended with 0.
  if (message == WM_DESTROY && d != nullptr && d->modeless) {
    const int id = d->id;
    Dialogs.erase(Dialogs.begin() + (d - Dialogs.data()));
    Print(script::EndLine(id, 0));
  }
  return CallWindowProcA(previous, window, message, wParam, lParam);
}

LRESULT CALLBACK WatchLabel(HWND label, UINT message, WPARAM wParam, LPARAM lParam) {
  WNDPROC previous = DefWindowProcA;
  for (const WatchedLabel& l : Labels) {
    if (l.label == label) previous = l.previous;
  }
  if (message == WM_SETTEXT) {
    const std::string before = TextOf(label);
    const char* after = reinterpret_cast<const char*>(lParam);
    OpenDialog* d = FindDialog(GetParent(label));
    if (d != nullptr && before != (after ? after : "") && d->filesLeft > 0 && --d->filesLeft == 0)
      d->takesLines = true;
  } else if (message == WM_NCDESTROY) {
    for (auto it = Labels.begin(); it != Labels.end(); ++it) {
      if (it->label == label) {
        Labels.erase(it);
        break;
      }
    }
  }
  return CallWindowProcA(previous, label, message, wParam, lParam);
}

class Transcript : public platform::win32::DialogWatcher {
 public:
  void Opened(HWND dialog, int templateId, bool modeless) override {
    auto previous =
        reinterpret_cast<WNDPROC>(SetWindowLongPtrA(dialog, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(WatchTitle)));
    OpenDialog opened{dialog, templateId, previous};
    opened.modeless = modeless;
    Dialogs.push_back(opened);
    if (modeless) {
      for (HWND c = GetWindow(dialog, GW_CHILD); c != nullptr; c = GetWindow(c, GW_HWNDNEXT)) {
        if (!IsClass(c, "Static")) continue;
        Labels.push_back({c, reinterpret_cast<WNDPROC>(
                                 SetWindowLongPtrA(c, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(WatchLabel)))});
      }
    }
    Print(script::DialogLine(templateId, TextOf(dialog)));
  }
  // The window of long work takes the script's next line now, the moment the work looks for the
  // user's input: lines that only print or let the work go on are taken as they come, up to one
  // that acts.
  void Pumped(HWND dialog) override {
    for (;;) {
      OpenDialog* d = FindDialog(dialog);
      if (d == nullptr || !d->takesLines) return;
      if (ActOnProgress(*d, Next())) return;
    }
  }
  void Ended(HWND dialog, int templateId, INT_PTR result) override {
    for (auto it = Dialogs.begin(); it != Dialogs.end(); ++it) {
      if (it->window == dialog) {
        Dialogs.erase(it);
        break;
      }
    }
    Print(script::EndLine(templateId, result));
  }
};

Transcript TheTranscript;

}  // namespace

void WatchDialogs() {
  platform::win32::SetDialogWatcher(&TheTranscript);
  platform::win32::SetPumpWatcher(&TheTranscript);
}

void ShowFront() {
  if (const OpenDialog* front = FrontDialog()) ShowDialog(front->window, front->id);
}

}  // namespace frontends::windows_script
