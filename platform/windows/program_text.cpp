#define PARCELSCOPE_SYSTEM_TEXT_CALLS
#include "platform/windows/program_text.h"

#include <ole2.h>
#include <olectl.h>

#include <algorithm>
#include <map>
#include <unordered_map>

#include "text/windows_1252.h"

namespace platform::win32 {

std::wstring WideFromProgramText(std::string_view bytes) {
  std::wstring wide;
  const int size = static_cast<int>(bytes.size());
  if (text::IsValidUtf8(bytes)) {
    const int n = size == 0 ? 0 : MultiByteToWideChar(CP_UTF8, 0, bytes.data(), size, nullptr, 0);
    wide.resize(static_cast<std::size_t>(n));
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, bytes.data(), size, wide.data(), n);
    return wide;
  }
  wide.reserve(bytes.size());
  for (char c : bytes) wide += static_cast<wchar_t>(text::Windows1252Char(static_cast<unsigned char>(c)));
  return wide;
}

std::string ProgramTextFromWide(std::wstring_view wide) {
  std::string text;
  const int n = static_cast<int>(wide.size());
  const int size = n == 0 ? 0 : WideCharToMultiByte(CP_UTF8, 0, wide.data(), n, nullptr, 0, nullptr, nullptr);
  text.resize(static_cast<std::size_t>(size));
  if (size > 0) WideCharToMultiByte(CP_UTF8, 0, wide.data(), n, text.data(), size, nullptr, nullptr);
  return text;
}

}  // namespace platform::win32

namespace {

using platform::win32::ProgramTextFromWide;
using platform::win32::WideFromProgramText;

bool HasBeyondAscii(std::string_view bytes) {
  return std::any_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

// The items listed from bytes that are no UTF-8 (Windows-1252 names), by list box and shown text:
// what the program reads back of such an item is what it listed, not the UTF-8 it is shown as.
std::map<HWND, std::unordered_map<std::wstring, std::string>> ListedBytes;

bool IsStringList(HWND window) {
  wchar_t name[16] = L"";
  if (GetClassNameW(window, name, 16) == 0) return false;
  if (lstrcmpiW(name, L"ListBox") != 0 && lstrcmpiW(name, L"ComboLBox") != 0) return false;
  const LONG style = GetWindowLongW(window, GWL_STYLE);
  return (style & (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE)) == 0 || (style & LBS_HASSTRINGS) != 0;
}

std::wstring ItemWide(HWND list, WPARAM item) {
  const LRESULT n = SendMessageW(list, LB_GETTEXTLEN, item, 0);
  if (n == LB_ERR) return {};
  std::wstring wide(static_cast<std::size_t>(n) + 1, L'\0');
  const LRESULT got = SendMessageW(list, LB_GETTEXT, item, reinterpret_cast<LPARAM>(wide.data()));
  wide.resize(got == LB_ERR ? 0 : static_cast<std::size_t>(got));
  return wide;
}

std::string ItemBytes(HWND list, const std::wstring& wide) {
  const auto it = ListedBytes.find(list);
  if (it != ListedBytes.end()) {
    const auto listed = it->second.find(wide);
    if (listed != it->second.end()) return listed->second;
  }
  return ProgramTextFromWide(wide);
}

std::wstring WindowWide(HWND window) {
  const int n = GetWindowTextLengthW(window);
  std::wstring wide(static_cast<std::size_t>(n) + 1, L'\0');
  const int got = n > 0 ? GetWindowTextW(window, wide.data(), n + 1) : 0;
  wide.resize(static_cast<std::size_t>(std::max(got, 0)));
  return wide;
}

// Copies text into a buffer of size bytes, cut before a character that does not fit, terminated;
// the bytes copied.
int CopyOut(const std::string& text, LPSTR buffer, int size) {
  if (buffer == nullptr || size <= 0) return 0;
  std::size_t n = std::min(text.size(), static_cast<std::size_t>(size - 1));
  // A UTF-8 character is not cut in two: its continuation bytes go with it or it goes.
  if (n < text.size()) {
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  }
  std::copy_n(text.data(), n, buffer);
  buffer[n] = '\0';
  return static_cast<int>(n);
}

LRESULT ListMessage(HWND list, UINT message, WPARAM wParam, LPARAM lParam, bool& handled) {
  handled = true;
  switch (message) {
    case LB_ADDSTRING:
    case LB_INSERTSTRING: {
      const std::string_view bytes = reinterpret_cast<LPCSTR>(lParam);
      const std::wstring wide = WideFromProgramText(bytes);
      if (HasBeyondAscii(bytes) && !text::IsValidUtf8(bytes)) ListedBytes[list].emplace(wide, std::string(bytes));
      return SendMessageW(list, message, wParam, reinterpret_cast<LPARAM>(wide.c_str()));
    }
    case LB_FINDSTRING:
    case LB_FINDSTRINGEXACT:
    case LB_SELECTSTRING:
    case LB_DIR: {
      const std::wstring wide = WideFromProgramText(reinterpret_cast<LPCSTR>(lParam));
      return SendMessageW(list, message, wParam, reinterpret_cast<LPARAM>(wide.c_str()));
    }
    case LB_GETTEXT: {
      if (SendMessageW(list, LB_GETTEXTLEN, wParam, 0) == LB_ERR) return LB_ERR;
      const std::string bytes = ItemBytes(list, ItemWide(list, wParam));
      auto* out = reinterpret_cast<LPSTR>(lParam);
      std::copy(bytes.begin(), bytes.end(), out);
      out[bytes.size()] = '\0';
      return static_cast<LRESULT>(bytes.size());
    }
    case LB_GETTEXTLEN: {
      if (SendMessageW(list, LB_GETTEXTLEN, wParam, 0) == LB_ERR) return LB_ERR;
      return static_cast<LRESULT>(ItemBytes(list, ItemWide(list, wParam)).size());
    }
    case LB_RESETCONTENT:
      ListedBytes.erase(list);
      break;
    case LB_DELETESTRING:
      break;
    default:
      break;
  }
  handled = false;
  return 0;
}

bool IsPictureControl(HWND window) {
  wchar_t name[16] = L"";
  if (GetClassNameW(window, name, 16) == 0 || lstrcmpiW(name, L"Static") != 0) return false;
  return (GetWindowLongW(window, GWL_STYLE) & SS_TYPEMASK) == SS_BITMAP;
}

// An image file's bytes as a bitmap no larger than room (a larger picture is shrunk to fit, its
// shape kept; a smaller one keeps its own size): BMP, GIF and JPEG, as the system's picture
// loader reads them. Null when the bytes are none of these.
HBITMAP PictureBitmap(const void* bytes, std::size_t size, SIZE room) {
  if (bytes == nullptr || size == 0 || size > 0x7FFFFFFF) return nullptr;
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  HBITMAP result = nullptr;
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, size);
  void* at = memory != nullptr ? GlobalLock(memory) : nullptr;
  if (at != nullptr) {
    std::copy_n(static_cast<const char*>(bytes), size, static_cast<char*>(at));
    GlobalUnlock(memory);
    IStream* stream = nullptr;
    // The stream owns the memory from here and frees it with itself.
    if (SUCCEEDED(CreateStreamOnHGlobal(memory, TRUE, &stream))) {
      memory = nullptr;
      IPicture* picture = nullptr;
      if (SUCCEEDED(OleLoadPicture(stream, static_cast<LONG>(size), FALSE, IID_IPicture,
                                   reinterpret_cast<void**>(&picture)))) {
        SHORT type = PICTYPE_NONE;
        OLE_HANDLE handle = 0;
        if (SUCCEEDED(picture->get_Type(&type)) && type == PICTYPE_BITMAP &&
            SUCCEEDED(picture->get_Handle(&handle))) {
          BITMAP shape{};
          HBITMAP own = reinterpret_cast<HBITMAP>(static_cast<UINT_PTR>(handle));
          if (GetObjectW(own, sizeof shape, &shape) != 0 && shape.bmWidth > 0 && shape.bmHeight > 0) {
            int width = shape.bmWidth, height = shape.bmHeight;
            if (room.cx > 0 && room.cy > 0 && (width > room.cx || height > room.cy)) {
              const double scale =
                  std::min(static_cast<double>(room.cx) / width, static_cast<double>(room.cy) / height);
              width = std::max(1, static_cast<int>(width * scale));
              height = std::max(1, static_cast<int>(height * scale));
            }
            // A copy of the control's own: the picture's bitmap goes with the picture.
            result = static_cast<HBITMAP>(CopyImage(own, IMAGE_BITMAP, width, height, 0));
          }
        }
        picture->Release();
      }
      stream->Release();
    }
  }
  if (memory != nullptr) GlobalFree(memory);
  if (SUCCEEDED(com)) CoUninitialize();
  return result;
}

// A picture control given an image file's bytes (WM_COPYDATA) shows the picture and stands in
// for the text box it lies over, which goes out of sight; bytes that are no picture leave it
// hidden and the text in sight.
LRESULT ShowPicture(HWND control, const COPYDATASTRUCT* copy) {
  RECT own{};
  GetWindowRect(control, &own);
  const SIZE room{own.right - own.left, own.bottom - own.top};
  HBITMAP bitmap = copy != nullptr ? PictureBitmap(copy->lpData, copy->cbData, room) : nullptr;
  if (bitmap == nullptr) {
    ShowWindow(control, SW_HIDE);
    return FALSE;
  }
  const RECT place = own;
  // The picture at its own size in the middle of its room, not stretched to the room's shape.
  SetWindowLongW(control, GWL_STYLE, GetWindowLongW(control, GWL_STYLE) | SS_CENTERIMAGE);
  HBITMAP old =
      reinterpret_cast<HBITMAP>(SendMessageW(control, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap)));
  if (old != nullptr && old != bitmap) DeleteObject(old);
  // The bitmap control takes the picture's size; it keeps its place and the room it was given.
  POINT corner{place.left, place.top};
  ScreenToClient(GetParent(control), &corner);
  MoveWindow(control, corner.x, corner.y, room.cx, room.cy, TRUE);
  for (HWND other = GetWindow(GetParent(control), GW_CHILD); other != nullptr;
       other = GetWindow(other, GW_HWNDNEXT)) {
    wchar_t name[16] = L"";
    RECT r{};
    if (other == control || GetClassNameW(other, name, 16) == 0 || lstrcmpiW(name, L"Edit") != 0) continue;
    GetWindowRect(other, &r);
    if (r.left >= place.left && r.top >= place.top && r.right <= place.right && r.bottom <= place.bottom) {
      ShowWindow(other, SW_HIDE);
    }
  }
  ShowWindow(control, SW_SHOW);
  return TRUE;
}

}  // namespace

void platform::win32::ForgetListedBytes(HWND list) { ListedBytes.erase(list); }

namespace {

platform::win32::ListFilesTaker TakeListFiles = nullptr;

}  // namespace

void platform::win32::SetListFilesTaker(ListFilesTaker taker) { TakeListFiles = taker; }

LRESULT ProgramSendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_SETTEXT: {
      if (lParam == 0) break;
      const std::wstring wide = WideFromProgramText(reinterpret_cast<LPCSTR>(lParam));
      return SendMessageW(window, WM_SETTEXT, wParam, reinterpret_cast<LPARAM>(wide.c_str()));
    }
    case WM_GETTEXT:
      return CopyOut(ProgramTextFromWide(WindowWide(window)), reinterpret_cast<LPSTR>(lParam),
                     static_cast<int>(wParam));
    case WM_GETTEXTLENGTH:
      return static_cast<LRESULT>(ProgramTextFromWide(WindowWide(window)).size());
    case WM_COPYDATA:
      if (IsPictureControl(window)) return ShowPicture(window, reinterpret_cast<const COPYDATASTRUCT*>(lParam));
      // A list given files: those of the drag it was asked to begin.
      if (IsStringList(window) && lParam != 0) {
        if (TakeListFiles != nullptr) TakeListFiles(window, *reinterpret_cast<const COPYDATASTRUCT*>(lParam));
        return TRUE;
      }
      break;
    case LB_ADDSTRING:
    case LB_INSERTSTRING:
    case LB_FINDSTRING:
    case LB_FINDSTRINGEXACT:
    case LB_SELECTSTRING:
    case LB_DIR:
    case LB_GETTEXT:
    case LB_GETTEXTLEN:
    case LB_RESETCONTENT:
      if (IsStringList(window)) {
        bool handled = false;
        const LRESULT result = ListMessage(window, message, wParam, lParam, handled);
        if (handled) return result;
      }
      break;
    default:
      break;
  }
  return SendMessageA(window, message, wParam, lParam);
}

LRESULT ProgramSendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam) {
  HWND control = GetDlgItem(dialog, id);
  if (control == nullptr) return 0;
  return ProgramSendMessageA(control, message, wParam, lParam);
}

BOOL ProgramSetWindowTextA(HWND window, LPCSTR text) {
  return SetWindowTextW(window, WideFromProgramText(text != nullptr ? text : "").c_str());
}

int ProgramGetWindowTextA(HWND window, LPSTR text, int size) {
  return CopyOut(ProgramTextFromWide(WindowWide(window)), text, size);
}

int ProgramGetWindowTextLengthA(HWND window) {
  return static_cast<int>(ProgramTextFromWide(WindowWide(window)).size());
}

BOOL ProgramSetDlgItemTextA(HWND dialog, int id, LPCSTR text) {
  HWND control = GetDlgItem(dialog, id);
  return control != nullptr && ProgramSetWindowTextA(control, text);
}

UINT ProgramGetDlgItemTextA(HWND dialog, int id, LPSTR text, int size) {
  HWND control = GetDlgItem(dialog, id);
  if (control == nullptr) {
    if (text != nullptr && size > 0) text[0] = '\0';
    return 0;
  }
  return static_cast<UINT>(ProgramGetWindowTextA(control, text, size));
}

int ProgramMessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  const std::wstring wideText = WideFromProgramText(text != nullptr ? text : "");
  const std::wstring wideCaption = WideFromProgramText(caption != nullptr ? caption : "");
  return MessageBoxW(owner, wideText.c_str(), caption != nullptr ? wideCaption.c_str() : nullptr, type);
}
