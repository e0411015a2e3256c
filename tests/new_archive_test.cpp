// File > New when the file cannot be written: a device that refuses writes, and every file call
// made to fail in turn. Whatever failed, no archive is open afterwards.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "tests/support/fixtures.h"

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

const char kClosedWindow[] = "window 102 \"Parcelscope\"\nlist 1000\nlist 1001\ntext 1015 \"\"\n";

std::string Tail(const std::string& transcript, const std::string& from) {
  std::size_t at = transcript.rfind(from);
  return at == std::string::npos ? "" : transcript.substr(at);
}

TEST(NewArchiveFaults, AWriteTheDiskRefusesClosesTheOpenArchive) {
  TempDir dir;
  WriteFile(dir / "demo.gob", PackArchive({{"one.txt", "1"}}));
  fs::create_symlink("/dev/full", dir / "full.gob");
  ScriptRun run = RunScriptIn(dir.path(), "start demo.gob\nmenu 57600\nchoose full.gob\nanswer yes\nshow\n");
  EXPECT_EQ(0, run.status) << run.err;
  EXPECT_NE(std::string::npos, run.out.find("box \"Error\" error ok \"Unable to write to this file\"\n")) << run.out;
  EXPECT_EQ(kClosedWindow, Tail(run.out, "window 102"));
}

TEST(NewArchiveFaults, EveryFailingCallBeforeTheBytesAreOnDiskIsReported) {
  TempDir dir;
  WriteFile(dir / "demo.gob", PackArchive({{"one.txt", "1"}}));
  const std::string script = "start demo.gob\nmenu 57600\nchoose new.gob\nshow\n";
  ScriptRun clean = RunScriptIn(dir.path(), script);
  ASSERT_NE(std::string::npos, clean.out.find("title 102 \"Parcelscope - new.gob\"")) << clean.out;
  int writeFailures = 0;
  for (long k = 1; k <= 60; ++k) {
    fs::remove(dir / "new.gob");
    ScriptRun run = RunScriptIn(dir.path(), script, {}, k);
    // A fault in the start-up load is the load's own concern.
    if (run.out.find("title 102 \"Parcelscope - demo.gob\"") == std::string::npos) continue;
    ASSERT_EQ(0, run.status) << "call " << k << ": " << run.err;
    ASSERT_EQ("", run.err) << "call " << k;
    if (run.out == clean.out) continue;
    // Past the Save dialog, any fault leaves no archive open, whichever message it gave.
    EXPECT_EQ(kClosedWindow, Tail(run.out, "window 102")) << "call " << k << ": " << run.out;
    if (run.out.find("\"Unable to write to this file\"") != std::string::npos) ++writeFailures;
  }
  // The open, each of the four writes, the flush and the close.
  EXPECT_EQ(7, writeFailures);
}

}  // namespace
