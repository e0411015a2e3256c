// The entries handed to another program (Archive > Open With Default Program): each a copy in a
// folder of its own, watched for that program's saves, until the archive is closed, another one is
// opened or the program ends.
#pragma once

#include <string>
#include <vector>

#include "files/replace.h"

struct EditedCopy {
  std::string folder;      // made for this copy alone, readable by the user only
  std::string path;        // the copy inside it
  std::string storedName;  // the entry it was made from
  files::FileState seen;   // the copy as the program last saw it
};

std::vector<EditedCopy>& EditedCopies();
// One copy no longer watched, and removed with its folder.
void ForgetEditedCopy(const std::string& path);
// Every copy.
void ForgetEditedCopies();
