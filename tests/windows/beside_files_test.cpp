// Files made beside others on Windows files: an export's new file, which takes its name from an
// older file only once it is whole, and the files a killed rewrite left, which the next writer
// clears when Windows says their process has ended and their owner is this user.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>

#include "files/file.h"
#include "files/file_services.h"
#include "files/leftovers.h"
#include "tests/support/fixtures.h"
#include "tests/windows/tmp_variable.h"

using namespace testing_support;

namespace {

std::string Backslashed(std::string path) {
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::string Contents(const std::string& path) {
  files::File file(path, files::File::Mode::Read);
  std::string bytes(static_cast<std::size_t>(std::max<std::int64_t>(file.Size(), 0)), '\0');
  if (!bytes.empty()) file.Read(bytes.data(), bytes.size());
  return bytes;
}

std::set<std::string> NamesIn(const std::string& folder) {
  std::set<std::string> names;
  WIN32_FIND_DATAA found;
  HANDLE h = FindFirstFileA((folder + "\\*").c_str(), &found);
  if (h == INVALID_HANDLE_VALUE) return names;
  do {
    const std::string name = found.cFileName;
    if (name != "." && name != "..") names.insert(name);
  } while (FindNextFileA(h, &found));
  FindClose(h);
  return names;
}

TEST(OutputFile, ANewFileTakesTheNameOnlyWhenCommittedAndNeverWritesThroughAnotherName) {
  TempDir dir;
  const std::string folder = Backslashed(dir.path());
  const std::string path = folder + "\\x.bin";
  const std::string link = folder + "\\link.bin";
  WriteFile(path, "the old bytes");
  const bool linked = CreateHardLinkA(link.c_str(), path.c_str(), nullptr) != 0;

  // Abandoned: the old file as it was, nothing beside it.
  {
    files::OutputFile out(path);
    ASSERT_TRUE(out.IsOpen());
    EXPECT_NE(path, out.file().path());
    EXPECT_TRUE(out.file().Write("new", 3));
  }
  EXPECT_EQ("the old bytes", Contents(path));
  EXPECT_EQ(linked ? 2u : 1u, NamesIn(folder).size());

  // Committed: the new bytes under the name; another name of the old file keeps its bytes.
  files::OutputFile out(path);
  ASSERT_TRUE(out.IsOpen());
  EXPECT_TRUE(out.file().Write("new", 3));
  EXPECT_TRUE(out.Commit());
  EXPECT_EQ("new", Contents(path));
  if (linked) {
    EXPECT_EQ("the old bytes", Contents(link));
  }
  EXPECT_EQ(linked ? 2u : 1u, NamesIn(folder).size());

  // Where nothing has the name, a failure leaves nothing either.
  const std::string fresh = folder + "\\fresh.bin";
  {
    files::OutputFile made(fresh);
    ASSERT_TRUE(made.IsOpen());
    EXPECT_EQ(fresh, made.file().path());
  }
  EXPECT_FALSE(Exists(fresh));
}

TEST(OutputFile, AFolderOrAReadOnlyFileInTheNamesPlaceIsRefused) {
  TempDir dir;
  const std::string folder = Backslashed(dir.path());
  ASSERT_TRUE(CreateDirectoryA((folder + "\\sub").c_str(), nullptr));
  WriteFile(folder + "\\locked.bin", "kept");
  ASSERT_TRUE(SetFileAttributesA((folder + "\\locked.bin").c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_FALSE(files::OutputFile(folder + "\\sub").IsOpen());
  EXPECT_FALSE(files::OutputFile(folder + "\\locked.bin").IsOpen());
  EXPECT_EQ("kept", Contents(folder + "\\locked.bin"));
  EXPECT_EQ((std::set<std::string>{"locked.bin", "sub"}), NamesIn(folder));
  SetFileAttributesA((folder + "\\locked.bin").c_str(), FILE_ATTRIBUTE_NORMAL);
}

// A process of this test's own program, made suspended so that it does nothing; ended at once
// when asked, and its handles then held (held) or closed, which lets its id go.
class Process {
 public:
  enum class State { Running, EndedAndHeld, Ended };
  explicit Process(State state) {
    char command[MAX_PATH + 3] = "\"";
    const DWORD n = GetModuleFileNameA(nullptr, command + 1, MAX_PATH);
    command[n + 1] = '"';
    command[n + 2] = '\0';
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    if (n == 0 || n >= MAX_PATH ||
        !CreateProcessA(nullptr, command, nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr, &startup,
                        &info_)) {
      return;
    }
    if (state == State::Running) return;
    TerminateProcess(info_.hProcess, 0);
    WaitForSingleObject(info_.hProcess, INFINITE);
    if (state == State::Ended) Close();
  }
  ~Process() {
    if (info_.hProcess != nullptr) TerminateProcess(info_.hProcess, 0);
    Close();
  }
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  DWORD id() const { return info_.dwProcessId; }

 private:
  void Close() {
    if (info_.hThread != nullptr) CloseHandle(info_.hThread);
    if (info_.hProcess != nullptr) CloseHandle(info_.hProcess);
    info_.hThread = info_.hProcess = nullptr;
  }
  PROCESS_INFORMATION info_{};
};

TEST(Leftovers, ThoseOfThisArchiveAndOfAnEndedProcessGo) {
  TempDir dir;
  const std::string folder = Backslashed(dir.path());
  const std::string tmp = folder + "\\tmp";
  ASSERT_TRUE(CreateDirectoryA(tmp.c_str(), nullptr));
  TmpVariable tmpVariable(tmp);
  const std::string archive = folder + "\\x.gob";
  WriteFile(archive, "an archive");

  Process running(Process::State::Running), held(Process::State::EndedAndHeld), ended(Process::State::Ended);
  ASSERT_NE(0u, running.id());
  ASSERT_NE(0u, held.id());
  ASSERT_NE(0u, ended.id());

  // A rewrite labels its temporary file with the path after its last slash, which for a path in
  // backslashes is the whole of it.
  std::string label = archive;
  for (char& c : label) {
    if (c == '\\' || c == ':') c = '_';
  }
  if (label.size() > 100) label.resize(100);
  auto id = [](DWORD pid) { return std::to_string(pid); };
  struct Case {
    std::string what;
    std::string path;
    bool removed;
  };
  const Case cases[] = {
      {"beside, of a process that ended", folder + "\\.x.gob.parcelscope-" + id(ended.id()) + "-1.new", true},
      {"beside, of a process that ended and is still held",
       folder + "\\.x.gob.parcelscope-" + id(held.id()) + "-2.new", true},
      {"temporary, labelled with the path", tmp + "\\parcelscope-" + label + "-" + id(ended.id()) + "-3.tmp", true},
      {"temporary, labelled with the name", tmp + "\\parcelscope-x.gob-" + id(ended.id()) + "-4.tmp", true},
      {"read-only, as a replace leaves it", folder + "\\.x.gob.parcelscope-" + id(ended.id()) + "-5.new", true},
      {"of a process that runs", folder + "\\.x.gob.parcelscope-" + id(running.id()) + "-6.new", false},
      {"of this process", tmp + "\\parcelscope-x.gob-" + id(GetCurrentProcessId()) + "-7.tmp", false},
      {"of another archive", folder + "\\.y.gob.parcelscope-" + id(ended.id()) + "-8.new", false},
      {"a folder of the form", folder + "\\.x.gob.parcelscope-" + id(ended.id()) + "-9.new", false},
  };
  for (const Case& c : cases) {
    if (c.what == "a folder of the form") {
      ASSERT_TRUE(CreateDirectoryA(c.path.c_str(), nullptr));
    } else {
      WriteFile(c.path, "left behind");
    }
    if (c.what.rfind("read-only", 0) == 0) {
      ASSERT_TRUE(SetFileAttributesA(c.path.c_str(), FILE_ATTRIBUTE_READONLY));
    }
  }
  files::RemoveLeftovers(archive);
  for (const Case& c : cases) {
    EXPECT_EQ(!c.removed, Exists(c.path)) << c.what << (c.removed ? " was left" : " was removed");
  }
  EXPECT_EQ("an archive", Contents(archive));
}

}  // namespace
