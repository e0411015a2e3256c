#include "frontends/windows_script/script_driver.h"

#include <cstdio>
#include <cstdlib>

#include "frontends/windows_script/user_input.h"
#include "platform/windows/win.h"

namespace frontends::windows_script {

namespace {

script::ScriptReader* TheReader = nullptr;
HANDLE WaitingFile = INVALID_HANDLE_VALUE;  // where the lines taken are told, when asked for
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
bool ReadLine(Action& a) {
  try {
    return TheReader->Next(a);
  } catch (const script::ScriptReader::LineError& e) {
    FailAt(e.line, e.reason);
  }
}

class WindowsLines : public script::ScriptLines {
 public:
  std::string_view System() const override { return script::kWindows; }
  const Action& NextLine() override { return Next(); }
  [[noreturn]] void FailLine(const std::string& reason) override { Fail(reason); }
  void ShowFront() override { windows_script::ShowFront(); }
};

WindowsLines TheLines;

}  // namespace

void Begin(script::ScriptReader& reader, const char* waitingFile) {
  TheReader = &reader;
  if (waitingFile == nullptr || *waitingFile == '\0') return;
  WaitingFile = CreateFileA(waitingFile, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (WaitingFile == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "parcelscope-script: cannot write %s\n", waitingFile);
    End(2);
  }
  reader.OnWaiting([](int linesTaken) {
    // Everything printed so far is out before the driver is told, so what it reads is whole.
    std::fflush(stdout);
    std::fflush(stderr);
    const std::string text = std::to_string(linesTaken) + "\n";
    DWORD written = 0;
    WriteFile(WaitingFile, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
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
  if (!ReadLine(Current)) End(0);
  CurrentLine = Current.line;
  return Current;
}

void CheckFinished() {
  Action a;
  if (ReadLine(a)) FailAt(a.line, "the program has ended");
  End(0);
}

void Fail(const std::string& reason) { FailAt(CurrentLine, reason); }

VerbLine Read(const Action& a, Waiting waiting) { return TheLines.Read(a, waiting); }

script::ScriptLines& Lines() { return TheLines; }

}  // namespace frontends::windows_script
