// What the run keeps on disk for itself alone (the copies of a drag out, the archives kept for an
// undo, the copies handed to another program) goes when the run ends, however it ends: by its own
// end, which removes each where it is done with it, or by SIGTERM, SIGHUP or SIGINT, when a handler
// removes whatever is still listed here before the signal ends the process as it would have.
#pragma once

#include <string>

// Lists a file, or a folder that is to be empty by then (list its contents after it), for removal
// if a signal ends the run. Lists it once, however often it is named.
void KeepUntilEnd(const std::string& path, bool folder);
// Takes a path off the list, and everything listed below it when it is a folder.
void NoLongerKept(const std::string& path);
// Installs the handlers, once; a signal the run was started to ignore stays ignored.
void RemoveLeftoversOnSignals();
