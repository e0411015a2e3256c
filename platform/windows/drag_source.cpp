// Files dragged out of a list box to Explorer, and the list's tooltips, on Windows. The program asks
// for both the way it does on every system: a drag begins with LVN_BEGINDRAG to the list's dialog,
// which writes the files and hands their paths back to the list (WM_COPYDATA); a tooltip asks the
// dialog with TTN_GETDISPINFOA for the item under the pointer (its lParam). Here the system's own
// list box is watched for both: a press on its items that becomes a drag starts OLE's drag with
// the files as CF_HDROP, and a tooltip of the system's, told of the pointer's moves over the list,
// shows what the dialog says of each item.
#include "platform/windows/drag_source.h"

#include <ole2.h>
#include <shlobj.h>
#include <commctrl.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/windows/com_object.h"
#include "platform/windows/program_text.h"

namespace platform::win32 {

namespace {

// The list's own window procedure, by list. (The common controls' subclassing would do, but it
// looks its data up for every message, which under Wine is a round trip to the server and made a
// fill of 10,000 items take seconds.)
std::map<HWND, WNDPROC> ListProcs;

LRESULT Pass(HWND list, UINT message, WPARAM wParam, LPARAM lParam) {
  const auto proc = ListProcs.find(list);
  return proc != ListProcs.end() ? CallWindowProcW(proc->second, list, message, wParam, lParam)
                                 : DefWindowProcW(list, message, wParam, lParam);
}

// The files the dialog handed to each list for the drag it is asked to begin.
std::map<HWND, std::vector<std::string>> HandedFiles;

// A DROPFILES list of wide paths, as Explorer's own drags carry them.
HGLOBAL FileList(const std::vector<std::string>& paths) {
  std::wstring all;
  for (const std::string& path : paths) {
    all += WideFromProgramText(path);
    all += L'\0';
  }
  all += L'\0';
  const SIZE_T size = sizeof(DROPFILES) + all.size() * sizeof(wchar_t);
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
  auto* header = memory != nullptr ? static_cast<DROPFILES*>(GlobalLock(memory)) : nullptr;
  if (header == nullptr) {
    if (memory != nullptr) GlobalFree(memory);
    return nullptr;
  }
  header->pFiles = sizeof(DROPFILES);
  header->fWide = TRUE;
  std::memcpy(reinterpret_cast<char*>(header) + sizeof(DROPFILES), all.data(), all.size() * sizeof(wchar_t));
  GlobalUnlock(memory);
  return memory;
}

class FileData : public ComObject<IDataObject, IID_IDataObject> {
 public:
  explicit FileData(std::vector<std::string> paths) : paths_(std::move(paths)) {}
  virtual ~FileData() = default;


  HRESULT STDMETHODCALLTYPE GetData(FORMATETC* format, STGMEDIUM* medium) override {
    if (format == nullptr || medium == nullptr) return E_INVALIDARG;
    if (QueryGetData(format) != S_OK) return DV_E_FORMATETC;
    // Each taker gets a list of its own, which it frees.
    HGLOBAL list = FileList(paths_);
    if (list == nullptr) return E_OUTOFMEMORY;
    medium->tymed = TYMED_HGLOBAL;
    medium->hGlobal = list;
    medium->pUnkForRelease = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* format) override {
    if (format == nullptr) return E_INVALIDARG;
    return format->cfFormat == CF_HDROP && (format->tymed & TYMED_HGLOBAL) != 0 &&
                   format->dwAspect == DVASPECT_CONTENT
               ? S_OK
               : DV_E_FORMATETC;
  }
  HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out) override {
    if (out != nullptr) out->ptd = nullptr;
    return E_NOTIMPL;
  }
  // What a taker would tell the source (the effect it performed) is of no use to it.
  HRESULT STDMETHODCALLTYPE SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD direction, IEnumFORMATETC** out) override {
    if (out == nullptr) return E_INVALIDARG;
    *out = nullptr;
    if (direction != DATADIR_GET) return E_NOTIMPL;
    FORMATETC format = FileListFormat();
    return SHCreateStdEnumFmtEtc(1, &format, out);
  }
  HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override {
    return OLE_E_ADVISENOTSUPPORTED;
  }
  HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
  HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) override { return OLE_E_ADVISENOTSUPPORTED; }

 private:
  std::vector<std::string> paths_;
};

class DragWithMouse : public ComObject<IDropSource, IID_IDropSource> {
 public:
  virtual ~DragWithMouse() = default;
  // Escape cancels; letting go of the left button drops.
  HRESULT STDMETHODCALLTYPE QueryContinueDrag(BOOL escape, DWORD keys) override {
    if (escape) return DRAGDROP_S_CANCEL;
    if ((keys & MK_LBUTTON) == 0) return DRAGDROP_S_DROP;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GiveFeedback(DWORD) override { return DRAGDROP_S_USEDEFAULTCURSORS; }
};

// Asks the list's dialog to begin a drag of its selected items and carries out the drag of the
// files it hands back; nothing when it hands none (another list, no archive, a refusal).
void DragOut(HWND list) {
  HWND dialog = GetParent(list);
  HandedFiles.erase(list);
  NMHDR header{list, static_cast<UINT_PTR>(GetDlgCtrlID(list)), LVN_BEGINDRAG};
  SendMessageW(dialog, WM_NOTIFY, header.idFrom, reinterpret_cast<LPARAM>(&header));
  const auto handed = HandedFiles.find(list);
  if (handed == HandedFiles.end()) return;
  std::vector<std::string> paths = std::move(handed->second);
  HandedFiles.erase(handed);
  if (paths.empty()) return;
  const HRESULT ole = OleInitialize(nullptr);
  auto* data = new FileData(std::move(paths));
  auto* source = new DragWithMouse();
  DWORD effect = DROPEFFECT_NONE;
  DoDragDrop(data, source, DROPEFFECT_COPY, &effect);
  source->Release();
  data->Release();
  if (SUCCEEDED(ole)) OleUninitialize();
}

// The tooltip of each watched list and the item it last spoke of.
struct Tip {
  HWND window = nullptr;
  int item = -1;
  std::wstring text;
};
std::map<HWND, Tip> Tips;

int ItemAt(HWND list, LPARAM point) {
  const LRESULT at = SendMessageW(list, LB_ITEMFROMPOINT, 0, point);
  return HIWORD(at) != 0 ? -1 : static_cast<int>(LOWORD(at));
}

void FitTipToList(HWND list, Tip& tip) {
  if (tip.window == nullptr) return;
  TOOLINFOW tool{};
  tool.cbSize = sizeof tool;
  tool.hwnd = list;
  tool.uId = static_cast<UINT_PTR>(GetDlgCtrlID(list));
  GetClientRect(list, &tool.rect);
  SendMessageW(tip.window, TTM_NEWTOOLRECTW, 0, reinterpret_cast<LPARAM>(&tool));
}

// The tooltip asks for its text: the dialog is asked about the item under the pointer.
void AnswerTip(HWND list, NMTTDISPINFOW& asked) {
  Tip& tip = Tips[list];
  asked.lpszText = nullptr;
  asked.szText[0] = L'\0';
  if (tip.item < 0) return;
  NMTTDISPINFOA info{};
  info.hdr.hwndFrom = tip.window;
  info.hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(list));
  info.hdr.code = TTN_GETDISPINFOA;
  info.lParam = tip.item;
  SendMessageW(GetParent(list), WM_NOTIFY, info.hdr.idFrom, reinterpret_cast<LPARAM>(&info));
  const char* text = info.lpszText != nullptr && info.lpszText != LPSTR_TEXTCALLBACKA ? info.lpszText : info.szText;
  tip.text = WideFromProgramText(text);
  asked.lpszText = tip.text.data();
}

// The tooltip sees the pointer as the list does.
void Relay(HWND list, UINT message, WPARAM wParam, LPARAM lParam) {
  const auto tip = Tips.find(list);
  if (tip == Tips.end() || tip->second.window == nullptr) return;
  MSG seen{list, message, wParam, lParam, static_cast<DWORD>(GetMessageTime()), {}};
  const DWORD at = GetMessagePos();
  seen.pt = POINT{static_cast<short>(LOWORD(at)), static_cast<short>(HIWORD(at))};
  SendMessageW(tip->second.window, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&seen));
}

LRESULT CALLBACK WatchListProc(HWND list, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_MOUSEMOVE || message == WM_LBUTTONDOWN || message == WM_LBUTTONUP || message == WM_RBUTTONDOWN ||
      message == WM_RBUTTONUP || message == WM_MBUTTONDOWN || message == WM_MBUTTONUP) {
    Relay(list, message, wParam, lParam);
  }
  switch (message) {
    case WM_LBUTTONDOWN: {
      if ((wParam & (MK_CONTROL | MK_SHIFT)) != 0) break;
      const int item = ItemAt(list, lParam);
      if (item < 0) break;
      POINT screen{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
      ClientToScreen(list, &screen);
      // A press on a selected item drags every selected one, so it must not first select that one
      // alone; held still and let go, it is the click it would have been.
      if (SendMessageW(list, LB_GETSEL, static_cast<WPARAM>(item), 0) > 0) {
        if (DragDetect(list, screen)) {
          DragOut(list);
        } else {
          Pass(list, WM_LBUTTONDOWN, wParam, lParam);
          Pass(list, WM_LBUTTONUP, 0, lParam);
        }
        return 0;
      }
      // Any other item is selected as pressed, and dragged once the pointer moves away with it.
      const LRESULT result = Pass(list, WM_LBUTTONDOWN, wParam, lParam);
      const bool dragged = DragDetect(list, screen) != FALSE;
      Pass(list, WM_LBUTTONUP, 0, lParam);
      if (dragged) DragOut(list);
      return result;
    }
    case WM_MOUSEMOVE: {
      auto tip = Tips.find(list);
      if (tip == Tips.end() || tip->second.window == nullptr) break;
      const int item = ItemAt(list, lParam);
      if (item != tip->second.item) {
        // Another item: the tip says it afresh after the usual pause, or goes for no item.
        tip->second.item = item;
        SendMessageW(tip->second.window, TTM_ACTIVATE, FALSE, 0);
        SendMessageW(tip->second.window, TTM_ACTIVATE, item >= 0, 0);
      }
      break;
    }
    case WM_SIZE: {
      auto tip = Tips.find(list);
      if (tip != Tips.end()) FitTipToList(list, tip->second);
      break;
    }
    case WM_NOTIFY: {
      auto* header = reinterpret_cast<NMHDR*>(lParam);
      if (header != nullptr && header->code == TTN_GETDISPINFOW && Tips.count(list) != 0 &&
          header->hwndFrom == Tips[list].window) {
        AnswerTip(list, *reinterpret_cast<NMTTDISPINFOW*>(lParam));
        return 0;
      }
      break;
    }
    case WM_NCDESTROY: {
      auto tip = Tips.find(list);
      if (tip != Tips.end()) {
        if (tip->second.window != nullptr) DestroyWindow(tip->second.window);
        Tips.erase(tip);
      }
      HandedFiles.erase(list);
      const LRESULT result = Pass(list, message, wParam, lParam);
      ListProcs.erase(list);
      return result;
    }
    default:
      break;
  }
  return Pass(list, message, wParam, lParam);
}

}  // namespace

void WatchList(HWND list) {
  SetListFilesTaker(TakeDragFiles);
  if (ListProcs.count(list) != 0) return;
  const auto proc =
      reinterpret_cast<WNDPROC>(SetWindowLongPtrW(list, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(WatchListProc)));
  if (proc == nullptr) return;
  ListProcs[list] = proc;
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_WIN95_CLASSES};
  InitCommonControlsEx(&controls);
  Tip& tip = Tips[list];
  tip.window = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP,
                               CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, GetParent(list), nullptr,
                               GetModuleHandleW(nullptr), nullptr);
  if (tip.window == nullptr) return;
  TOOLINFOW tool{};
  tool.cbSize = sizeof tool;
  tool.uFlags = 0;
  tool.hwnd = list;
  tool.uId = static_cast<UINT_PTR>(GetDlgCtrlID(list));
  tool.lpszText = LPSTR_TEXTCALLBACKW;
  GetClientRect(list, &tool.rect);
  SendMessageW(tip.window, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
  // A stored name may be long: it is shown on lines of a readable width.
  SendMessageW(tip.window, TTM_SETMAXTIPWIDTH, 0, 480);
  SendMessageW(tip.window, TTM_ACTIVATE, FALSE, 0);
}

void TakeDragFiles(HWND list, const COPYDATASTRUCT& copy) {
  std::vector<std::string> paths;
  const char* at = static_cast<const char*>(copy.lpData);
  const char* end = at + copy.cbData;
  while (at != nullptr && at < end && *at != '\0') {
    const char* stop = static_cast<const char*>(std::memchr(at, '\0', static_cast<std::size_t>(end - at)));
    if (stop == nullptr) stop = end;
    paths.emplace_back(at, stop);
    at = stop + 1;
  }
  HandedFiles[list] = std::move(paths);
}

}  // namespace platform::win32
