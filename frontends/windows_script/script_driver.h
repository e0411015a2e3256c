// The script's lines and the transcript, for parcelscope-script.exe: the Linux parcelscope-script's
// own reader, and the same transcript lines.
#pragma once

#include <string>

#include "frontends/script/script_reader.h"

namespace script {

using platform::Action;
using platform::ParseNumber;
using platform::Quote;

// The reader the program's input comes from; with waitingFile set, the number of lines taken is
// written there, a line each time, whenever the program waits for another line.
void Begin(platform::ScriptReader& reader, const char* waitingFile);
// One transcript line, flushed at once so a driver may act between two lines.
void Print(const std::string& line);
// The next action; the end of the script ends the program as if the user had gone (status 0).
const Action& Next();
// Prints the program's dialog in front, as "show" does (in the front end's own file).
void ShowFront();
// Whatever the run still has to say or keep before it ends, however it ends (the front end's file):
// a change to the clipboard, the settings back to their file.
void EndRun();
// Lines left once the program has ended on its own fail the run.
void CheckFinished();

// "script line N: REASON" on standard error, and the run ends with status 1.
[[noreturn]] void Fail(const std::string& reason);
[[noreturn]] void Misplaced(const Action& a, const std::string& waiting);
void Arity(const Action& a, std::size_t n);
int Id(const Action& a, std::size_t w);

}  // namespace script
