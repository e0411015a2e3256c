// The mouse as a user moves it: a list item dragged onto another window, a tooltip rested on, and
// a window of the probe's own that takes files dropped on it through OLE, as Explorer does.
#include "tests/windows/probe.h"

#include <windows.h>
#include <ole2.h>
#include <shellapi.h>
#include <commctrl.h>

#include <cstdio>
#include <string>
#include <vector>

namespace probe {

namespace {

// The drop target that Catch registers for its window. OLE calls it on Catch's thread while
// messages are pumped there. Drop prints a line for each file and sets dropped, which ends Catch's
// loop.
class Catcher : public IDropTarget {
 public:
  virtual ~Catcher() = default;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
    if (IsEqualIID(id, IID_IUnknown) || IsEqualIID(id, IID_IDropTarget)) {
      *object = static_cast<IDropTarget*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // The counts are constants because the object lives on Catch's stack and is never deleted by its
  // last Release. RevokeDragDrop must therefore run before Catch returns.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE DragEnter(IDataObject*, DWORD, POINTL, DWORD* effect) override {
    *effect = DROPEFFECT_COPY;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DragOver(DWORD, POINTL, DWORD* effect) override {
    *effect = DROPEFFECT_COPY;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DragLeave() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD, POINTL, DWORD* effect) override {
    *effect = DROPEFFECT_COPY;
    FORMATETC format{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM medium{};
    if (data->GetData(&format, &medium) == S_OK) {
      HDROP drop = static_cast<HDROP>(medium.hGlobal);
      // The index 0xFFFFFFFF asks for the number of files instead of a path.
      const UINT count = DragQueryFileW(drop, 0xFFFFFFFFu, nullptr, 0);
      for (UINT i = 0; i < count; ++i) {
        // The length returned leaves out the terminator, so one more character is made room for.
        // For C:\a.txt that is 9, and the second call returns 8, to which the string is cut back.
        std::wstring path(DragQueryFileW(drop, i, nullptr, 0) + 1, L'\0');
        path.resize(DragQueryFileW(drop, i, path.data(), static_cast<UINT>(path.size())));
        std::string bytes;
        HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        char buffer[256];
        DWORD got = 0;
        // At the end of the file ReadFile succeeds with got 0, which ends the loop. A file that
        // can't be opened still gets its line, with nothing after the name.
        while (h != INVALID_HANDLE_VALUE && ReadFile(h, buffer, sizeof buffer, &got, nullptr) && got > 0)
          bytes.append(buffer, got);
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
        // With no separator, npos + 1 wraps to 0 and the whole path is printed.
        const std::size_t slash = path.find_last_of(L"\\/");
        std::printf("%s: %s\n", Utf8(path.substr(slash + 1)).c_str(), bytes.c_str());
      }
      // GetData hands the medium to the caller, so it is freed here, once every path has been
      // copied out.
      ReleaseStgMedium(&medium);
    }
    std::fflush(stdout);
    dropped = true;
    return S_OK;
  }
  bool dropped = false;
};

// Moves the pointer to a screen pixel, with any button change in the same event. Absolute input
// runs from 0 to 65535 across the primary screen: at a width of 1024, x 1023 gives 65535 and x 512
// gives 32799. The pause lets the programs handle each event before the next.
void MouseTo(POINT at, DWORD buttons) {
  INPUT input{};
  input.type = INPUT_MOUSE;
  input.mi.dx = static_cast<LONG>(at.x * 65535 / (GetSystemMetrics(SM_CXSCREEN) - 1));
  input.mi.dy = static_cast<LONG>(at.y * 65535 / (GetSystemMetrics(SM_CYSCREEN) - 1));
  input.mi.dwFlags = MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_MOVE | buttons;
  SendInput(1, &input, sizeof input);
  Sleep(30);
}

// Returning FALSE stops the enumeration at the first visible tooltip, whichever program owns it.
// If none matches, out is left as it was, so Tip starts it at null.
BOOL CALLBACK FindTip(HWND window, LPARAM out) {
  wchar_t name[32] = L"";
  GetClassNameW(window, name, 32);
  if (lstrcmpiW(name, TOOLTIPS_CLASSW) == 0 && IsWindowVisible(window)) {
    *reinterpret_cast<HWND*>(out) = window;
    return FALSE;
  }
  return TRUE;
}

}  // namespace

int Catch(double seconds) {
  OleInitialize(nullptr);
  HWND window = CreateWindowExW(WS_EX_TOPMOST, L"Static", L"Probe Drop", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 600, 400,
                                300, 250, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  Catcher catcher;
  if (window == nullptr || FAILED(RegisterDragDrop(window, &catcher))) {
    std::printf("cannot take drops\n");
    return 1;
  }
  const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(seconds * 1000);
  MSG message;
  // OLE delivers drops through this thread's messages, so Drop runs only while they are pumped.
  // The loop ends on a drop or when the time is up; 2.5 seconds is 2500 ticks.
  while (!catcher.dropped && GetTickCount64() < end) {
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    Sleep(10);
  }
  RevokeDragDrop(window);
  DestroyWindow(window);
  OleUninitialize();
  return catcher.dropped ? 0 : 1;
}

int Drag(const std::string& title, int id, const char* text, const std::string& to) {
  HWND window = WaitFor(title, 20);
  if (window == nullptr) return Missing(title);
  HWND target = WaitFor(to, 20);
  if (target == nullptr) return Missing(to);
  HWND list = GetDlgItem(window, id);
  RECT place{};
  if (!FindItemPlace(list, id, text, place)) return 1;
  SetForegroundWindow(window);
  Sleep(200);
  POINT from{(place.left + place.right) / 2, (place.top + place.bottom) / 2};
  ClientToScreen(list, &from);
  RECT goal{};
  GetWindowRect(target, &goal);
  const POINT end{(goal.left + goal.right) / 2, (goal.top + goal.bottom) / 2};
  MouseTo(from, 0);
  MouseTo(from, MOUSEEVENTF_LEFTDOWN);
  // Multiplying before dividing makes step 20 land exactly on end. From x 100 to 750, step 1 gives
  // 132.
  for (int step = 1; step <= 20; ++step) {
    MouseTo(POINT{from.x + (end.x - from.x) * step / 20, from.y + (end.y - from.y) * step / 20}, 0);
  }
  Sleep(200);
  MouseTo(end, 0);
  MouseTo(end, MOUSEEVENTF_LEFTUP);
  return 0;
}

int Tip(const std::string& title, int id, const char* text) {
  HWND window = WaitFor(title, 20);
  if (window == nullptr) return Missing(title);
  HWND list = GetDlgItem(window, id);
  RECT place{};
  if (!FindItemPlace(list, id, text, place)) return 1;
  SetForegroundWindow(window);
  Sleep(200);
  POINT at{place.left + 8, (place.top + place.bottom) / 2};
  ClientToScreen(list, &at);
  // Starting 4 pixels to the left makes the second call a real movement over the item, wherever
  // the pointer was before.
  MouseTo(POINT{at.x - 4, at.y}, 0);
  MouseTo(at, 0);
  HWND tip = nullptr;
  // Waits up to 4 seconds, 40 looks 100 ms apart.
  for (int wait = 0; wait < 40 && tip == nullptr; ++wait) {
    Sleep(100);
    EnumWindows(FindTip, reinterpret_cast<LPARAM>(&tip));
  }
  if (tip == nullptr) {
    std::printf("no tooltip\n");
    return 1;
  }
  // The tooltip's text is in the other program: asked for into memory lent there.
  DWORD process = 0;
  GetWindowThreadProcessId(tip, &process);
  HANDLE other = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, process);
  constexpr std::size_t kChars = 512;
  auto* lent = other != nullptr
                   ? static_cast<char*>(VirtualAllocEx(other, nullptr, sizeof(TOOLINFOW) + kChars * sizeof(wchar_t),
                                                       MEM_COMMIT, PAGE_READWRITE))
                   : nullptr;
  if (lent == nullptr) {
    std::printf("cannot read the tooltip\n");
    return 1;
  }
  TOOLINFOW tool{};
  tool.cbSize = sizeof tool;
  tool.hwnd = list;
  tool.uId = static_cast<UINT_PTR>(id);
  // The tooltip's process follows this pointer, so it must be an address there: the text goes
  // right behind the structure in the lent block.
  tool.lpszText = reinterpret_cast<LPWSTR>(lent + sizeof tool);
  WriteProcessMemory(other, lent, &tool, sizeof tool, nullptr);
  std::vector<wchar_t> none(kChars, L'\0');
  WriteProcessMemory(other, lent + sizeof tool, none.data(), kChars * sizeof(wchar_t), nullptr);
  SendMessageW(tip, TTM_GETTEXTW, kChars, reinterpret_cast<LPARAM>(lent));
  std::vector<wchar_t> shown(kChars, L'\0');
  ReadProcessMemory(other, lent + sizeof tool, shown.data(), kChars * sizeof(wchar_t), nullptr);
  // Utf8 is given a bare pointer, so the text must end within the buffer.
  shown.back() = L'\0';
  VirtualFreeEx(other, lent, 0, MEM_RELEASE);
  CloseHandle(other);
  std::printf("%s\n", Utf8(shown.data()).c_str());
  return 0;
}

}  // namespace probe
