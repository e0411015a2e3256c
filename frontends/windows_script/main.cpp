// parcelscope-script.exe [FILE]: the program on Windows, driven by a script through the real USER32.
// The program's dialogs, controls, list boxes and message boxes are the system's own: a thread timer
// takes the script's next line whenever the dialog in front or a popup menu waits in its modal loop,
// and the verb's back end (verb_back_end.cpp) sends the messages the user's input would; what the
// windows show is read back from them (shown_windows.cpp). The transcript is the Linux one. Only the
// system's Open and Save dialogs are answered through a seam (answered_file_dialogs.cpp).
#include <fcntl.h>
#include <io.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "frontends/windows_script/boxes_and_popups.h"
#include "frontends/windows_script/run_settings.h"
#include "frontends/windows_script/script_driver.h"
#include "frontends/windows_script/shown_windows.h"
#include "frontends/windows_script/verb_back_end.h"
#include "frontends/windows_script/watched_dialogs.h"
#include "platform/windows/dialog_watch.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int);

namespace script = frontends::script;
namespace windows_script = frontends::windows_script;

namespace {

std::vector<HWND> Acting;  // dialogs an outer timer call is sending input to

// Every turn of a modal loop with nothing else to do: the next line for the window in front.
void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
  windows_script::ShowClipboardChange();
  if (windows_script::ThePopup.menu != nullptr) {
    windows_script::HandlePopup();
    return;
  }
  if (HWND box = windows_script::FrontBox()) {
    if (windows_script::BoxAnswered(box)) return;  // it is closing
    windows_script::HandleBox(box);
    return;
  }
  windows_script::OpenDialog* front = windows_script::FrontDialog();
  // A window of long work takes its lines when the work pumps it, never between.
  if (front == nullptr || !IsWindowEnabled(front->window) || front->modeless) return;
  for (HWND w : Acting) {
    if (w == front->window) return;
  }
  Acting.push_back(front->window);
  for (;;) {
    const windows_script::Action& a = windows_script::Next();
    windows_script::OpenDialog* now = windows_script::FindDialog(Acting.back());
    if (now == nullptr || windows_script::Act(*now, a)) break;
  }
  Acting.pop_back();
}

}  // namespace

void windows_script::EndRun() {
  ShowClipboardChange();
  EndSettings();
}

int main(int argc, char** argv) {
  // Lines end in a line feed, as the Linux transcript's do.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  // A script is bytes: no line ends translated, and no Ctrl+Z taken for its end.
  _setmode(_fileno(stdin), _O_BINARY);
  // --progress shows the window of long work at its start, as on Linux; without it the window never
  // appears, so that the transcript does not depend on the machine's speed.
  int first = 1;
  const bool progress = first < argc && std::strcmp(argv[first], "--progress") == 0;
  if (progress) ++first;
  if (argc - first > 1) {
    std::fprintf(stderr, "usage: parcelscope-script [--progress] [FILE]\n");
    return 2;
  }
  // The script comes from FILE or, as on Linux, from standard input, a line at a time as the
  // program asks for input.
  std::ifstream file;
  if (argc - first == 1) {
    file.open(argv[first], std::ios::binary);
    if (!file) {
      std::fprintf(stderr, "parcelscope-script: cannot read %s\n", argv[first]);
      return 2;
    }
  }
  script::ScriptReader reader(argc - first == 1 ? static_cast<std::istream&>(file) : std::cin);
  std::string tail;
  if (!reader.ReadStart(tail, std::cerr)) return 1;
  // A test that acts on the disk between two lines is told here when the program waits for one.
  windows_script::Begin(reader, std::getenv("PARCELSCOPE_SCRIPT_WAITING"));

  windows_script::WatchDialogs();
  windows_script::AnswerFileDialogs();
  platform::win32::SetProgressDelay(std::chrono::milliseconds(progress ? 0 : -1));
  char here[MAX_PATH * 4];
  const DWORD n = GetCurrentDirectoryA(sizeof here, here);
  if (n > 0 && n < sizeof here) windows_script::StartFolder.assign(here, n);
  windows_script::BeginSettings();
  // What is on the clipboard already is no change of the program's.
  windows_script::ShowClipboardChange();
  SetTimer(nullptr, 0, USER_TIMER_MINIMUM, Tick);
  WinMain(GetModuleHandleA(nullptr), nullptr, tail.data(), SW_SHOWNORMAL);
  windows_script::CheckFinished();
  return 0;
}
