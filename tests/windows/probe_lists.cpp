// The probe's look into the other program's list boxes and edit boxes: their items, a selection
// made as a click makes it and timed, the fair reference of a fill, and text typed into a box.
#include "tests/windows/probe.h"

#include <windows.h>

#include <cstdio>
#include <string>

namespace probe {

// Sends messages to list boxes and edit boxes in another program's window and prints what they
// answer. The functions given a title wait up to 20 seconds for that window, then reach the
// control by its id; FindItem and FindItemPlace take a list already found. Text to search for or
// type comes from WideArgument(4), which keeps characters the system's code page lacks. Reference
// alone fills and times a list box of its own.
int Items(const std::string& title, int id) {
  HWND window = WaitFor(title, 20);
  if (window == nullptr) return Missing(title);
  HWND list = GetDlgItem(window, id);
  if (list == nullptr) {
    std::printf("no control %d in \"%s\"\n", id, title.c_str());
    return 1;
  }
  const LRESULT count = SendMessageW(list, LB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    // LB_GETTEXTLEN leaves out the ending null that LB_GETTEXT writes, so the buffer has one more
    // and the resize drops it: "abc" takes 4, then 3.
    std::wstring item(static_cast<std::size_t>(SendMessageW(list, LB_GETTEXTLEN, i, 0)) + 1, L'\0');
    item.resize(static_cast<std::size_t>(SendMessageW(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(item.data()))));
    std::printf("%s\n", Utf8(item).c_str());
  }
  return 0;
}

// The search uses word 4 of the command line; text only fills the failure message, so both must
// name the same item. Starting at -1 searches from the top, and case is ignored.
LRESULT FindItem(HWND list, int id, const char* text) {
  const std::wstring wide = WideArgument(4);
  const LRESULT item =
      SendMessageW(list, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(wide.c_str()));
  if (item == LB_ERR) std::printf("no item \"%s\" in list %d\n", text, id);
  return item;
}

bool FindItemPlace(HWND list, int id, const char* text, RECT& place) {
  const LRESULT item = FindItem(list, id, text);
  if (item == LB_ERR) return false;
  if (SendMessageW(list, LB_GETITEMRECT, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&place)) != LB_ERR) {
    return true;
  }
  std::printf("no item \"%s\" in list %d\n", text, id);
  return false;
}

int Select(const std::string& title, int id, const char* text, int other) {
  HWND window = WaitFor(title, 20);
  if (window == nullptr) return Missing(title);
  HWND list = GetDlgItem(window, id);
  const LRESULT item = FindItem(list, id, text);
  if (item == LB_ERR) return 1;
  LARGE_INTEGER frequency{}, start{}, end{};
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&start);
  // LB_SETCURSEL is for single-selection lists only. In the others, index -1 first clears every
  // item, so the wanted one ends up selected alone.
  if ((GetWindowLongW(list, GWL_STYLE) & (LBS_EXTENDEDSEL | LBS_MULTIPLESEL)) != 0) {
    SendMessageW(list, LB_SETSEL, FALSE, -1);
    SendMessageW(list, LB_SETSEL, TRUE, item);
  } else {
    SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(item), 0);
  }
  // Selecting by message sends the parent no LBN_SELCHANGE, so it is sent by hand, as a click
  // would cause.
  SendMessageW(window, WM_COMMAND, MAKEWPARAM(id, LBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
  // Painting is done when the window's thread next has nothing else to do: a message sent to it
  // after the paint is answered after it.
  UpdateWindow(window);
  UpdateWindow(GetDlgItem(window, other));
  SendMessageW(window, WM_NULL, 0, 0);
  QueryPerformanceCounter(&end);
  const double ms = 1000.0 * static_cast<double>(end.QuadPart - start.QuadPart) /
                    static_cast<double>(frequency.QuadPart);
  std::printf("%.0f ms, %ld items\n", ms,
              static_cast<long>(SendMessageW(GetDlgItem(window, other), LB_GETCOUNT, 0, 0)));
  return 0;
}

int Reference(int n) {
  HWND list = CreateWindowExW(0, L"ListBox", L"reference",
                              WS_OVERLAPPEDWINDOW | WS_VISIBLE | WS_VSCROLL | LBS_SORT | LBS_NOTIFY | LBS_EXTENDEDSEL,
                              0, 0, 300, 400, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  if (list == nullptr) return 1;
  // Paints the empty list before the clock starts, to keep that out of the time.
  UpdateWindow(list);
  LARGE_INTEGER frequency{}, start{}, end{};
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&start);
  SendMessageW(list, WM_SETREDRAW, FALSE, 0);
  SendMessageW(list, LB_INITSTORAGE, static_cast<WPARAM>(n), static_cast<LPARAM>(n) * 32);
  wchar_t name[32];
  for (int i = 0; i < n; ++i) {
    wsprintfW(name, L"file%05d.txt", i);
    const LRESULT at = SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
    // The list sorts, so the item is addressed by the index LB_ADDSTRING returned, not by i.
    SendMessageW(list, LB_SETITEMDATA, static_cast<WPARAM>(at), i + 1);
  }
  SendMessageW(list, WM_SETREDRAW, TRUE, 0);
  InvalidateRect(list, nullptr, TRUE);
  UpdateWindow(list);
  QueryPerformanceCounter(&end);
  const double ms = 1000.0 * static_cast<double>(end.QuadPart - start.QuadPart) /
                    static_cast<double>(frequency.QuadPart);
  std::printf("%.0f ms\n", ms);
  DestroyWindow(list);
  return 0;
}

int Type(const std::string& title, int id) {
  HWND window = WaitFor(title, 20);
  if (window == nullptr) return Missing(title);
  HWND control = GetDlgItem(window, id);
  if (control == nullptr) {
    std::printf("no control %d in \"%s\"\n", id, title.c_str());
    return 1;
  }
  // A combo box's own edit box is the one typed into.
  if (HWND inner = FindWindowExW(control, nullptr, L"Edit", nullptr)) control = inner;
  // The edit box may also sit one level deeper, inside a combo box that the control holds. With
  // neither found, the text goes to the control itself.
  if (HWND combo = FindWindowExW(control, nullptr, L"ComboBox", nullptr)) {
    if (HWND inner = FindWindowExW(combo, nullptr, L"Edit", nullptr)) control = inner;
  }
  const std::wstring wide = WideArgument(4);
  SendMessageW(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(wide.c_str()));
  return 0;
}

}  // namespace probe
