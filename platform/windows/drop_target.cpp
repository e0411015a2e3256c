/*
 * Turns an OLE drag over a window into messages to that window. DragEnter decides once whether the
 * drag carries files the window takes, and DragOver, DragLeave and Drop go by that answer until
 * the drag ends. Moves and leaving go out as WM_NOTIFY, while a drop goes out as WM_DROPFILES with
 * a block in the shell's DROPFILES layout. OLE must be started before a window is registered,
 * which the first successful watch does for later ones.
 */
#include "platform/windows/drop_target.h"

#include <ole2.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cstring>

#include "platform/windows/com_object.h"

namespace platform::win32 {

namespace {

class FileDropTarget : public ComObject<IDropTarget, IID_IDropTarget> {
 public:
  explicit FileDropTarget(HWND window) : window_(window) {}
  virtual ~FileDropTarget() = default;

  HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* data, DWORD, POINTL at, DWORD* effect) override {
    FORMATETC format = FileListFormat();
    files_ = data != nullptr && data->QueryGetData(&format) == S_OK && Takes();
    return Over(at, effect);
  }
  HRESULT STDMETHODCALLTYPE DragOver(DWORD, POINTL at, DWORD* effect) override { return Over(at, effect); }
  HRESULT STDMETHODCALLTYPE DragLeave() override {
    if (files_) Notify(DFN_DRAGLEAVE, POINT{0, 0});
    files_ = false;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD, POINTL at, DWORD* effect) override {
    // Taken before the reset, because OLE ends a drag with either Drop or DragLeave, not both, so
    // the state has to be cleared here too.
    const bool files = files_;
    files_ = false;
    if (effect != nullptr) *effect = DROPEFFECT_NONE;
    if (!files || data == nullptr) return S_OK;
    FORMATETC format = FileListFormat();
    STGMEDIUM medium{};
    if (data->GetData(&format, &medium) != S_OK) {
      Notify(DFN_DRAGLEAVE, POINT{0, 0});
      return S_OK;
    }
    // The window frees what it is given with DragFinish: a copy of the list of its own, with the
    // point it was dropped at in the window's client area, as the shell's own drops carry it.
    const SIZE_T size = GlobalSize(medium.hGlobal);
    // A block too small for the header gets no copy and ends in the failure branch below, since
    // writing pt and fNC would run past its end.
    HGLOBAL copy = size >= sizeof(DROPFILES) ? GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size) : nullptr;
    const void* from = GlobalLock(medium.hGlobal);
    void* to = copy != nullptr ? GlobalLock(copy) : nullptr;
    if (from != nullptr && to != nullptr) {
      std::memcpy(to, from, size);
      auto* header = static_cast<DROPFILES*>(to);
      POINT point{at.x, at.y};
      ScreenToClient(window_, &point);
      header->pt = point;
      header->fNC = FALSE;
    }
    if (to != nullptr) GlobalUnlock(copy);
    if (from != nullptr) GlobalUnlock(medium.hGlobal);
    ReleaseStgMedium(&medium);
    if (from == nullptr || to == nullptr) {
      if (copy != nullptr) GlobalFree(copy);
      Notify(DFN_DRAGLEAVE, POINT{0, 0});
      return S_OK;
    }
    if (effect != nullptr) *effect = DROPEFFECT_COPY;
    // Ownership of the copy passes to the window here, so it is not freed after this call.
    SendMessageA(window_, WM_DROPFILES, reinterpret_cast<WPARAM>(copy), 0);
    return S_OK;
  }

 private:
  // A window behind a modal dialog takes nothing, as the shell's drops do not reach it either.
  bool Takes() const {
    return IsWindowEnabled(window_) && (GetWindowLongA(window_, GWL_EXSTYLE) & WS_EX_ACCEPTFILES);
  }

  HRESULT Over(POINTL at, DWORD* effect) {
    // Asked again on each move, as the window may be disabled in the middle of a drag.
    if (!files_ || !Takes()) {
      if (effect != nullptr) *effect = DROPEFFECT_NONE;
      return S_OK;
    }
    if (effect != nullptr) *effect = DROPEFFECT_COPY;
    POINT point{at.x, at.y};
    ScreenToClient(window_, &point);
    // OLE repeats DragOver while the pointer rests: a second call at (40, 12) sends nothing. After
    // a leave told_ is false, so re-entering at that same point is told again.
    if (point.x != last_.x || point.y != last_.y || !told_) Notify(DFN_DRAGOVER, point);
    return S_OK;
  }

  // SendMessageA returns only once the window has handled the message, so info can live on the
  // stack.
  void Notify(UINT code, POINT point) {
    told_ = code == DFN_DRAGOVER;
    last_ = point;
    NMDRAGFILES info{};
    info.hdr.hwndFrom = window_;
    info.hdr.code = code;
    info.pt = point;
    SendMessageA(window_, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&info));
  }

  HWND window_;
  bool files_ = false;
  bool told_ = false;
  POINT last_{};
};

bool OleReady = false;

}  // namespace

bool WatchDraggedFiles(HWND window) {
  // Set only on success, so a failed start is tried again at the next call.
  if (!OleReady) {
    const HRESULT started = OleInitialize(nullptr);
    if (FAILED(started)) return false;
    OleReady = true;
  }
  auto* target = new FileDropTarget(window);
  const HRESULT registered = RegisterDragDrop(window, target);
  // OLE keeps its own reference while the window is registered.
  target->Release();
  return SUCCEEDED(registered);
}

void StopWatchingDraggedFiles(HWND window) {
  if (OleReady) RevokeDragDrop(window);
}

}  // namespace platform::win32
