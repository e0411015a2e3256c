// The script's lines and the transcript, for parcelscope-script.exe: the Linux parcelscope-script's
// own reader and verb table, and the same transcript lines.
#pragma once

#include <string>

#include "frontends/script/script_reader.h"
#include "frontends/script/script_verbs.h"
#include "frontends/script/script_waits.h"

namespace frontends::windows_script {

using script::Action;
using script::ParseNumber;
using script::Quote;
using script::Verb;
using script::VerbLine;
using Waiting = script::ScriptVerb::Waiting;

// The reader the program's input comes from; with waitingFile set, the number of lines taken is
// written there, a line each time, whenever the program waits for another line.
void Begin(script::ScriptReader& reader, const char* waitingFile);
// One transcript line, flushed at once so a driver may act between two lines.
void Print(const std::string& line);
// The next action; the end of the script ends the program as if the user had gone (status 0).
const Action& Next();
// Prints the program's dialog in front, as "show" does (watched_dialogs.cpp).
void ShowFront();
// Whatever the run still has to say or keep before it ends, however it ends (main.cpp): a change
// to the clipboard, the settings back to their file.
void EndRun();
// Lines left once the program has ended on its own fail the run.
void CheckFinished();

// The program's Open and Save dialogs answered from the script's lines from now on
// (answered_file_dialogs.cpp).
void AnswerFileDialogs();

// "script line N: REASON" on standard error, and the run ends with status 1.
[[noreturn]] void Fail(const std::string& reason);
// The line a read for what waits now, by the table of verbs; a line that cannot be carried out
// here and now fails.
VerbLine Read(const Action& a, Waiting waiting);
// The readers of what waits in front of the dialogs (script_waits.h), on these lines.
script::ScriptLines& Lines();

}  // namespace frontends::windows_script
