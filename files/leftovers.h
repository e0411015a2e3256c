// What runs of the program that were killed left behind for an archive. A rewrite makes its new
// archive in the folder for temporary files and the file that takes the archive's place beside it,
// and the window keeps the archive it replaced for as long as the change may be undone; a run
// killed meanwhile leaves any of them at its full size, for good, unless a later writer clears it.
#pragma once

#include <string>

namespace files {

// Removes the files that a rewrite of the archive at archivePath made and a killed run left: a file
// goes only when its name has the form of one made for this archive (beside the archive, the name
// a replace gives its new file, or one it keeps the replaced archive under for an undo; in the
// state folder, a kept journal's; in the temporary folder, the name of a rewrite's temporary file),
// it is an ordinary file of this user, not a link, and the process its name holds has ended. A
// file of a process that still runs (this one included) is in use, and is never touched. A writer
// of the archive calls it once it holds the writer's lock.
void RemoveLeftovers(const std::string& archivePath);

}  // namespace files
