// The scripted front end: user actions read from a script, and a transcript of what a person would
// see. The tests, the benchmarks and batch jobs run the program through it.
#pragma once

#include <iosfwd>

namespace platform {

// Runs the program on a script; returns the exit status: 0, or 1 after a line that could not be
// carried out (reported on err as "script line N: REASON").
int RunScript(std::istream& script, std::ostream& out, std::ostream& err);

}  // namespace platform
