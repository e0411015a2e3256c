// The two calls the commands make beside the file layer, in each system's own form: a read at an
// offset, and a new file made exclusively.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "files/file.h"

namespace cli {

// The characters that end a folder's name in a path the user gives.
#ifdef _WIN32
constexpr char kPathSeparators[] = "\\/";
#else
constexpr char kPathSeparators[] = "/";
#endif

// Reads up to size bytes at offset of file without moving its position; the count read, 0 at the
// end, -1 after a fault.
std::int64_t ReadAt(platform::File& file, void* buffer, std::size_t size, std::int64_t offset);

// A new file at path, open for reading and writing, made exclusively and never through a link.
// Closed when it could not be made; exists then says whether something was already at path, and
// error why it could not otherwise.
platform::File CreateNewFile(const std::string& path, bool& exists, std::string& error);

}  // namespace cli
