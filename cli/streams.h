// Archives on standard input and standard output: "-" as the archive of list, extract and check
// reads it from standard input (as does a path that names a pipe), and "create -" and "new -"
// write it to standard output. Every command works on a file by name, reopening it as it goes, so
// a stream is held in a temporary file of its own for the time of the command; the messages name
// the stream, not that file.
#pragma once

#include <string>

#include "cli/arguments.h"

namespace cli {

// Runs the command whose archive is a stream, or returns false to let it run as it is. status is
// the command's exit status when it ran.
bool RunOnStream(Arguments& arguments, int& status);

}  // namespace cli
