// Export: entry data copied byte for byte into files of a folder the user chooses.
#include "operations/extraction.h"

#include <memory>
#include <new>

#include "app/shell.h"
#include "archive/catalogue.h"
#include "dialogs/folder_chooser.h"
#include "operations/archive_access.h"
#include "operations/operations.h"
#include "platform/file.h"
#include "platform/runtime.h"
#include "resources/resources.h"

namespace {

enum class Outcome { Done, CannotCreate, CannotOpenArchive, EndOfFile, WriteFailed, Changed };

Outcome CopyEntry(const CatalogueEntry& entry, platform::File& output, platform::File& archive) {
  if (!output.IsOpen()) return Outcome::CannotCreate;
  bool changed = false;
  if (!OpenLoadedArchive(archive, changed)) return changed ? Outcome::Changed : Outcome::CannotOpenArchive;
  if (entry.dataLength < 0 || !archive.Seek(entry.dataOffset)) return Outcome::EndOfFile;

  const auto length = static_cast<std::size_t>(entry.dataLength);
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[length == 0 ? 1 : length]);
  if (buffer) {
    if (archive.Read(buffer.get(), length) != length) return Outcome::EndOfFile;
    return output.Write(buffer.get(), length) ? Outcome::Done : Outcome::WriteFailed;
  }
  // Without memory for the whole entry it still goes out, one byte at a time.
  for (std::size_t i = 0; i < length; ++i) {
    char byte;
    if (archive.Read(&byte, 1) != 1) return Outcome::EndOfFile;
    if (!output.Write(&byte, 1)) return Outcome::WriteFailed;
  }
  return Outcome::Done;
}

// One entry out to one path; allowed false refuses the path as if it could not be created. False
// when the archive turned out to have changed, which ends the export.
bool ExtractTo(HWND window, std::int32_t index, const std::string& path, bool allowed) {
  if (index < 0 || static_cast<std::size_t>(index) >= EntryTable.size()) return true;
  BusyTitle busy(window);
  // The name comes from the archive, so a link planted in the folder in its place is refused rather
  // than followed: the data cannot be sent out of the chosen folder.
  platform::File output;
  if (allowed) output = platform::File(path, platform::File::Mode::ReplaceNoFollow);
  platform::File archive;
  Outcome outcome = allowed ? CopyEntry(EntryTable[static_cast<std::size_t>(index)], output, archive)
                            : Outcome::CannotCreate;
  switch (outcome) {
    case Outcome::Done: break;
    case Outcome::CannotCreate: ShowError(window, "Can't create " + path); break;
    case Outcome::CannotOpenArchive:
      ShowError(window, "Can't open GOB file. You may have to reopen it.");
      break;
    case Outcome::EndOfFile: ShowError(window, "End of file error"); break;
    case Outcome::WriteFailed: ShowError(window, "Error writing to " + path); break;
    case Outcome::Changed: break;
  }
  busy.Restore();
  archive.Close();
  output.Close();
  if (outcome != Outcome::Changed) return true;
  ReportChangedArchive(window);
  return false;
}

bool UnsafeName(std::string_view name) {
  return name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos;
}

// The selected directory as the Catalogue names it; false (after the message) when none is.
bool SelectedDirectory(HWND window, std::string& directory) {
  HWND list = GetDlgItem(window, IDC_DIRECTORIES);
  if (SendMessageA(list, LB_GETCURSEL, 0, 0) == LB_ERR) {
    ShowError(window, "You have not selected a directory");
    return false;
  }
  std::string text = SelectedItemText(list);
  directory = NamesEqual(text, kRootLabel) ? "" : text;
  return true;
}

bool ExportNamed(HWND window, std::int32_t index, std::string_view folder, std::string_view name) {
  std::string path;
  bool allowed = OutputPathFor(folder, name, path);
  return ExtractTo(window, index, path, allowed);
}

}  // namespace

bool OutputPathFor(std::string_view folder, std::string_view fileName, std::string& path) {
  path = platform::JoinPath(folder, fileName);
  return !UnsafeName(fileName) && path.size() <= kMaxPath;
}

void ExtractEntry(HWND window, std::int32_t index, const std::string& outputPath) {
  std::size_t slash = outputPath.rfind('/');
  std::string_view name = std::string_view(outputPath).substr(slash == std::string::npos ? 0 : slash + 1);
  ExtractTo(window, index, outputPath, outputPath.size() <= kMaxPath && !UnsafeName(name));
}

void ExportSelected(HWND window) {
  std::string directory;
  if (!SelectedDirectory(window, directory)) return;
  HWND files = GetDlgItem(window, IDC_FILES);
  LRESULT count = SendMessageA(files, LB_GETSELCOUNT, 0, 0);
  if (count <= 0) return;
  std::unique_ptr<int[]> selected(new (std::nothrow) int[static_cast<std::size_t>(count)]);
  if (!selected) {
    ShowError(window, "Out of memory!");
    return;
  }
  LRESULT filled = SendMessageA(files, LB_GETSELITEMS, static_cast<WPARAM>(count),
                                reinterpret_cast<LPARAM>(selected.get()));
  if (filled < 0) return;
  char folder[256];
  if (ChooseDestinationFolder(window, folder) != 1) return;
  if (!ArchiveUnchanged(window)) return;
  char name[256];
  for (LRESULT i = 0; i < filled; ++i) {
    if (SendMessageA(files, LB_GETTEXT, static_cast<WPARAM>(selected[i]), reinterpret_cast<LPARAM>(name)) ==
        LB_ERR) {
      continue;
    }
    std::int32_t index = FindEntry(directory, name);
    if (index != -1 && !ExportNamed(window, index, folder, name)) return;
  }
}

void ExportDirectory(HWND window) {
  std::string directory;
  if (!SelectedDirectory(window, directory)) return;
  char folder[256];
  if (ChooseDestinationFolder(window, folder) != 1) return;
  if (!ArchiveUnchanged(window)) return;
  // The directory's entries were grouped at load in index order, so no walk of the whole table.
  const DirectoryGroup* group = TheCatalogue.Group(directory);
  if (group == nullptr) return;
  // A changed archive ends the walk at once, before the reload's new groups are looked at.
  for (std::int32_t index : group->entries) {
    if (!ExportNamed(window, index, folder, EntryTable[static_cast<std::size_t>(index)].FileName())) return;
  }
}
