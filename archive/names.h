// Composing the stored names that import and rename give entries, and checking a new file name.
#pragma once

#include <string>
#include <string_view>

// The stored name an imported file gets in a directory: the directory, a backslash and the file's
// name, or the bare file name at the top level ("<root>" or the empty label).
std::string ComposeStoredName(std::string_view directory, std::string_view fileName);

// The stored name a renamed file gets: the directory and the name with one backslash between them
// (none added when the directory already ends in one), or the bare name at the top level.
std::string ComposeRenamedName(std::string_view directory, std::string_view name);

// 1 when text can be a file's new name: none of " * / : < > ? | and at most one dot in the whole
// text.
int IsValidFileName(std::string_view text);

// True when name cannot be written as one file or folder directly inside a folder on disk: it is
// empty, ".", "..", or holds a '/', any of which would put the data somewhere else or nowhere.
// Every way out of the archive onto a disk checks each name it makes with this.
// On Windows, also a name Windows would not keep as written (see WindowsKeepsFileName): a device
// name would send the data to the device, a colon into a stream of another file.
bool IsUnsafeFileName(std::string_view name);

// False for a name Windows does not keep as it is given: empty, ending in a dot or a blank (which
// Windows drops), holding a control character or one of < > : " / \ | ? *, or naming a device
// (CON, PRN, AUX, NUL, COM1-9, LPT1-9, with any extension).
bool WindowsKeepsFileName(std::string_view name);
