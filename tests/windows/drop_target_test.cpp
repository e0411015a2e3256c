// The main window's drop target on Windows: a drag of files through OLE's own drag loop, over a
// window that takes dropped files, tells the window where the pointer is (DFN_DRAGOVER), and the
// drop arrives as WM_DROPFILES with the files and the point, as the shell's own drops do.
#include <gtest/gtest.h>

#include <windows.h>
#include <ole2.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/windows/drop_target.h"

namespace {

// Scripts a complete OLE drag inside one thread and checks what the window was told. DoDragDrop
// takes two stack objects: one supplies the file list, the other moves the real cursor and decides
// when to let go. The window procedure writes what it receives into one global record, which the
// test reads once the drag has returned. OLE must be initialised and the window watched before the
// drag starts. Nothing clears the record, so a second drag would add to the first one's results.
struct Seen {
  std::vector<POINT> over;
  int leaves = 0;
  std::vector<std::string> dropped;
  POINT droppedAt{-1, -1};
};
Seen TheSeen;

LRESULT CALLBACK Watcher(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NOTIFY) {
    // WM_NOTIFY data begins with an NMHDR, so the code can be read through this cast before the
    // message is known to be a drag notice; pt is read only once the code matches.
    const auto* info = reinterpret_cast<const NMDRAGFILES*>(lParam);
    if (info->hdr.code == DFN_DRAGOVER) TheSeen.over.push_back(info->pt);
    if (info->hdr.code == DFN_DRAGLEAVE) ++TheSeen.leaves;
    return 0;
  }
  if (message == WM_DROPFILES) {
    auto drop = reinterpret_cast<HDROP>(wParam);
    char path[MAX_PATH];
    // The index 0xFFFFFFFF makes DragQueryFile return the number of files instead of copying a
    // path.
    for (UINT i = 0, n = DragQueryFileA(drop, 0xFFFFFFFFu, nullptr, 0); i < n; ++i) {
      DragQueryFileA(drop, i, path, sizeof path);
      TheSeen.dropped.push_back(path);
    }
    DragQueryPoint(drop, &TheSeen.droppedAt);
    // Frees the memory behind the drop handle, so the paths and the point have to be read before
    // it.
    DragFinish(drop);
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

// A file list as a file manager hands it over: CF_HDROP and nothing else.
class FileList : public IDataObject {
 public:
  explicit FileList(std::string path) : path_(std::move(path)) {}
  virtual ~FileList() = default;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
    if (IsEqualIID(id, IID_IUnknown) || IsEqualIID(id, IID_IDataObject)) {
      *object = static_cast<IDataObject*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override { return --references_; }  // on the test's stack
  HRESULT STDMETHODCALLTYPE GetData(FORMATETC* format, STGMEDIUM* medium) override {
    if (QueryGetData(format) != S_OK) return DV_E_FORMATETC;
    // The two extra bytes end the path and then the list. For "C:\dropped.txt" that is 20 + 14 + 2
    // = 36 bytes. GMEM_ZEROINIT supplies both zeros and leaves fWide at 0, which marks the path as
    // ANSI.
    const std::size_t size = sizeof(DROPFILES) + path_.size() + 2;
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
    auto* block = static_cast<char*>(GlobalLock(memory));
    reinterpret_cast<DROPFILES*>(block)->pFiles = sizeof(DROPFILES);
    std::memcpy(block + sizeof(DROPFILES), path_.c_str(), path_.size());
    GlobalUnlock(memory);
    medium->tymed = TYMED_HGLOBAL;
    medium->hGlobal = memory;
    // With no release object named, the receiver owns the block and frees it through
    // ReleaseStgMedium, so each call allocates a new one.
    medium->pUnkForRelease = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* format) override {
    // tymed is a set of flags: a caller that accepts other media besides global memory is served
    // too.
    return format != nullptr && format->cfFormat == CF_HDROP && (format->tymed & TYMED_HGLOBAL) ? S_OK
                                                                                                : DV_E_FORMATETC;
  }
  HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out) override {
    if (out != nullptr) out->ptd = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD, IEnumFORMATETC**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override {
    return OLE_E_ADVISENOTSUPPORTED;
  }
  HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
  HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) override { return OLE_E_ADVISENOTSUPPORTED; }

 private:
  std::string path_;
  // Starts at one for the test's own hold; Release only counts and deletes nothing, since the
  // object lives on the stack.
  ULONG references_ = 1;
};

// The user's hand: the pointer moved over the window a step at a time, then let go.
class Hand : public IDropSource {
 public:
  explicit Hand(std::vector<POINT> path) : path_(std::move(path)) {}
  virtual ~Hand() = default;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
    if (IsEqualIID(id, IID_IUnknown) || IsEqualIID(id, IID_IDropSource)) {
      *object = static_cast<IDropSource*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override { return --references_; }
  HRESULT STDMETHODCALLTYPE QueryContinueDrag(BOOL, DWORD) override {
    // Each point is held for a few turns of the drag loop, so the loop sees the pointer there.
    if (turn_ / 4 >= path_.size()) return DRAGDROP_S_DROP;
    const POINT& at = path_[turn_ / 4];
    SetCursorPos(at.x, at.y);
    ++turn_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GiveFeedback(DWORD) override { return DRAGDROP_S_USEDEFAULTCURSORS; }

 private:
  std::vector<POINT> path_;
  std::size_t turn_ = 0;
  ULONG references_ = 1;
};

TEST(DropTarget, AnOleDragOfFilesIsToldAsItMovesAndDroppedWithItsPoint) {
  ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
  WNDCLASSA type{};
  type.lpfnWndProc = Watcher;
  type.hInstance = GetModuleHandleA(nullptr);
  type.lpszClassName = "ParcelscopeDropTest";
  type.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  RegisterClassA(&type);
  // A WS_POPUP window without a border has its client area start at its own corner, here screen
  // (100, 100). Being topmost keeps ordinary windows from covering the points of the drag.
  HWND window = CreateWindowExA(WS_EX_ACCEPTFILES | WS_EX_TOPMOST, type.lpszClassName, "drop here",
                                WS_POPUP | WS_VISIBLE, 100, 100, 300, 200, nullptr, nullptr, type.hInstance, nullptr);
  ASSERT_NE(window, nullptr);
  SetForegroundWindow(window);
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
  ASSERT_TRUE(platform::win32::WatchDraggedFiles(window));

  FileList files("C:\\dropped.txt");
  Hand hand({{150, 150}, {160, 170}, {200, 200}});
  DWORD effect = DROPEFFECT_NONE;
  // Blocks in OLE's own loop until the source answers with a drop. No messages are pumped
  // afterwards, so WM_DROPFILES must have reached the window by the time this returns.
  const HRESULT result = DoDragDrop(&files, &hand, DROPEFFECT_COPY, &effect);
  EXPECT_EQ(result, DRAGDROP_S_DROP);
  EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_COPY));
  ASSERT_FALSE(TheSeen.over.empty()) << "the window heard where the files were";
  // Screen 150 less the window's corner at 100 gives client 50; the last point, 200, gives 100 in
  // the same way.
  EXPECT_EQ(TheSeen.over.front().x, 50);
  EXPECT_EQ(TheSeen.over.front().y, 50);
  EXPECT_EQ(TheSeen.over.back().x, 100);
  EXPECT_EQ(TheSeen.over.back().y, 100);
  EXPECT_EQ(TheSeen.dropped, std::vector<std::string>{"C:\\dropped.txt"});
  EXPECT_EQ(TheSeen.droppedAt.x, 100);
  EXPECT_EQ(TheSeen.droppedAt.y, 100);
  // OLE ends a drag over a target with either a drop or a leave, so a completed drop reports no
  // leave.
  EXPECT_EQ(TheSeen.leaves, 0);

  // Watching stops while the window still exists, and OLE is shut down last.
  platform::win32::StopWatchingDraggedFiles(window);
  DestroyWindow(window);
  OleUninitialize();
}

}  // namespace
