// The two calls the commands make beside the file layer, in each system's own form: a read at an
// offset, and a new file made exclusively.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "files/file.h"
#include "files/replace.h"

namespace cli {

// The characters that end a folder's name in a path the user gives.
#ifdef _WIN32
constexpr char kPathSeparators[] = "\\/";
#else
constexpr char kPathSeparators[] = "/";
#endif

// Reads up to size bytes at offset of file without moving its position; the count read, 0 at the
// end, -1 after a fault.
std::int64_t ReadAt(files::File& file, void* buffer, std::size_t size, std::int64_t offset);

// A new file at path, open for reading and writing, made exclusively and never through a link.
// Closed when it could not be made; exists then says whether something was already at path, and
// error why it could not otherwise.
files::File CreateNewFile(const std::string& path, bool& exists, std::string& error);

// Makes the folder at path and each missing folder above it, as mkdir -p does; a link on the way
// is followed, as the user named it. False with reason set when one cannot be made.
bool MakeFolders(const std::string& path, std::string& reason);

// Why the file (or with folder the folder) at path cannot be opened for reading, in the system's
// words; empty when it can be now.
std::string WhyNotOpened(const std::string& path, bool folder);

// Why no archive can be written at path: a folder is there, or a symbolic link that leads nowhere
// (a new file would be made at its far end, wherever that is). Empty when neither is.
std::string InTheWay(const std::string& path);

// True when anything at all has the name path: a file, a folder, a link (even to nothing).
bool SomethingAt(const std::string& path);

// True when something other than an ordinary file has the name path: a folder, a link, a pipe.
bool SomethingElseAt(const std::string& path);

// The reason the system gave for the last call of this thread that failed, and a way to forget
// it: cleared before a call, a reason afterwards is that call's own. Empty when there is none.
void ClearSystemError();
std::string LastSystemError();

// Standard output takes bytes as they are: on Windows it would otherwise turn each line feed
// into CR LF.
void BinaryStandardOutput();
// The tool's text is UTF-8. A Windows console shows its bytes in a code page of its own (the OEM
// one, 437 or 866), so while the tool runs a console it writes to is switched to UTF-8 and put back
// as it was when the tool ends; a pipe or a file gets the UTF-8 bytes as they are, on every system.
void ConsoleSpeaksUtf8();

// Whether standard output is that file, under whatever name it was opened.
bool StandardOutputIs(const files::FileState& file);

}  // namespace cli
