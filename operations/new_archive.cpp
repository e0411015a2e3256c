// File > New.
#include "operations/new_archive.h"

#include <cstring>
#include <string>

#include "files/file.h"
#include "operations/operations.h"
#include "platform/commdlg.h"
#include "program/shell.h"
#include "program/undo_history.h"
#include "resources/resources.h"

namespace {

constexpr char kWriteFailed[] = "Unable to write to this file";

}  // namespace

BOOL ChooseNewArchivePath(HWND window, char fileTitle[256], char path[256]) {
  std::strncpy(path, fileTitle, 255);
  path[255] = '\0';
  OPENFILENAMEA ofn = GobFileDialog(window, "Save New GOB File", OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY, 1, path, 256,
                                    fileTitle, 256);
  return GetSaveFileNameA(&ofn);
}

int WriteEmptyArchive(HWND window, const char* path) {
  files::File file(path, files::File::Mode::Write);
  if (!file.IsOpen()) {
    ShowError(window, kWriteFailed);
    return 0;
  }
  unsigned char start[archive::kIndexStart];
  archive::EncodeArchiveStart(start, 0);
  for (std::size_t field = 0; field < archive::kIndexStart; field += 4) file.Write(start + field, 4);
  // A write can succeed into a buffer that never reaches the disk, so the archive counts as written
  // only once it has been flushed and closed without a fault.
  bool written = !file.failed() && file.Sync();
  if (!file.Close()) written = false;
  if (!written) {
    ShowError(window, kWriteFailed);
    return 0;
  }
  return 1;
}

void NewArchive(HWND window) {
  char fileTitle[256] = "untitled.gob";
  char path[256] = {};
  if (!ChooseNewArchivePath(window, fileTitle, path)) return;
  // The changes of the archive open until now are no longer this window's to undo.
  ForgetChanges();
  CurrentArchivePath = path;
  if (WriteEmptyArchive(window, path) && LoadArchive(window, CurrentArchivePath)) {
    SetArchiveTitle(window, fileTitle);
    ArchiveOpen = 1;
  } else {
    SendDlgItemMessageA(window, IDC_DIRECTORIES, LB_RESETCONTENT, 0, 0);
    SendDlgItemMessageA(window, IDC_FILES, LB_RESETCONTENT, 0, 0);
    SetWindowTextA(window, kProgramTitle);
    ArchiveOpen = 0;
  }
  UpdateStatusLine(window);
}
