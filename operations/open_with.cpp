// Archive > Open With Default Program (Ctrl+E): the selected file written to a folder of its own
// that only the user can read, opened with the program the system has for its type, and watched;
// when that program saves it, the window asks whether to update the entry, and Yes puts the saved
// file in the entry's place as Replace does (the change check, the safe rewrite, an undo step).
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "archive/archive_file.h"
#include "decisions/messages.h"
#include "files/file.h"
#include "files/replace.h"
#include "operations/extraction.h"
#include "operations/operations.h"
#include "platform/file_watch.h"
#include "platform/runtime.h"
#include "program/archive_access.h"
#include "program/edited_copies.h"
#include "program/kept_until_end.h"
#include "program/shell.h"
#include "resources/resources.h"

#ifndef _WIN32
#include <stdlib.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

// A folder of the copy's own in the temporary folder, made new (never one that exists) and, where
// the system has owners and modes, for the user alone: another user must not read an entry the
// user opened, nor put a file of their own in its place for the update to write into the archive.
bool MakePrivateFolder(std::string& made) {
#ifndef _WIN32
  std::string pattern = files::JoinPath(files::TemporaryDirectory(), "parcelscope-edit-XXXXXX");
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (::mkdtemp(buffer.data()) == nullptr) return false;  // mode 0700
  made = buffer.data();
  return true;
#else
  const std::string parent = files::TemporaryDirectory();
  for (int attempt = 0; attempt < 1000; ++attempt) {
    std::string candidate = files::JoinPath(
        parent, "parcelscope-edit-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(attempt));
    if (CreateDirectoryA(candidate.c_str(), nullptr)) {
      made = candidate;
      return true;
    }
    if (GetLastError() != ERROR_ALREADY_EXISTS) return false;
  }
  return false;
#endif
}

EditedCopy* CopyAt(const std::string& path) {
  for (EditedCopy& copy : EditedCopies()) {
    if (copy.path == path) return &copy;
  }
  return nullptr;
}

std::string OwnName(const std::string& storedName) {
  const std::size_t slash = storedName.find_last_of('\\');
  return slash == std::string::npos ? storedName : storedName.substr(slash + 1);
}

// Whether the file at path is there to be read, as a file.
bool IsThere(const std::string& path) {
  std::error_code error;
  return fs::is_regular_file(fs::path(path), error);
}

}  // namespace

void OpenWithDefaultProgram(HWND window) {
  std::vector<std::string> names;
  if (!SelectedFileNames(window, names)) return;
  if (names.size() != 1) {
    MessageBoxA(window, "Select the one file to open.", "Open With Default Program", MB_OK | MB_ICONINFORMATION);
    return;
  }
  if (!ArchiveUnchanged(window)) return;
  const std::int32_t index = FindEntry(GetSelectedDirectory(window), names.front());
  if (index < 0) return;
  const archive::CatalogueEntry& entry = EntryTable[static_cast<std::size_t>(index)];
  const std::string storedName(entry.Name());

  std::string folder;
  if (!MakePrivateFolder(folder)) {
    ShowError(window, "Can't create a folder for the file to open");
    return;
  }
  KeepUntilEnd(folder, true);
  auto abandon = [&] {
    std::error_code error;
    fs::remove_all(fs::path(folder), error);
    NoLongerKept(folder);
  };
  std::string path;
  // The name comes from the archive: one that would leave the folder is refused.
  if (!OutputPathFor(folder, names.front(), path)) {
    ShowError(window, "Can't create " + path);
    abandon();
    return;
  }
  files::File output(path, files::File::Mode::CreateExclusive);
  if (!output.IsOpen()) {
    ShowError(window, "Can't create " + path);
    abandon();
    return;
  }
  KeepUntilEnd(path, false);
  archive::ExtractResult result = archive::ExtractResult::Done;
  {
    BusyTitle busy(window);
    result = archive::ExtractEntryData(CurrentArchivePath, LoadedArchiveState, entry, output);
  }
  if (!output.Close() && result == archive::ExtractResult::Done) result = archive::ExtractResult::WriteFailed;
  if (result == archive::ExtractResult::Changed) {
    abandon();
    ReportChangedArchive(window);
    return;
  }
  if (const auto failure = decisions::ExtractFailure(result, path)) {
    ShowError(window, *failure);
    abandon();
    return;
  }
  EditedCopies().push_back({folder, path, storedName, files::StateOfPath(path)});
  platform::WatchFile(window, path);
  const auto opened = reinterpret_cast<std::intptr_t>(
      ShellExecuteA(window, "open", path.c_str(), nullptr, folder.c_str(), SW_SHOWNORMAL));
  if (opened <= 32) {
    ShowError(window, "No program could be started to open " + names.front());
    ForgetEditedCopy(path);
  }
}

void EditedCopyChanged(HWND window, const std::string& path) {
  // One save may be told several times, some of them while the question is up.
  static bool asking = false;
  if (asking) return;
  EditedCopy* copy = CopyAt(path);
  if (copy == nullptr || !IsThere(path)) return;
  const files::FileState now = files::StateOfPath(path);
  if (now == copy->seen) return;
  copy->seen = now;
  const std::string storedName = copy->storedName;
  const std::string ownName = OwnName(storedName);
  const std::string question = ownName + " was changed in another program. Update it in the archive?";
  asking = true;
  const int answer = MessageBoxA(window, question.c_str(), kProgramTitle, MB_YESNO);
  asking = false;
  if (answer != IDYES || !ArchiveOpen || CopyAt(path) == nullptr) return;
  // The entry is found again by its name: the archive may have changed since the copy was made.
  const std::size_t slash = storedName.find_last_of('\\');
  const std::string directory = slash == std::string::npos ? std::string() : storedName.substr(0, slash);
  const std::int32_t index = FindEntry(directory, ownName);
  if (index < 0) {
    ShowError(window, ownName + " is no longer in the archive.");
    return;
  }
  ReplaceEntryWith(window, index, path);
  // Whatever the copy is now is what the archive holds, or what the user was asked about.
  if (EditedCopy* still = CopyAt(path)) still->seen = files::StateOfPath(path);
}
