// The file services the program needs beyond opening a file, none of which knows a window: paths,
// the temporary file, copying a range of one file into another, removing a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "files/file.h"

namespace files {

// A write past the process's file-size limit fails with its own error, as a full disk does, and the
// program says what failed, instead of the system ending the process without a word. Every program
// calls this first.
void KeepFileSizeLimitFromKilling();

// Removes a file; false when it could not be removed.
bool RemoveFile(const std::string& path);

// How many files a caller may hold open at once on top of what the program holds anyway (the
// system's limit on descriptors, less room for everything else); 0 where holding many is not
// worth the risk of running out.
std::size_t FilesThatMayStayOpen();

// A folder and a name joined by the separator, which is not doubled when the folder ends in one.
std::string JoinPath(std::string_view folder, std::string_view name);
// The file a path names once every link on the way is followed; the path itself when it cannot be
// resolved, so a failure shows where the file is opened.
std::string ResolvedPath(const std::string& path);
// The folder that holds path.
std::string ParentFolder(const std::string& path);
// The path made absolute against the current directory; an empty path stays empty.
std::string AbsolutePath(const std::string& path);

// The folder for temporary files: TMP when it names something that exists, with or without its
// double quotes, else the system's temporary folder.
std::string TemporaryDirectory();
// Creates a new, empty file there that did not exist before, open for reading and writing by the
// user only, and sets name to its path, which holds the program's name and forFile (the name of
// the file it is made for). The file is not open when it fails: name is then empty.
File CreateTemporaryFile(std::string& name, std::string_view forFile = {});

enum class RangeCopy { Copied, SourceEnded, ReadFailed, WriteFailed };
// Copies length bytes of in, starting at offset, to out at out's current position, with the
// system's own copy where the files allow it; in's own position is neither used nor moved.
// copied receives how many bytes arrived. SourceEnded when in ends before the range does.
RangeCopy CopyFileRange(File& in, std::int64_t offset, std::int64_t length, File& out, std::int64_t& copied);

// CopyFileRange for a copy that a Sync will end, in pieces of this size: each piece is started on
// its way to the disk as soon as it is copied, so the copying and the disk's writing overlap.
// Pieces of a few MiB keep the disk busy from the first one on; much larger ones leave it idle
// while the first is copied.
constexpr std::int64_t kWriteOutPiece = std::int64_t{4} << 20;
RangeCopy CopyOnward(File& in, std::int64_t offset, std::int64_t length, File& out, std::int64_t& copied);

}  // namespace files
