// The two functions of the Catalogue that fill the main window's lists.
#include <string>

#include "archive/catalogue.h"
#include "platform/file.h"
#include "resources/resources.h"

platform::FileState LoadedArchiveState;

namespace {

class FileSource : public ByteSource {
 public:
  explicit FileSource(platform::File& file) : file_(file), remaining_(file.Size()) {}
  std::size_t Read(void* buffer, std::size_t size) override {
    std::size_t n = file_.Read(buffer, size);
    if (remaining_ >= 0) remaining_ -= static_cast<std::int64_t>(n);
    return n;
  }
  std::int64_t Remaining() const override { return remaining_; }
  bool Failed() const override { return file_.failed() && !file_.atEnd(); }

 private:
  platform::File& file_;
  std::int64_t remaining_;
};

// A directory named like the root item is that item already, as the list's own case-blind search
// would have found.
void AddDirectory(HWND list, const CatalogueEntry& e) {
  std::string directory(e.Directory());
  if (IsRootLabel(directory)) return;
  SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(directory.c_str()));
}

void Fail(HWND window, const std::string& text) {
  MessageBoxA(window, text.c_str(), "Error", MB_OK | MB_ICONERROR);
}

}  // namespace

int LoadArchive(HWND window, const std::string& path) {
  platform::File file(path, platform::File::Mode::Read);
  // Taken from the file that is read, so a change made after this moment is noticed later.
  LoadedArchiveState = platform::StateOf(file);
  if (!file.IsOpen()) {
    Fail(window, "Unable to open the file '" + path + "'");
    return 0;
  }
  FileSource source(file);
  std::int32_t count = 0;
  switch (ReadArchiveHeader(source, count)) {
    case ReadResult::InvalidMagic:
      Fail(window, "Invalid GOB File");
      return 0;
    case ReadResult::ShortHeader:
      Fail(window, "Unable to read header from this GOB file");
      return 0;
    default:
      break;
  }

  HWND files = GetDlgItem(window, IDC_FILES);
  HWND directories = GetDlgItem(window, IDC_DIRECTORIES);
  SendMessageA(files, LB_RESETCONTENT, 0, 0);
  SendMessageA(directories, LB_RESETCONTENT, 0, 0);
  SendMessageA(directories, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(kRootLabel.data()));

  // Each directory is listed once, as its first entry spells it, while the records are read: after
  // a bad index the list shows what was read before it. A reload of the same archive where only a
  // record or two changed (a rename) replaces just those, and lists the directories at the end.
  bool refreshed = false;
  ReadResult result = ReloadArchiveRecords(
      source, count, TheCatalogue, [&](const CatalogueEntry& e) { AddDirectory(directories, e); },
      refreshed);
  EntryCount = static_cast<std::int32_t>(EntryTable.size());
  if (refreshed) {
    SendMessageA(directories, LB_RESETCONTENT, 0, 0);
    ListDirectories(directories);
  }
  if (result == ReadResult::BadIndex) {
    Fail(window, "Bad index");
    return 0;
  }

  ShowDirectoryFiles(window, kRootLabel);
  LRESULT root = SendMessageA(directories, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                              reinterpret_cast<LPARAM>(kRootLabel.data()));
  SendMessageA(directories, LB_SETCURSEL, static_cast<WPARAM>(root), 0);
  return 1;
}

void ListDirectories(HWND list) {
  SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(kRootLabel.data()));
  for (const DirectoryGroup& group : TheCatalogue.groups) {
    if (group.firstEntry >= 0) AddDirectory(list, EntryTable[static_cast<std::size_t>(group.firstEntry)]);
  }
}

void ShowDirectoryFiles(HWND window, std::string_view label) {
  HWND files = GetDlgItem(window, IDC_FILES);
  SendMessageA(files, LB_RESETCONTENT, 0, 0);
  const DirectoryGroup* group = TheCatalogue.Group(WantedDirectory(label));
  if (group == nullptr) return;
  std::string name;
  for (std::int32_t i : group->entries) {
    name.assign(EntryTable[static_cast<std::size_t>(i)].FileName());
    SendMessageA(files, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
  }
}
