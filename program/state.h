// What the program keeps for the whole run: the open archive, its Catalogue and the state its file
// was loaded in, and the texts the dialogs hand back.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "archive/catalogue.h"
#include "files/replace.h"
#include "platform/win.h"

constexpr std::size_t kMaxPath = 255;  // paths, labels and texts live in 256-character buffers

extern HINSTANCE Instance;
// The command-line tail as the program received it.
extern std::string CommandLinePath;
// How the modal dialogs hand back a chosen folder or directory: at most 255 characters.
extern std::string SharedDialogText;

// The Catalogue of the whole run.
extern archive::Catalogue TheCatalogue;
extern std::vector<archive::CatalogueEntry>& EntryTable;
extern std::int32_t EntryCount;
extern int ArchiveOpen;
extern std::string CurrentArchivePath;  // at most kMaxPath characters
// The archive file as it was when the Catalogue was last loaded from it.
extern files::FileState LoadedArchiveState;

// The lowest index of the Catalogue whose stored name is label, a backslash and fileName (fileName
// alone for the top level), or -1.
std::int32_t FindEntry(std::string_view label, std::string_view fileName);
// "1 file, N bytes" or "N files, N bytes" for the entries of one directory of the Catalogue.
std::string DescribeDirectory(std::string_view label);
