// Composing the stored names that import and rename give entries, and checking a new file name
// and a new stored name.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace archive {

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

// Why Windows cannot hold name as the name of one file or folder, in a few words ("aux is the
// name of a device"), or empty when it can or when the name fails for a reason of any
// system (empty, ".", "..", a '/'). The same on every system, so that check says it anywhere.
std::string WindowsNameProblem(std::string_view name);
// The same for the first such component of a stored name, when no component of it leaves its
// folder otherwise (and it begins with no drive): empty when nothing but Windows refuses it.
std::string WindowsStoredNameProblem(std::string_view stored);

// True when an entry of this stored name could not be extracted as the file it names inside the
// folder it is extracted into: a component (the text between backslashes) is empty, "." or "..",
// or is any other name that extraction refuses (IsUnsafeFileName: a '/' in it, and on Windows a
// name Windows would not keep), or the name begins with a drive ("C:"), which a Windows reader
// takes for a place of its own. A leading backslash is an empty first component. Every stored name
// that the program and parcelscope-cli make is checked with this before anything is written;
// archives that hold such names still load and export as they always have, and check reports them.
bool StoredNameLeavesFolder(std::string_view stored);

// The name to blame when a new entry of stored name stored, made from a file or folder whose own
// name on the disk is stored as ownName, would leave its folder: ownName when it holds a backslash
// (a name of one component to the disk, several to every reader of the archive), else stored when
// StoredNameLeavesFolder; nothing when the entry stays where it belongs.
std::optional<std::string_view> NameLeavingFolder(std::string_view stored, std::string_view ownName);

// The refusal of such a name, in the words the program and parcelscope-cli both use; name is given
// as the caller shows names.
std::string LeavesFolderMessage(std::string_view name);

}  // namespace archive
