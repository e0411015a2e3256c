// Export: entry data copied byte for byte into files of a folder the user chooses.
#include "operations/extraction.h"

#include <algorithm>
#include <vector>

#include "archive/archive_file.h"
#include "archive/display_text.h"
#include "archive/names.h"
#include "decisions/extraction_plan.h"
#include "decisions/messages.h"
#include "decisions/output_folder.h"
#include "dialogs/folder_chooser.h"
#include "files/file.h"
#include "files/file_services.h"
#include "operations/operations.h"
#include "program/archive_access.h"
#include "program/progress.h"
#include "program/shell.h"
#include "resources/resources.h"

namespace {

// The k-th entry of the export (index into EntryTable) out to path, which names fileName in the
// export's folder; allowed false refuses the path as if it could not be created. False when the
// archive turned out to have changed, which ends the export; written tells whether the file was
// made whole. An export of many files keeps the archive open from one to the next (archive, read
// through reader); one that failed is opened again for the next file, as each file once opened it
// for itself.
bool ExtractTo(HWND window, std::size_t k, std::int32_t index, const std::string& fileName, const std::string& path,
               bool allowed, decisions::OutputFolder& folder, files::File& archive, decisions::ArchiveReader& reader,
               bool& written, bool& flushOwed) {
  written = false;
  if (index < 0 || static_cast<std::size_t>(index) >= EntryTable.size()) return true;
  BusyTitle busy(window);
  // The name comes from the archive, so a link planted in the folder in its place is refused rather
  // than followed: the data cannot be sent out of the chosen folder. An existing file gives its name
  // to the new one only once that is whole, so a failure loses nothing of it and its other hard
  // links keep their bytes.
  files::OutputFile output;
  const bool theArchive = allowed && folder.IsTheArchiveInFolder(fileName, path);
  if (allowed && !theArchive) output = folder.CreateInFolder(fileName, path);
  archive::ExtractResult outcome = archive::ExtractResult::Done;
  bool created = allowed && output.IsOpen();
  if (created && !archive.IsOpen()) {
    reader.Forget();
    switch (archive::OpenLoadedArchive(CurrentArchivePath, LoadedArchiveState, archive)) {
      case archive::OpenResult::Opened:
        break;
      case archive::OpenResult::CannotOpen:
        outcome = archive::ExtractResult::CannotOpenArchive;
        break;
      case archive::OpenResult::Changed:
        outcome = archive::ExtractResult::Changed;
        break;
    }
  }
  if (created && archive.IsOpen()) {
    if (!reader.StillLoaded()) {
      outcome = archive::ExtractResult::Changed;
    } else {
      switch (reader.CopyEntry(k, output.file())) {
        case decisions::ArchiveReader::Copy::Done:
          break;
        case decisions::ArchiveReader::Copy::ReadFailed:
          outcome = archive::ExtractResult::EndOfFile;
          break;
        case decisions::ArchiveReader::Copy::WriteFailed:
          outcome = archive::ExtractResult::WriteFailed;
          break;
      }
    }
    if (outcome != archive::ExtractResult::Done) archive.Close();
  }
  // A file that did not get every byte of the entry goes before anything is said about it.
  // A file that replaced an old one is flushed with the others at the end of the export.
  bool replaced = false;
  if (created && outcome == archive::ExtractResult::Done && !output.CommitUnflushed(replaced)) {
    outcome = archive::ExtractResult::WriteFailed;
  }
  if (replaced && outcome == archive::ExtractResult::Done) flushOwed = true;
  output.Abandon();
  written = created && outcome == archive::ExtractResult::Done;
  if (theArchive) {
    ShowError(window, decisions::TheArchiveItself(path, false));
  } else if (!created) {
    ShowError(window, "Can't create " + path);
  } else {
    // A changed archive is said by the reload below.
    const auto failure = decisions::ExtractFailure(outcome, path);
    if (failure && outcome != archive::ExtractResult::Changed) ShowError(window, *failure);
  }
  busy.Restore();
  if (outcome != archive::ExtractResult::Changed) return true;
  ReportChangedArchive(window);
  return false;
}

// The selected directory as the Catalogue names it; false (after the message) when none is.
bool SelectedDirectory(HWND window, std::string& directory) {
  HWND list = GetDlgItem(window, IDC_DIRECTORIES);
  if (SendMessageA(list, LB_GETCURSEL, 0, 0) == LB_ERR) {
    ShowError(window, "You have not selected a directory");
    return false;
  }
  directory = GetSelectedDirectory(window);
  return true;
}

bool ExportNamed(HWND window, std::size_t k, std::int32_t index, std::string_view name,
                 decisions::OutputFolder& folder, files::File& archive, decisions::ArchiveReader& reader,
                 bool& written, bool& flushOwed) {
  std::string path;
  // The file is named as the lists show the entry, so a file manager shows the same name.
  const std::string fileName = archive::DiskFileName(name);
  bool allowed = OutputPathFor(folder.path(), fileName, path);
  return ExtractTo(window, k, index, fileName, path, allowed, folder, archive, reader, written, flushOwed);
}

// An export of these entries into folder, with its progress window, whose Cancel stops it between
// two files; the names are the files' own as the lists show them.
void ExportEntries(HWND window, const std::vector<std::int32_t>& entries, const std::vector<std::string>& names,
                   std::string_view folder) {
  std::int64_t total = 0;
  for (std::int32_t index : entries) total += std::max(EntryTable[static_cast<std::size_t>(index)].dataLength, 0);
  ProgressWindow progress(window, "Exporting from " + FileTitleOf(CurrentArchivePath));
  // The folder is reached once for every file, through one descriptor; one that cannot be opened
  // leaves each file to fail on its own, with its own message.
  decisions::OutputFolder out;
  out.Open(std::string(folder));
  out.Protect(LoadedArchiveState, CurrentArchivePath);
  files::File archive;
  decisions::ArchiveReader reader(archive, LoadedArchiveState, EntryTable, entries);
  std::int64_t done = 0;
  std::size_t written = 0;
  // The files that replaced old ones go to the disk together, however the export ends: one flush
  // for all of them costs what one file's did.
  bool flushOwed = false;
  struct Flush {
    HWND window;
    decisions::OutputFolder& out;
    bool& owed;
    ~Flush() {
      if (owed && !out.FlushAll()) ShowError(window, decisions::kNotDurableMessage);
    }
  } flush{window, out, flushOwed};
  for (std::size_t k = 0; k < entries.size(); ++k) {
    const archive::CatalogueEntry& entry = EntryTable[static_cast<std::size_t>(entries[k])];
    if (!progress.Show(done, total, entry.Name())) {
      progress.Close();
      archive.Close();
      const std::string text = "The export was cancelled. Files written: " + std::to_string(written) + " of " +
                               std::to_string(entries.size()) + ".";
      MessageBoxA(window, text.c_str(), kProgramTitle, MB_OK | MB_ICONINFORMATION);
      return;
    }
    bool made = false;
    // A changed archive ends the walk at once, before the reload's new groups are looked at.
    if (!ExportNamed(window, k, entries[k], names[k], out, archive, reader, made, flushOwed)) return;
    if (made) ++written;
    done += std::max(entry.dataLength, 0);
  }
}

}  // namespace

bool OutputPathFor(std::string_view folder, std::string_view fileName, std::string& path) {
  path = files::JoinPath(folder, fileName);
  return !archive::IsUnsafeFileName(fileName) && path.size() <= kMaxPath;
}

void ExportSelected(HWND window) {
  std::string directory;
  if (!SelectedDirectory(window, directory)) return;
  std::vector<std::string> names;
  if (!SelectedFileNames(window, names)) return;
  if (names.empty()) return;
  char folder[256];
  if (ChooseDestinationFolder(window, folder) != 1) return;
  if (!ArchiveUnchanged(window)) return;
  std::vector<std::int32_t> entries;
  std::vector<std::string> found;
  for (const std::string& name : names) {
    std::int32_t index = FindEntry(directory, name);
    if (index == -1) continue;
    entries.push_back(index);
    found.push_back(name);
  }
  ExportEntries(window, entries, found, folder);
}

void ExportDirectory(HWND window) {
  std::string directory;
  if (!SelectedDirectory(window, directory)) return;
  char folder[256];
  if (ChooseDestinationFolder(window, folder) != 1) return;
  if (!ArchiveUnchanged(window)) return;
  // The directory's entries were grouped at load in index order, so no walk of the whole table.
  const archive::DirectoryGroup* group = TheCatalogue.Group(directory);
  if (group == nullptr) return;
  std::vector<std::string> names;
  names.reserve(group->entries.size());
  for (std::int32_t index : group->entries)
    names.emplace_back(EntryTable[static_cast<std::size_t>(index)].FileName());
  ExportEntries(window, group->entries, names, folder);
}
