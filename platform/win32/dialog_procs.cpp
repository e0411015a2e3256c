#include "platform/win32/win.h"

namespace {

// What WM_INITDIALOG carries to the dialog: the program's procedure and its own parameter.
struct Binding {
  ProgramDialogProc proc;
  LPARAM initParam;
};

INT_PTR CALLBACK PassOn(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    const auto* binding = reinterpret_cast<const Binding*>(lParam);
    SetWindowLongPtrA(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(binding->proc));
    return binding->proc(dialog, message, wParam, binding->initParam);
  }
  // The messages a dialog gets before WM_INITDIALOG (its font, its creation) are the system's.
  auto proc = reinterpret_cast<ProgramDialogProc>(GetWindowLongPtrA(dialog, DWLP_USER));
  return proc != nullptr ? proc(dialog, message, wParam, lParam) : FALSE;
}

}  // namespace

INT_PTR DialogBoxParamA(HINSTANCE instance, LPCSTR templateName, HWND owner, ProgramDialogProc proc,
                        LPARAM initParam) {
  Binding binding{proc, initParam};
  return ::DialogBoxParamA(instance, templateName, owner, PassOn, reinterpret_cast<LPARAM>(&binding));
}

HWND CreateDialogParamA(HINSTANCE instance, LPCSTR templateName, HWND owner, ProgramDialogProc proc,
                        LPARAM initParam) {
  Binding binding{proc, initParam};
  return ::CreateDialogParamA(instance, templateName, owner, PassOn, reinterpret_cast<LPARAM>(&binding));
}
