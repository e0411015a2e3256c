#include "frontends/windows_script/script_driver.h"

#include <cstdio>
#include <cstdlib>

#include "frontends/windows_script/user_input.h"
#include "platform/windows/win.h"

namespace script {

namespace {

platform::ScriptReader* TheReader = nullptr;
HANDLE Waiting = INVALID_HANDLE_VALUE;  // where the lines taken are told, when asked for
Action Current;
int CurrentLine = 0;

[[noreturn]] void End(int status) {
  EndRun();
  std::fflush(stdout);
  std::fflush(stderr);
  // The program ends here, whatever dialogs are open, as it does when the user has gone; what it
  // kept on disk for an undo goes with its static state.
  std::exit(status);
}

[[noreturn]] void FailAt(int line, const std::string& reason) {
  std::fflush(stdout);
  std::fprintf(stderr, "script line %d: %s\n", line, reason.c_str());
  End(1);
}

// The reader's errors end the run here: an exception cannot travel back through the system's
// modal loops that the program's lines run inside.
bool Read(Action& a) {
  try {
    return TheReader->Next(a);
  } catch (const platform::ScriptReader::LineError& e) {
    FailAt(e.line, e.reason);
  }
}

}  // namespace

void Begin(platform::ScriptReader& reader, const char* waitingFile) {
  TheReader = &reader;
  if (waitingFile == nullptr || *waitingFile == '\0') return;
  Waiting = CreateFileA(waitingFile, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                        CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (Waiting == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "parcelscope-script: cannot write %s\n", waitingFile);
    End(2);
  }
  reader.OnWaiting([](int linesTaken) {
    // Everything printed so far is out before the driver is told, so what it reads is whole.
    std::fflush(stdout);
    std::fflush(stderr);
    const std::string text = std::to_string(linesTaken) + "\n";
    DWORD written = 0;
    WriteFile(Waiting, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  });
}

void Print(const std::string& line) {
  std::fputs(line.c_str(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

const Action& Next() {
  ReleaseKeys();
  std::fflush(stdout);
  if (!Read(Current)) End(0);
  CurrentLine = Current.line;
  return Current;
}

void CheckFinished() {
  Action a;
  if (Read(a)) FailAt(a.line, "the program has ended");
  End(0);
}

void Fail(const std::string& reason) { FailAt(CurrentLine, reason); }

void Misplaced(const Action& a, const std::string& waiting) { Fail(platform::MisplacedReason(a, waiting)); }

void Arity(const Action& a, std::size_t n) {
  if (a.words.size() != n) Fail("wrong number of words for " + a.words[0]);
}

int Id(const Action& a, std::size_t w) {
  long value = 0;
  if (w >= a.words.size() || !ParseNumber(a.words[w], value)) Fail("expected an id");
  return static_cast<int>(value);
}

}  // namespace script
