// What an import takes from the disk: files named by the user, and folders walked whole. The
// window's drop and the CLI's add both walk through here, so the same tree gives the same entries.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "files/replace.h"

namespace decisions {

struct SourceFile {
  std::string path;        // as the file was found, for opening it and for messages
  std::string storedName;  // the name it gets in the archive
  std::int64_t size = 0;
};

// Whether the source found is the file whose state is given (an archive about to be written),
// under whatever name or link it was reached. Only a source of the file's size is looked at again.
bool IsFile(const SourceFile& source, const files::FileState& file);

// Why the walk left something out. Each front end says it its own way, or not at all.
struct Skipped {
  enum class Why {
    Missing,           // a path the user named cannot be looked at; reason says why
    NoName,            // a path the user named has no name to store ("/", a drive)
    NotAFile,          // neither a file nor a folder: a pipe waits for ever, a device never ends
    Link,              // a symbolic link inside a folder: it may lead anywhere, back up included
    Unreadable,        // an entry inside a folder that cannot be looked at
    UnreadableFolder,  // a folder whose entries cannot be listed
    NamesTooLong       // a folder whose stored name leaves no room for any name below it
  };
  Why why;
  std::string path;
  std::string reason;
};
// The CLI's line for what was left out.
std::string SkippedText(const Skipped& skipped);

struct SourceWalk {
  std::vector<SourceFile>& sources;
  std::function<void(const Skipped&)> skip;
  // A folder whose names would all be too long is said once, as NamesTooLong, rather than walked,
  // unless each file in it is to be refused on its own.
  bool walkFoldersOfLongNames = false;
  // The name that would leave its folder, when Collect returned false.
  std::string leaving;

  // Adds the file at path, or every file below the folder at path, to sources. A file goes into
  // directory (the archive's own spelling; empty for the top level) under its own name; a
  // folder's name and the folders below it become directories below directory. What the user
  // named is taken even when it is a link; inside a folder no link is followed and anything but a
  // file or a folder is skipped. False at the first name that would leave its folder in the
  // archive (see NameLeavingFolder): then nothing may be added at all.
  bool Collect(const std::string& path, const std::string& directory);

  // As Collect, for everything inside the folder at folder: each file and folder in it stored
  // directly in directory, as tar -C FOLDER . takes them. What is in the folder is walked as any
  // folder's contents are: no link followed, dot files included.
  bool CollectContents(const std::string& folder, const std::string& directory);

  // As Collect, for a path relative to folder, as tar -C takes one: the file or folder stored
  // under directory by that relative path, each folder on the way a directory. A path of "." or
  // nothing stands for all of folder (CollectContents). A ".." or a path from the root is no name
  // inside folder: false, with leaving set, as for any name that would leave its folder.
  bool CollectBelow(const std::string& folder, const std::string& relative, const std::string& directory);

  // False, with leaving set, when a file or folder of this own name (as the disk names it) would
  // leave its folder as the stored name it gets. Both systems' walks ask it of every name. The disk
  // speaks the system's own text (UTF-8 on Linux, the ANSI code page on Windows), stored as
  // StoredFromSystemText gives it.
  bool StaysInFolder(const std::string& stored, const std::string& ownName);
};

}  // namespace decisions
