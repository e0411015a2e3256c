#include "platform/windows/dialog_watch.h"

#include <commctrl.h>

namespace {

platform::win32::DialogWatcher* Watcher = nullptr;

int TemplateId(LPCSTR name) { return IS_INTRESOURCE(name) ? LOWORD(reinterpret_cast<ULONG_PTR>(name)) : 0; }

// What WM_INITDIALOG carries to the dialog: the program's procedure and its own parameter.
struct Binding {
  ProgramDialogProc proc;
  LPARAM initParam;
  int templateId;
  bool modeless = false;
  HWND dialog = nullptr;
};

// The common controls' classes (the progress window's bar) are there before the first template
// that names one is made.
void LoadCommonControls() {
  static const bool loaded = [] {
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_PROGRESS_CLASS};
    return InitCommonControlsEx(&controls) != FALSE;
  }();
  (void)loaded;
}

INT_PTR CALLBACK PassOn(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    auto* binding = reinterpret_cast<Binding*>(lParam);
    binding->dialog = dialog;
    SetWindowLongPtrA(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(binding->proc));
    if (Watcher != nullptr) Watcher->Opened(dialog, binding->templateId, binding->modeless);
    return binding->proc(dialog, message, wParam, binding->initParam);
  }
  // The messages a dialog gets before WM_INITDIALOG (its font, its creation) are the system's.
  auto proc = reinterpret_cast<ProgramDialogProc>(GetWindowLongPtrA(dialog, DWLP_USER));
  return proc != nullptr ? proc(dialog, message, wParam, lParam) : FALSE;
}

}  // namespace

namespace platform::win32 {
void SetDialogWatcher(DialogWatcher* watcher) { Watcher = watcher; }
}  // namespace platform::win32

INT_PTR DialogBoxParamA(HINSTANCE instance, LPCSTR templateName, HWND owner, ProgramDialogProc proc,
                        LPARAM initParam) {
  LoadCommonControls();
  Binding binding{proc, initParam, TemplateId(templateName)};
  INT_PTR result =
      ::DialogBoxParamA(instance, templateName, owner, PassOn, reinterpret_cast<LPARAM>(&binding));
  if (Watcher != nullptr && binding.dialog != nullptr) Watcher->Ended(binding.dialog, binding.templateId, result);
  return result;
}

HWND CreateDialogParamA(HINSTANCE instance, LPCSTR templateName, HWND owner, ProgramDialogProc proc,
                        LPARAM initParam) {
  LoadCommonControls();
  Binding binding{proc, initParam, TemplateId(templateName), true};
  return ::CreateDialogParamA(instance, templateName, owner, PassOn, reinterpret_cast<LPARAM>(&binding));
}
