/*
 * Defines the globals that commands share and passes entry lookups and directory descriptions on
 * to the Catalogue.
 */
#include "program/state.h"

HINSTANCE Instance = nullptr;
std::string CommandLinePath;
std::string SharedDialogText;

archive::Catalogue TheCatalogue;
// An alias, not a copy: entries changed through TheCatalogue change here too.
std::vector<archive::CatalogueEntry>& EntryTable = TheCatalogue.entries;
std::int32_t EntryCount = 0;
int ArchiveOpen = 0;
std::string CurrentArchivePath;
files::FileState LoadedArchiveState;

std::int32_t FindEntry(std::string_view label, std::string_view fileName) {
  return TheCatalogue.Find(label, fileName);
}

std::string DescribeDirectory(std::string_view label) { return TheCatalogue.Describe(label); }
