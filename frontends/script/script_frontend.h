// The scripted front end: user actions read from a script, and a transcript of what a person would
// see. The tests, the benchmarks and batch jobs run the program through it.
#pragma once

#include <iosfwd>

namespace frontends::script {

struct ScriptOptions {
  // The progress window of long work appears at the start of every such work, a dialog line, and
  // takes the script's next lines while the work runs; without it the window never appears, so a
  // transcript says the same however fast the machine is.
  bool progress = false;
};

// Runs the program on a script; returns the exit status: 0, or 1 after a line that could not be
// carried out (reported on err as "script line N: REASON").
int RunScript(std::istream& script, std::ostream& out, std::ostream& err, const ScriptOptions& options = {});

}  // namespace frontends::script
