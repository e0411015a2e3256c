// The folder an extraction writes into, reached one component at a time through descriptors, so
// that a name from the archive can only ever make folders and files inside it: no component is
// looked up by a path that a symbolic link could redirect, and nothing is written through a link,
// a pipe or another name of an existing file.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "files/file.h"
#include "files/replace.h"

namespace decisions {

class OutputFolder {
 public:
  OutputFolder() = default;
  OutputFolder(const OutputFolder&) = delete;
  OutputFolder& operator=(const OutputFolder&) = delete;
  ~OutputFolder();

  // The folder the user named; a link to a folder is followed here, since the user chose it.
  bool Open(const std::string& path);
  const std::string& path() const { return path_; }

  // The descriptor of the folder that these components, each a checked name, lead to below the
  // folder, making each one that is missing. -1 when one is in the way as something other than a
  // folder (a symbolic link included) or cannot be made; failure then says which.
  int Directory(const std::vector<std::string>& components, std::size_t count, std::string& failure);

  // A new file name in the folder at directory, open for writing. An ordinary file already there
  // gives its name to the new one only at the new file's Commit, so a failure leaves it whole and
  // its other hard links never see the new bytes; a symbolic link, a pipe, a device or a folder
  // there is left alone and the file is not opened.
  files::OutputFile CreateFile(int directory, const std::string& name, const std::string& shownPath);

  // The same for a file directly in the folder under a name the caller has checked by its own
  // rules (an export's), path being the folder's path and that name. When the folder could not be
  // opened, the file is tried at path, and fails there as it would have.
  files::OutputFile CreateInFolder(const std::string& name, const std::string& path);

  // The archive the files come out of. A file of the folder that is that archive, under whatever
  // name or link, would lose the archive to its own output: such a name is never written.
  // path is the archive's path, for a shortcut: an archive of one name (no other hard link) can only
  // be reached under that name, and other names need not be looked at.
  void Protect(const files::FileState& archive, const std::string& path);
  // Whether name in the folder at directory (-1: the file at path) is the archive given to Protect.
  bool IsTheArchive(int directory, const std::string& name, const std::string& path) const;
  // Why name in the folder at directory (at path) could not be made just now by CreateFile:
  // "something else is in its place" for anything but an ordinary file there, else the system's
  // reason for the last call that failed (ClearError before it).
  std::string CreateFailure(int directory, const std::string& name, const std::string& path) const;
  static void ClearError();
  // The system's reason for the last call that failed since ClearError; empty when none did.
  static std::string LastError();

  // Flushes to the disk every file and rename that CommitUnflushed left unflushed in the folder and
  // below it; false when the system could not confirm them.
  bool FlushAll();

  // The same for a name directly in the folder, as CreateInFolder makes it.
  bool IsTheArchiveInFolder(const std::string& name, const std::string& path) const {
    return IsTheArchive(root_, name, path);
  }

 private:
  void CloseAll();
  // The folder name inside the folder at parent, made when it is missing, as a new descriptor; -1
  // with failure set when that cannot be. key is the components so far, for the message. Each
  // system has its own (posix/output_folder.cpp, windows/output_folder.cpp); Directory walks with it.
  int OpenOrMake(int parent, const std::string& name, const std::string& key, std::string& failure);
  int root_ = -1;
  files::FileState archive_;
  std::string archiveName_;  // the archive's only name, when it has one; empty: look at every name
  std::size_t mostOpen_ = 256;
  std::string path_;
  std::unordered_map<std::string, int> opened_;  // components joined by '/' -> descriptor
#ifdef _WIN32
  // Windows reaches a folder's entries by path only; each folder on the way is held open, which
  // keeps it from being renamed, removed or replaced, so the path goes on naming what was checked.
  std::unordered_map<int, std::string> paths_;  // descriptor -> the folder's path
#endif
};

}  // namespace decisions
