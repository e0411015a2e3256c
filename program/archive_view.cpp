// Loading the archive in use into the Catalogue and showing it in the main window's two lists.
#include <string>

#include "archive/archive_file.h"
#include "decisions/messages.h"
#include "program/archive_view.h"
#include "program/progress.h"
#include "program/state.h"
#include "program/window_texts.h"
#include "resources/resources.h"

namespace {

// A list on screen draws itself again after every item it is given, which made a directory of
// 10,000 files take a minute to show on Windows: while a list is filled it is not drawn, room for
// its items is made at once, and it is drawn when it is full, on every path.
class ListFill {
 public:
  ListFill(HWND list, std::size_t items, std::size_t bytes) : list_(list) {
    SendMessageA(list_, WM_SETREDRAW, FALSE, 0);
    SendMessageA(list_, LB_INITSTORAGE, static_cast<WPARAM>(items), static_cast<LPARAM>(bytes));
  }
  ~ListFill() {
    SendMessageA(list_, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(list_, nullptr, TRUE);
  }
  ListFill(const ListFill&) = delete;
  ListFill& operator=(const ListFill&) = delete;

 private:
  HWND list_;
};

// A directory named like the root item is that item already, as the list's own case-blind search
// would have found.
void AddDirectory(HWND list, const archive::CatalogueEntry& e) {
  std::string directory(e.Directory());
  if (archive::IsRootLabel(directory)) return;
  SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(directory.c_str()));
}

// Says what the look for an interrupted write found, once; false when the archive is not to be read.
bool TellRecovery(HWND window, const archive::RecoveryMessage& recovery) {
  switch (recovery.kind) {
    case archive::RecoveryMessage::Kind::None:
      return true;
    case archive::RecoveryMessage::Kind::Notice:
      MessageBoxA(window, recovery.text.c_str(), kProgramTitle, MB_OK | MB_ICONINFORMATION);
      return true;
    case archive::RecoveryMessage::Kind::Warning:
      MessageBoxA(window, recovery.text.c_str(), kProgramTitle, MB_OK | MB_ICONWARNING);
      return true;
    case archive::RecoveryMessage::Kind::Refusal:
      ShowError(window, recovery.text);
      return false;
  }
  return false;
}

// The loads that are long work: an index this large takes a while to read and list, on any disk.
// Smaller ones never show a progress window, however long the disk takes.
constexpr std::int64_t kLongLoadBytes = std::int64_t{50000} * static_cast<std::int64_t>(archive::kRecordSize);

}  // namespace

int LoadArchive(HWND window, const std::string& path) {
  HWND files = GetDlgItem(window, IDC_FILES);
  HWND directories = GetDlgItem(window, IDC_DIRECTORIES);
  // The lists are emptied once the header has been read, when the first directory arrives: a file
  // that is no archive leaves them as they were.
  bool listsReset = false;
  auto resetLists = [&] {
    SendMessageA(files, LB_RESETCONTENT, 0, 0);
    SendMessageA(directories, LB_RESETCONTENT, 0, 0);
    SendMessageA(directories, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(archive::kRootLabel.data()));
    listsReset = true;
  };
  // Each directory is listed once, as its first entry spells it, while the records are read: after
  // a bad index the list shows what was read before it. A reload of the same archive where only a
  // record or two changed (a rename) replaces just those, and lists the directories at the end.
  bool refreshed = false;
  archive::LoadResult result = archive::LoadResult::Interrupted;
  ProgressWindow progress(window, "Opening " + FileTitleOf(path));
  const archive::WorkProgress told = [&](std::int64_t done, std::int64_t total, std::string_view) {
    return total < kLongLoadBytes || progress.Show(done, total, path);
  };
  if (!archive::ReadAfterRecovery(
          path, [window](const archive::RecoveryMessage& recovery) { return TellRecovery(window, recovery); },
          [&] {
            result = archive::LoadCatalogue(
                path, TheCatalogue, LoadedArchiveState,
                [&](const archive::CatalogueEntry& e) {
                  if (!listsReset) resetLists();
                  AddDirectory(directories, e);
                },
                refreshed, told);
            return result == archive::LoadResult::Interrupted;
          })) {
    return 0;
  }
  progress.Close();
  if (progress.cancelled()) {
    // What was read so far is no archive to work on: the window shows none.
    SendMessageA(files, LB_RESETCONTENT, 0, 0);
    SendMessageA(directories, LB_RESETCONTENT, 0, 0);
    return 0;
  }
  // A bad index is said once the records read before it are listed.
  if (result != archive::LoadResult::BadIndex) {
    if (const auto failure = decisions::LoadFailure(result, path)) {
      ShowError(window, failure->text);
      return 0;
    }
  }
  EntryCount = static_cast<std::int32_t>(EntryTable.size());
  if (refreshed) {
    SendMessageA(files, LB_RESETCONTENT, 0, 0);
    SendMessageA(directories, LB_RESETCONTENT, 0, 0);
    ListDirectories(directories);
  } else if (!listsReset) {
    resetLists();
  }
  if (result == archive::LoadResult::BadIndex) {
    ShowError(window, decisions::LoadFailure(result, path)->text);
    return 0;
  }

  ShowDirectoryFiles(window, archive::kRootLabel);
  LRESULT root = SendMessageA(directories, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                              reinterpret_cast<LPARAM>(archive::kRootLabel.data()));
  SendMessageA(directories, LB_SETCURSEL, static_cast<WPARAM>(root), 0);
  return 1;
}

void ListDirectories(HWND list) {
  ListFill fill(list, TheCatalogue.groups.size() + 1, (TheCatalogue.groups.size() + 1) * 32);
  SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(archive::kRootLabel.data()));
  for (const archive::DirectoryGroup& group : TheCatalogue.groups) {
    if (group.firstEntry >= 0) AddDirectory(list, EntryTable[static_cast<std::size_t>(group.firstEntry)]);
  }
}

void ShowDirectoryFiles(HWND window, std::string_view label) {
  HWND files = GetDlgItem(window, IDC_FILES);
  const archive::DirectoryGroup* group = TheCatalogue.Group(archive::WantedDirectory(label));
  SendMessageA(files, LB_RESETCONTENT, 0, 0);
  if (group == nullptr) return;
  // Room for the names as well: a file name is mostly short, and the list grows past a guess.
  ListFill fill(files, group->entries.size(), group->entries.size() * 32);
  for (std::int32_t i : group->entries) AddFileItem(files, i);
}

void AddFileItem(HWND files, std::int32_t i) {
  const std::string name(EntryTable[static_cast<std::size_t>(i)].FileName());
  LRESULT at = SendMessageA(files, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
  // 0 is every item's data until it is set: the entry is kept one up.
  if (at >= 0) SendMessageA(files, LB_SETITEMDATA, static_cast<WPARAM>(at), static_cast<LPARAM>(i) + 1);
}
