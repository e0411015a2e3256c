// What the probe holds or asks of the system for the tests: the writers' lock on a file, a file
// held open against deletion, and the system's code pages.
#include "tests/windows/probe.h"

#include <windows.h>

#include <chrono>
#include <cstdio>

#include "files/replace.h"

namespace probe {

namespace {

void WaitForInputEnd() {
  char buffer[256];
  DWORD n = 0;
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  while (ReadFile(input, buffer, sizeof buffer, &n, nullptr) && n > 0) {
  }
}

}  // namespace

int Hold(const char* path) {
  files::FileLock lock;
  if (lock.Acquire(path, std::chrono::milliseconds(0)) != files::FileLock::Result::Locked) {
    std::printf("cannot lock %s\n", path);
    return 1;
  }
  std::printf("locked\n");
  std::fflush(stdout);
  char buffer[256];
  DWORD n = 0;
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  while (ReadFile(input, buffer, sizeof buffer, &n, nullptr) && n > 0) {
  }
  return 0;
}

int CodePage() {
  std::printf("%u %u\n", GetACP(), GetOEMCP());
  return 0;
}

int Share(const char* path) {
  HANDLE h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    std::printf("cannot open %s\n", path);
    return 1;
  }
  std::printf("open\n");
  std::fflush(stdout);
  WaitForInputEnd();
  CloseHandle(h);
  return 0;
}

}  // namespace probe
