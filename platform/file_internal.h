// Between the file layer's shared part (file_seam.cpp) and each system's own file.cpp and
// file_services.cpp.
#pragma once

#include <string>

namespace platform::internal {

// How many files are open right now, kept by every open and close of File.
extern int openFiles;

// The folder TMP names, with or without its double quotes, when exists finds it; empty otherwise.
std::string FolderNamedByTmp(bool (*exists)(const std::string&));

}  // namespace platform::internal
