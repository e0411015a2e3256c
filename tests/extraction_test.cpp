// Export against archives and folders built here: names that must not leave the chosen folder,
// entry ranges that cannot be read, every file call made to fail, and the copy that works without
// memory for the whole entry.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "files/file.h"
#include "frontends/script/script_frontend.h"
#include "tests/support/fixtures.h"

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

// Export All of the directory selected, into the folder "out" below the start folder.
std::string ExportAllScript(const std::string& directory) {
  return "start t.gob\nselect 1000 \"" + directory + "\"\nclick 1004\ndblclick 1000 \"[out]\"\nclick 1\n";
}

std::string Boxes(const std::string& transcript) {
  std::string out;
  for (const std::string& line : TranscriptLines(transcript, "box ")) out += line + "\n";
  return out;
}

std::string Box(const std::string& text) { return "box \"Error\" error ok \"" + text + "\"\n"; }

// Every name in a folder, so that a test sees what an export left beside its files.
std::set<std::string> NamesIn(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
  return names;
}

struct NameCase {
  const char* what;
  const char* storedName;
  const char* refusedPath;  // below out/; nullptr when the entry is written as out/plain.txt
};

TEST(ExportNames, NamesThatCannotBeOneFileInTheFolderAreRefused) {
  const NameCase cases[] = {
      {"a plain name is written", "d\\plain.txt", nullptr},
      {"a slash would reach into a subfolder", "d\\sub/x.txt", "sub/x.txt"},
      {"a slash would climb out", "d\\../escape.txt", "../escape.txt"},
      {"a name of two dots is the parent", "d\\..", ".."},
      {"a name of one dot is the folder", "d\\.", "."},
      {"an empty name is the folder", "d\\", ""},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    fs::create_directories(dir / "out/sub");
    WriteFile(dir / "t.gob", PackArchive({{c.storedName, "DATA"}, {"d\\after.txt", "A"}}));
    ScriptRun run = RunScriptIn(dir.path(), ExportAllScript("d"));
    EXPECT_EQ(0, run.status) << run.err;
    EXPECT_EQ("", run.err);
    if (c.refusedPath == nullptr) {
      EXPECT_EQ("", Boxes(run.out));
      EXPECT_EQ("DATA", ReadFile(dir / "out/plain.txt"));
    } else {
      EXPECT_EQ(Box("Can't create " + dir.path() + "/out/" + c.refusedPath), Boxes(run.out));
    }
    // The export goes on with the next file, and nothing lands anywhere but directly in out.
    EXPECT_EQ("A", ReadFile(dir / "out/after.txt"));
    EXPECT_TRUE(fs::is_empty(dir / "out/sub"));
    EXPECT_FALSE(FileExists(dir / "escape.txt"));
  }
}

TEST(ExportNames, ALinkInTheFolderIsNotFollowedAndAFileIsReplaced) {
  TempDir dir;
  fs::create_directories(dir / "out");
  WriteFile(dir / "outside.txt", "keep me");
  fs::create_symlink(dir / "outside.txt", dir / "out/link.txt");
  WriteFile(dir / "out/old.txt", "an older and longer text");
  WriteFile(dir / "t.gob", PackArchive({{"d\\link.txt", "EVIL"}, {"d\\old.txt", "new"}}));
  ScriptRun run = RunScriptIn(dir.path(), ExportAllScript("d"));
  EXPECT_EQ(0, run.status) << run.err;
  EXPECT_EQ(Box("Can't create " + dir.path() + "/out/link.txt"), Boxes(run.out));
  EXPECT_EQ("keep me", ReadFile(dir / "outside.txt"));
  EXPECT_TRUE(fs::is_symlink(dir / "out/link.txt"));
  EXPECT_EQ("new", ReadFile(dir / "out/old.txt"));
}

TEST(ExportNames, APathPastTheLimitIsRefusedWhole) {
  TempDir dir;
  // A folder deep enough that the folder, a slash and a 100-character name pass 255 characters.
  std::string folder = "out";
  while ((dir.path() + "/" + folder).size() < 200) folder += "/" + std::string(40, 'f');
  fs::create_directories(dir / folder);
  std::string name(100, 'x');
  WriteFile(dir / "t.gob", PackArchive({{"d\\" + name, "DATA"}, {"d\\short", "S"}}));
  std::string script = "start t.gob\nselect 1000 d\nclick 1004\n";
  for (const auto& step : fs::path(folder)) script += "dblclick 1000 \"[" + step.string() + "]\"\n";
  script += "click 1\n";
  ScriptRun run = RunScriptIn(dir.path(), script);
  EXPECT_EQ(0, run.status) << run.err;
  EXPECT_EQ(Box("Can't create " + dir.path() + "/" + folder + "/" + name), Boxes(run.out));
  EXPECT_EQ("S", ReadFile(dir / folder + "/short"));
  EXPECT_EQ(1, std::distance(fs::directory_iterator(dir / folder), fs::directory_iterator{}));
}

// An entry whose bytes cannot all be read leaves no file of its name, and an older file of that
// name as it was.
TEST(ExportRanges, BytesThatCannotBeReadLeaveNoFileAndAnOlderOneAsItWas) {
  struct Case {
    const char* what;
    std::int32_t offset;
    std::int32_t length;
  };
  const std::int32_t data = 16 + 136;  // where the one record's data starts
  const Case cases[] = {
      {"past the end", data, 5},
      {"negative offset", -1, 2},
      {"negative length", data, -4},
      {"offset far beyond the file", 0x7FFFFFF0, 1},
  };
  for (const Case& c : cases) {
    for (const bool older : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (older ? ", over an older file" : ""));
      TempDir dir;
      fs::create_directories(dir / "out");
      if (older) WriteFile(dir / "out/bad.bin", "the older bytes");
      WriteFile(dir / "t.gob",
                std::string("GOB ") + Le32(20) + Le32(12) + Le32(1) + Record(c.offset, c.length, "bad.bin") + "ABCD");
      ScriptRun run = RunScriptIn(dir.path(), ExportAllScript("<root>"));
      EXPECT_EQ(0, run.status) << run.err;
      EXPECT_EQ(Box("End of file error"), Boxes(run.out));
      if (older) {
        EXPECT_EQ("the older bytes", ReadFile(dir / "out/bad.bin"));
        EXPECT_EQ(std::set<std::string>{"bad.bin"}, NamesIn(dir / "out"));
      } else {
        EXPECT_EQ(std::set<std::string>{}, NamesIn(dir / "out"));
      }
    }
  }
}

TEST(ExportFaults, EveryFailingFileCallIsReportedAndTheNextFileStillGoes) {
  const std::map<std::string, std::string> data = {{"one", "first"}, {"two", "second"}};
  const std::map<std::string, std::string> older = {{"one", "the older one"}, {"two", "the older two"}};
  for (const bool over : {false, true}) {
    SCOPED_TRACE(over ? "over older files" : "into an empty folder");
    TempDir dir;
    WriteFile(dir / "t.gob", PackArchive({{"d\\one", "first"}, {"d\\two", "second"}}));
    const std::string out = dir.path() + "/out/";
    auto prepare = [&] {
      fs::remove_all(dir / "out");
      fs::create_directories(dir / "out");
      if (over) {
        for (const auto& [name, bytes] : older) WriteFile(out + name, bytes);
      }
    };
    const std::string script = ExportAllScript("d") + "show\n";
    prepare();
    ScriptRun clean = RunScriptIn(dir.path(), script);
    ASSERT_EQ("", Boxes(clean.out));
    auto messages = [&](const std::string& name) {
      return std::set<std::string>{Box("Can't create " + out + name),
                                   Box("Can't open GOB file. You may have to reopen it."), Box("End of file error"),
                                   Box("Error writing to " + out + name)};
    };
    std::set<std::string> seen;
    // Past the calls the run makes, a fault changes nothing; the bound leaves room to spare.
    for (long k = 1; k <= 100; ++k) {
      prepare();
      ScriptRun run = RunScriptIn(dir.path(), script, {}, k);
      // A call of the load failed: there is no directory to export, and the script stops there.
      if (run.out.find("dialog 104") == std::string::npos) continue;
      // A listing of the chooser failed: its own tests cover that.
      if (run.err.find("[out]") != std::string::npos ||
          run.out.find("Directory not available") != std::string::npos) {
        continue;
      }
      ASSERT_EQ(0, run.status) << "call " << k << ": " << run.err;
      ASSERT_EQ("", run.err) << "call " << k;
      // Whatever failed, nothing is left beside the two files.
      const std::set<std::string> names = NamesIn(dir / "out");
      EXPECT_TRUE(std::includes(std::set<std::string>{"one", "two"}.begin(),
                                std::set<std::string>{"one", "two"}.end(), names.begin(), names.end()))
          << "call " << k << ": " << names.size() << " names in out";
      const bool oneWhole = FileExists(out + "one") && ReadFile(out + "one") == data.at("one");
      const bool twoWhole = FileExists(out + "two") && ReadFile(out + "two") == data.at("two");
      if (run.out == clean.out) {
        EXPECT_TRUE(oneWhole && twoWhole) << "call " << k << " failed unseen";
        continue;
      }
      const std::string boxes = Boxes(run.out);
      // The one flush of the files that replaced older ones failed: both are there, and the
      // export says it could not confirm them.
      if (over &&
          boxes == Box("The files were written, but the system could not confirm that they are on the disk.")) {
        EXPECT_TRUE(oneWhole && twoWhole) << "call " << k;
        continue;
      }
      // One file failed and the other arrived whole; the failed one left no file of its own, and the
      // older file of its name as it was.
      ASSERT_NE(oneWhole, twoWhole) << "call " << k << ": " << run.out;
      const std::string failed = oneWhole ? "two" : "one";
      ASSERT_TRUE(messages(failed).count(boxes)) << "call " << k << ": " << run.out;
      if (failed == "one") seen.insert(boxes);
      if (over) {
        EXPECT_EQ(older.at(failed), ReadFile(out + failed)) << "call " << k;
      } else {
        EXPECT_FALSE(FileExists(out + failed)) << "call " << k;
      }
    }
    EXPECT_EQ(messages("one"), seen);
  }
}

// A full disk, as far as one process can have one: writes past limit bytes fail.
ScriptRun RunScriptWithFileSizeLimit(const std::string& dir, const std::string& script, rlim_t limit) {
  ChildRun child = RunInChild([&](std::string& output) {
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit r{limit, limit};
    if (::chdir(dir.c_str()) != 0 || ::setrlimit(RLIMIT_FSIZE, &r) != 0) return 90;
    std::istringstream in(script);
    std::ostringstream out, err;
    int status = frontends::script::RunScript(in, out, err);
    output = out.str();
    return status;
  });
  return {child.status, child.output, ""};
}

// An export over a file of that name that runs out of disk leaves the file byte for byte as it
// was, with every other name of it, and nothing beside it; the files that fit still go.
TEST(ExportFullDisk, AnOlderFileStaysWholeAndNothingIsLeftBesideIt) {
  struct Case {
    const char* what;
    std::string script;
    std::set<std::string> names;  // in out afterwards
  };
  const Case cases[] = {
      {"Export of the selected file",
       "start t.gob\nselect 1000 d\nselect 1001 big.bin\nclick 1003\ndblclick 1000 \"[out]\"\nclick 1\n",
       {"big.bin"}},
      {"Export All", ExportAllScript("d"), {"big.bin", "small.txt"}},
      {"a double click on the file",
       "start t.gob\nselect 1000 d\ndblclick 1001 big.bin\ndblclick 1000 \"[out]\"\nclick 1\n",
       {"big.bin"}},
  };
  const std::string older = Pattern(5000, 9);
  for (const Case& c : cases) {
    for (const bool linked : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (linked ? ", the older file with another hard link" : ""));
      TempDir dir;
      fs::create_directories(dir / "out");
      fs::create_directories(dir / "keep");
      WriteFile(dir / "out/big.bin", older);
      if (linked) fs::create_hard_link(dir / "out/big.bin", dir / "keep/big.bin");
      WriteFile(dir / "t.gob", PackArchive({{"d\\big.bin", Pattern(300000, 3)}, {"d\\small.txt", "S"}}));
      ScriptRun run = RunScriptWithFileSizeLimit(dir.path(), c.script, 100000);
      ASSERT_EQ(0, run.status);
      EXPECT_EQ(Box("Error writing to " + dir.path() + "/out/big.bin"), Boxes(run.out));
      EXPECT_TRUE(ReadFile(dir / "out/big.bin") == older) << "the older file changed";
      if (linked) {
        EXPECT_TRUE(ReadFile(dir / "keep/big.bin") == older) << "its other name changed";
      }
      EXPECT_EQ(c.names, NamesIn(dir / "out"));
      if (c.names.count("small.txt")) {
        EXPECT_EQ("S", ReadFile(dir / "out/small.txt"));
      }
    }
  }
}

// Whatever is in the name's place other than an ordinary file is refused: never followed, never
// replaced, nothing made beside it; the next file still goes.
TEST(ExportNames, WhatIsNoOrdinaryFileInTheNamesPlaceIsRefusedAndStays) {
  struct Case {
    const char* what;
    std::function<void(const TempDir&)> make;
    std::function<bool(const TempDir&)> still;  // it is there as it was made
  };
  const Case cases[] = {
      {"a link to a file outside", [](const TempDir& d) { fs::create_symlink(d / "outside.txt", d / "out/x"); },
       [](const TempDir& d) { return fs::is_symlink(d / "out/x"); }},
      {"a link to nothing", [](const TempDir& d) { fs::create_symlink(d / "missing.txt", d / "out/x"); },
       [](const TempDir& d) {
         return fs::is_symlink(d / "out/x") && !fs::exists(fs::symlink_status(d / "missing.txt"));
       }},
      {"a named pipe", [](const TempDir& d) { ASSERT_EQ(0, ::mkfifo((d / "out/x").c_str(), 0600)); },
       [](const TempDir& d) { return fs::is_fifo(fs::symlink_status(d / "out/x")); }},
      {"a folder", [](const TempDir& d) { fs::create_directories(d / "out/x"); },
       [](const TempDir& d) {
         return fs::is_directory(fs::symlink_status(d / "out/x")) && fs::is_empty(d / "out/x");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    fs::create_directories(dir / "out");
    WriteFile(dir / "outside.txt", "keep me");
    c.make(dir);
    WriteFile(dir / "t.gob", PackArchive({{"d\\x", "EVIL"}, {"d\\after.txt", "A"}}));
    ScriptRun run = RunScriptIn(dir.path(), ExportAllScript("d"));
    EXPECT_EQ(0, run.status) << run.err;
    EXPECT_EQ(Box("Can't create " + dir.path() + "/out/x"), Boxes(run.out));
    EXPECT_TRUE(c.still(dir));
    EXPECT_EQ("keep me", ReadFile(dir / "outside.txt"));
    EXPECT_EQ("A", ReadFile(dir / "out/after.txt"));
    EXPECT_EQ((std::set<std::string>{"after.txt", "x"}), NamesIn(dir / "out"));
  }
}

// Files on disk are named as the lists show the entries: a Windows-1252 name becomes its UTF-8
// text, a UTF-8 name and a plain ASCII name stay byte for byte.
TEST(ExportNames, ANameThatIsNotUtf8IsWrittenAsItsWindows1252Text) {
  TempDir dir;
  fs::create_directories(dir / "out");
  WriteFile(
      dir / "t.gob",
      PackArchive({{"d\\Caf\xe9 notes.txt", "latin"}, {"d\\na\xc3\xafve.txt", "utf8"}, {"d\\plain.txt", "ascii"}}));
  ScriptRun run = RunScriptIn(dir.path(), ExportAllScript("d"));
  EXPECT_EQ(0, run.status) << run.err;
  EXPECT_EQ("", Boxes(run.out));
  EXPECT_EQ("latin", ReadFile(dir / "out/Caf\xc3\xa9 notes.txt"));
  EXPECT_EQ("utf8", ReadFile(dir / "out/na\xc3\xafve.txt"));
  EXPECT_EQ("ascii", ReadFile(dir / "out/plain.txt"));
  EXPECT_FALSE(FileExists(dir / "out/Caf\xe9 notes.txt"));
}

// What was written to one file, as the file services report it.
class WrittenTo : public files::FileJournal {
 public:
  explicit WrittenTo(std::string suffix) : suffix_(std::move(suffix)) {}
  void Created(const std::string&) override {}
  void Wrote(const std::string& path, std::int64_t offset, const void* data, std::size_t size) override {
    if (path.size() < suffix_.size() || path.compare(path.size() - suffix_.size(), suffix_.size(), suffix_) != 0)
      return;
    if (bytes.size() < static_cast<std::size_t>(offset) + size) bytes.resize(static_cast<std::size_t>(offset) + size);
    bytes.replace(static_cast<std::size_t>(offset), size, static_cast<const char*>(data), size);
  }
  void Truncated(const std::string&, std::int64_t) override {}
  void Synced(const std::string&) override {}
  void Renamed(const std::string&, const std::string&) override {}
  void Linked(const std::string&, const std::string&) override {}
  void Removed(const std::string& path) override { removed = removed || path.ends_with(suffix_); }
  void SyncedFolder(const std::string&) override {}

  std::string bytes;
  bool removed = false;

 private:
  std::string suffix_;
};

// An entry larger than the memory the process may have goes by the system's copy, not through a
// buffer of its size; a child process with little address space is given one of nearly 2 GiB.
TEST(ExportFallback, WithoutMemoryForTheEntryItIsStillCopied) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer needs more address space than the limit leaves";
#endif
  TempDir dir;
  fs::create_directories(dir / "out");
  const std::string data = Pattern(300);
  WriteFile(dir / "t.gob", std::string("GOB ") + Le32(20) + Le32(12) + Le32(2) +
                               Record(16 + 2 * 136, 300, "small.bin") + Record(16 + 2 * 136, 0x7FFFFFFF, "huge.bin") +
                               data);
  ChildRun child = RunInChild([&](std::string& written) {
    rlimit limit{1u << 30, 1u << 30};
    if (::chdir(dir.path().c_str()) != 0 || ::setrlimit(RLIMIT_AS, &limit) != 0) return 90;
    WrittenTo journal("/huge.bin");
    files::SetFileJournal(&journal);
    std::istringstream in(ExportAllScript("<root>"));
    std::ostringstream out, err;
    int status = frontends::script::RunScript(in, out, err);
    files::SetFileJournal(nullptr);
    if (status != 0) return 91;
    if (Boxes(out.str()) != Box("End of file error")) return 92;
    if (!journal.removed) return 93;
    written = journal.bytes;
    return 0;
  });
  ASSERT_EQ(0, child.status);
  EXPECT_EQ(data, ReadFile(dir / "out/small.bin"));
  // Every byte the archive had was copied before the end of the file was met; then the file, not
  // whole, went.
  EXPECT_EQ(data, child.output);
  EXPECT_FALSE(FileExists(dir / "out/huge.bin"));
}

// Entries whose bytes lie as no packer leaves them: in the reverse of the index's order, apart by
// more than is read over, one of them larger than one read takes in, two entries on the same bytes
// and one with none. Export All, Extract Archive and the command line's extract read the archive in
// large pieces; each of them still writes every file whole, and nothing else.
TEST(ExtractionReads, EntriesInAnyPlaceOfTheArchiveComeOutWhole) {
  struct Laid {
    const char* name;  // in directory d
    std::string data;
  };
  // In the order their bytes lie in the archive, far apart.
  const std::vector<Laid> laid = {{"last", Pattern(3000, 1)},
                                  {"huge", Pattern((5u << 20) + 1, 2)},
                                  {"after-huge", Pattern(100, 3)},
                                  {"first", Pattern(10, 4)}};
  // The index names them in the reverse order, then the first one's bytes again, then no bytes.
  const char* indexed[] = {"first", "after-huge", "huge", "last", "same", "empty"};
  const std::int32_t count = 6;
  std::int32_t at = 16 + count * 136;
  std::map<std::string, std::pair<std::int32_t, std::string>> placed;
  std::string data;
  for (const Laid& l : laid) {
    placed[l.name] = {at, l.data};
    data += l.data + std::string(20000, 'g');
    at += static_cast<std::int32_t>(l.data.size()) + 20000;
  }
  placed["same"] = placed["first"];
  placed["empty"] = {at, ""};
  std::string archive = std::string("GOB ") + Le32(20) + Le32(12) + Le32(count);
  for (const char* name : indexed) {
    const auto& [offset, bytes] = placed[name];
    archive += Record(offset, static_cast<std::int32_t>(bytes.size()), std::string("d\\") + name);
  }
  archive += data;

  struct Way {
    const char* what;
    std::string script;             // run through the program's window
    std::vector<std::string> args;  // or else the command line's
    std::string folder;             // where the files go
  };
  const Way ways[] = {
      {"Export All", ExportAllScript("d"), {}, "out/"},
      {"Extract Archive", "start t.gob\nmenu 40031\ndblclick 1000 \"[out]\"\nclick 1\n", {}, "out/d/"},
      {"the command line's extract", "", {"extract", "t.gob", "-C", "out"}, "out/d/"},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.what);
    TempDir dir;
    fs::create_directories(dir / "out");
    WriteFile(dir / "t.gob", archive);
    if (way.args.empty()) {
      ScriptRun run = RunScriptIn(dir.path(), way.script);
      EXPECT_EQ(0, run.status) << run.err;
      EXPECT_EQ("", Boxes(run.out));
    } else {
      ScriptRun run = RunCliIn(dir.path(), way.args);
      EXPECT_EQ(0, run.status);
      EXPECT_EQ("", run.err);
    }
    std::set<std::string> names;
    for (const auto& [name, where] : placed) {
      names.insert(name);
      EXPECT_TRUE(ReadFile(dir / (way.folder + name)) == where.second) << name << " is not whole";
    }
    EXPECT_EQ(names, NamesIn(dir / way.folder));
  }
}

}  // namespace
