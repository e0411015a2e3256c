#include "platform/windows/dialog_watch.h"
#include "platform/windows/drag_source.h"

#include <commctrl.h>

#include <map>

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

// A fixed-pitch font of the dialog font's height, for the text viewers: a hex dump's columns line
// up only in one. One for each height asked for, kept while the program runs.
HFONT FixedFontLike(HFONT font) {
  LOGFONTW like{};
  if (font == nullptr || GetObjectW(font, sizeof like, &like) == 0) return nullptr;
  static std::map<LONG, HFONT> made;
  HFONT& fixed = made[like.lfHeight];
  if (fixed == nullptr) {
    LOGFONTW wanted{};
    wanted.lfHeight = like.lfHeight;
    wanted.lfWeight = FW_NORMAL;
    wanted.lfCharSet = DEFAULT_CHARSET;
    wanted.lfPitchAndFamily = FIXED_PITCH | FF_MODERN;
    lstrcpyW(wanted.lfFaceName, L"Courier New");
    fixed = CreateFontIndirectW(&wanted);
  }
  return fixed;
}

BOOL CALLBACK PrepareControl(HWND control, LPARAM) {
  wchar_t name[16] = L"";
  if (GetClassNameW(control, name, 16) == 0) return TRUE;
  const LONG style = GetWindowLongW(control, GWL_STYLE);
  if (lstrcmpiW(name, L"Edit") == 0 && (style & ES_MULTILINE) != 0) {
    HFONT fixed = FixedFontLike(reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)));
    if (fixed != nullptr) SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(fixed), FALSE);
  } else if (lstrcmpiW(name, L"ListBox") == 0) {
    platform::win32::ForgetListedBytes(control);
    // A list of several selected items (the file list) can be dragged out and has tooltips.
    if ((style & (LBS_EXTENDEDSEL | LBS_MULTIPLESEL)) != 0) platform::win32::WatchList(control);
  } else if (lstrcmpiW(name, L"Static") == 0 && (style & SS_TYPEMASK) == SS_BITMAP) {
    // A picture control is out of sight until it is given a picture; the text it lies over shows.
    ShowWindow(control, SW_HIDE);
  }
  return TRUE;
}

// What a dialog and its controls need of the system before the program sees them: its own icon
// for the program's window; a dialog the user may
// resize clips its controls, so that its background, painted as it grows, does not cover the
// controls its layout has just moved (the buttons and the status line vanished after a maximise);
// text viewers take a fixed-pitch font; picture controls wait out of sight for a picture.
void PrepareControls(HWND dialog) {
  // The program's own window (no owner: the main window) shows the program's icon, the first icon
  // group of its file, in its title bar and on the taskbar, at the sizes the system asks for.
  if (GetWindow(dialog, GW_OWNER) == nullptr) {
    HINSTANCE module = GetModuleHandleW(nullptr);
    auto icon = [&](int metricX, int metricY) {
      return reinterpret_cast<LPARAM>(LoadImageW(module, MAKEINTRESOURCEW(1), IMAGE_ICON, GetSystemMetrics(metricX),
                                                 GetSystemMetrics(metricY), LR_SHARED));
    };
    if (const LPARAM big = icon(SM_CXICON, SM_CYICON)) SendMessageW(dialog, WM_SETICON, ICON_BIG, big);
    if (const LPARAM little = icon(SM_CXSMICON, SM_CYSMICON)) SendMessageW(dialog, WM_SETICON, ICON_SMALL, little);
  }
  const LONG_PTR style = GetWindowLongPtrW(dialog, GWL_STYLE);
  if ((style & WS_THICKFRAME) != 0) SetWindowLongPtrW(dialog, GWL_STYLE, style | WS_CLIPCHILDREN);
  EnumChildWindows(dialog, PrepareControl, 0);
}

INT_PTR CALLBACK PassOn(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    auto* binding = reinterpret_cast<Binding*>(lParam);
    binding->dialog = dialog;
    SetWindowLongPtrA(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(binding->proc));
    PrepareControls(dialog);
    if (Watcher != nullptr) Watcher->Opened(dialog, binding->templateId, binding->modeless);
    return binding->proc(dialog, message, wParam, binding->initParam);
  }
  // The messages a dialog gets before WM_INITDIALOG (its font, its creation) are the system's.
  auto proc = reinterpret_cast<ProgramDialogProc>(GetWindowLongPtrA(dialog, DWLP_USER));
  const INT_PTR result = proc != nullptr ? proc(dialog, message, wParam, lParam) : FALSE;
  // Once the program's layout has moved the controls to the new size, the dialog and every
  // control are drawn again in their new places, the frame of the window first.
  if (message == WM_SIZE && proc != nullptr && wParam != SIZE_MINIMIZED) {
    RedrawWindow(dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_FRAME);
  }
  return result;
}

}  // namespace

namespace platform::win32 {
void SetDialogWatcher(DialogWatcher* watcher) { Watcher = watcher; }
}  // namespace platform::win32

INT_PTR DialogBoxParamA(HINSTANCE instance, LPCSTR templateName, HWND owner, ProgramDialogProc proc,
                        LPARAM initParam) {
  LoadCommonControls();
  Binding binding{proc, initParam, TemplateId(templateName)};
  INT_PTR result = ::DialogBoxParamA(instance, templateName, owner, PassOn, reinterpret_cast<LPARAM>(&binding));
  if (Watcher != nullptr && binding.dialog != nullptr) Watcher->Ended(binding.dialog, binding.templateId, result);
  return result;
}

HWND CreateDialogParamA(HINSTANCE instance, LPCSTR templateName, HWND owner, ProgramDialogProc proc,
                        LPARAM initParam) {
  LoadCommonControls();
  Binding binding{proc, initParam, TemplateId(templateName), true};
  return ::CreateDialogParamA(instance, templateName, owner, PassOn, reinterpret_cast<LPARAM>(&binding));
}
