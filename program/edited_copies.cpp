/*
 * Holds the run's single list of edited copies and ends them, undoing a copy's watch, folder and
 * end-of-run listing before dropping its record.
 */
#include "program/edited_copies.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/file_watch.h"
#include "program/kept_until_end.h"

namespace {

void Remove(const EditedCopy& copy) {
  platform::StopWatchingFile(copy.path);
  std::error_code error;
  // With the error code a failed removal throws nothing, and the folder is still delisted below.
  std::filesystem::remove_all(std::filesystem::path(copy.folder), error);
  NoLongerKept(copy.folder);
}

}  // namespace

std::vector<EditedCopy>& EditedCopies() {
  static std::vector<EditedCopy> copies;
  return copies;
}

void ForgetEditedCopy(const std::string& path) {
  std::vector<EditedCopy>& copies = EditedCopies();
  auto it = std::find_if(copies.begin(), copies.end(), [&](const EditedCopy& c) { return c.path == path; });
  if (it == copies.end()) return;
  Remove(*it);
  // Erased last, because Remove reads this element's strings by reference.
  copies.erase(it);
}

void ForgetEditedCopies() {
  for (const EditedCopy& copy : EditedCopies()) Remove(copy);
  EditedCopies().clear();
}
