// Between the file layer's shared part (file_seam.cpp) and each system's own file.cpp.
#pragma once

namespace platform::internal {

// How many files are open right now, kept by every open and close of File.
extern int openFiles;

}  // namespace platform::internal
