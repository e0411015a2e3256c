// parcelscope-cli mount ARCHIVE MOUNTPOINT: the archive as a folder that every program can read and
// change, through FUSE. Built where libfuse3 is found; parcelscope-cli without it has no mount.
#pragma once

#include <string>

namespace cli {

// Runs the whole command from its own words (argv[1] is "mount"); the exit status.
int Mount(int argc, char** argv);

// The text mount --help prints.
std::string MountHelp();

}  // namespace cli
