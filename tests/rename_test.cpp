// Rename and move: the checks of a typed name, the patch in place byte by byte, and what the
// archive holds when any single file call of a rename fails.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "files/file.h"
#include "frontends/script/script_frontend.h"
#include "operations/rename_entry.h"
#include "tests/support/fixtures.h"

using namespace testing_support;

namespace {

std::string Header(std::int32_t count) { return std::string("GOB ") + Le32(20) + Le32(12) + Le32(count); }

// Every message box text of a transcript, in order.
std::vector<std::string> Boxes(const std::string& transcript) {
  std::vector<std::string> boxes;
  for (const std::string& line : TranscriptLines(transcript, "box ")) {
    std::size_t text = line.find(" ok \"");
    if (text != std::string::npos) boxes.push_back(line.substr(text + 5, line.size() - text - 6));
  }
  return boxes;
}

// The file calls a script makes when none fails, as "op" words in order; a call on the journal of
// a write in place is "op journal".
std::vector<std::string> FileCalls(const std::string& dir, const std::string& script) {
  class Recorder : public files::FileFaults {
   public:
    bool ShouldFail(files::FileOp op, const std::string& path) override {
      ops += files::FileOpName(op);
      if (path.find(".parcelscope-journal") != std::string::npos) ops += " journal";
      ops += '\n';
      return false;
    }
    std::string ops;
  };
  auto [status, text] = RunInChild([&](std::string& out) {
    if (::chdir(dir.c_str()) != 0) return 98;
    Recorder recorder;
    files::SetFileFaults(&recorder);
    std::istringstream in(script);
    std::ostringstream transcript, errors;
    int result = frontends::script::RunScript(in, transcript, errors);
    files::SetFileFaults(nullptr);
    out = recorder.ops;
    return result;
  });
  if (status != 0) throw std::runtime_error("the script fails without faults");
  std::vector<std::string> ops;
  std::istringstream in(text);
  for (std::string op; std::getline(in, op);) ops.push_back(op);
  return ops;
}

TEST(IsValidFileName, RefusesTheReservedCharactersAndASecondDotAnywhere) {
  struct Case {
    const char* text;
    int valid;
  };
  const Case cases[] = {
      {"readme.txt", 1},
      {"readme", 1},
      {"", 1},
      {"my file.txt", 1},
      {"abc\\test.txt", 1},
      {"\\", 1},
      {".", 1},
      {"caf\xe9.txt", 1},
      {"archive.tar.gz", 0},
      {"docs.old\\readme.txt", 0},
      {"..", 0},
      {"a.b\\c\\d.e", 0},
      {"a\"b", 0},
      {"a*b", 0},
      {"a/b", 0},
      {"a:b", 0},
      {"a<b", 0},
      {"a>b", 0},
      {"a?b", 0},
      {"a|b", 0},
      {"|", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(c.valid, archive::IsValidFileName(c.text)) << '"' << c.text << '"';
}

TEST(ComposeRenamedName, JoinsWithOneBackslashAndTreatsAnyRootSpellingAsTheTop) {
  struct Case {
    const char* directory;
    const char* name;
    const char* stored;
  };
  const Case cases[] = {
      {"<root>", "x.txt", "x.txt"},     {"<ROOT>", "x.txt", "x.txt"},
      {"", "x.txt", "x.txt"},           {"sounds", "x.txt", "sounds\\x.txt"},
      {"a\\b", "x.txt", "a\\b\\x.txt"}, {"sounds", "abc\\test.txt", "sounds\\abc\\test.txt"},
      {"d\\", "x.txt", "d\\x.txt"},     {"sounds", "", "sounds\\"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.stored, archive::ComposeRenamedName(c.directory, c.name)) << c.directory << " + " << c.name;
  }
}

// An archive whose name fields carry bytes after their terminating zero, as other tools leave
// them: the patch must clear them and touch nothing else.
class RenameOnDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::vector<std::pair<std::string, std::string>> entries = {
        {"readme.txt", "hello"},
        {"sounds\\a_rather_long_original_name.wav", Pattern(300, 2)},
        {"sounds\\boom.wav", Pattern(40, 3)},
        {"music\\song.mid", "song"},
    };
    std::string index, data;
    auto offset = static_cast<std::int32_t>(16 + 136 * entries.size());
    for (const auto& [name, bytes] : entries) {
      index += Record(offset, static_cast<std::int32_t>(bytes.size()), name, 'Z');
      offset += static_cast<std::int32_t>(bytes.size());
      data += bytes;
    }
    original_ = Header(static_cast<std::int32_t>(entries.size())) + index + data;
    WriteFile(archive(), original_);
  }
  std::string archive() const { return dir_ / "demo.gob"; }
  // original_ with record i's name field holding name and zero bytes.
  std::string Renamed(std::size_t i, const std::string& name) const {
    std::string bytes = original_;
    std::string field = name;
    field.resize(128, '\0');
    bytes.replace(24 + 136 * i, 128, field);
    return bytes;
  }

  TempDir dir_;
  std::string original_;
};

const char kMoveLongName[] =
    "start demo.gob\n"
    "select 1000 sounds\n"
    "select 1001 a_rather_long_original_name.wav\n"
    "click 1017\n"
    "select 1000 <root>\n"
    "type 1014 x.wav\n"
    "click 1\n";

TEST_F(RenameOnDisk, OnlyTheNameFieldChangesAndIsZeroAfterTheName) {
  ScriptRun run = RunScriptIn(dir_.path(), kMoveLongName);
  ASSERT_EQ(0, run.status) << run.err;
  EXPECT_EQ("", run.err);
  EXPECT_TRUE(Boxes(run.out).empty()) << run.out;
  const std::string after = ReadFile(archive());
  ASSERT_EQ(original_.size(), after.size());
  for (std::size_t at = 0; at < after.size(); ++at) {
    if (at >= 24 + 136 && at < 24 + 136 + 128) continue;
    ASSERT_EQ(original_[at], after[at]) << "byte " << at;
  }
  EXPECT_EQ(std::string("x.wav") + std::string(123, '\0'), after.substr(24 + 136, 128));
}

// Each file call of the script fails once in turn. Whatever fails, the archive is either as it
// was or exactly renamed, a failure before the write leaves it as it was, a rename that reports
// nothing has happened, and no file stays open.
TEST_F(RenameOnDisk, AnyFailingFileCallLeavesTheArchiveWholeAndSaysSo) {
  const std::string renamed = Renamed(1, "x.wav");
  const std::vector<std::string> ops = FileCalls(dir_.path(), kMoveLongName);
  const auto calls = static_cast<long>(ops.size());
  // The patch's own calls: the write and the sync and close that make it last (the journal's
  // removal comes between the sync and the close).
  const long write = std::find(ops.begin(), ops.end(), "write") - ops.begin() + 1;
  ASSERT_LE(write + 2, calls);
  ASSERT_EQ("sync", ops[static_cast<std::size_t>(write)]);
  const long close = std::find(ops.begin() + write, ops.end(), "close") - ops.begin() + 1;
  ASSERT_LE(close, calls);
  std::set<std::string> seen;
  for (long k = 1; k <= calls + 1; ++k) {
    WriteFile(archive(), original_);
    ScriptRun run = RunScriptIn(dir_.path(), kMoveLongName, {}, k);
    SCOPED_TRACE("failing file call " + std::to_string(k) + "\n" + run.out + run.err);
    const bool confirmed = run.out.find("end 108 1") != std::string::npos;
    // A fault in the first load leaves nothing to select; the script stops there.
    EXPECT_TRUE(run.status == 0 || (run.status == 1 && !confirmed));
    EXPECT_EQ(std::string::npos, run.err.find("files left open"));
    const std::string after = ReadFile(archive());
    ASSERT_TRUE(after == original_ || after == renamed);
    const std::vector<std::string> boxes = Boxes(run.out.substr(confirmed ? run.out.find("end 108 1") : 0));
    for (const std::string& box : boxes) seen.insert(box);
    if (!confirmed) {
      EXPECT_EQ(original_, after);
      continue;
    }
    if (k == write || k == write + 1 || k == close) {
      EXPECT_EQ(std::vector<std::string>{"Unable to rename the file 'a_rather_long_original_name.wav'"}, boxes);
    }
    if (boxes.empty()) {
      EXPECT_EQ(renamed, after) << "a failure was reported as success";
    } else if (boxes.front() == "Unable to open original GOB file" ||
               boxes.front() == "I think the gob file is corrupt") {
      EXPECT_EQ(original_, after);
    }
  }
  EXPECT_TRUE(seen.count("Unable to open original GOB file"));
  EXPECT_TRUE(seen.count("I think the gob file is corrupt"));
  EXPECT_TRUE(seen.count("Unable to rename the file 'a_rather_long_original_name.wav'"));
}

// Another program writes the archive just after the first rename's patch: the program then reads
// the archive again instead of trusting its own change. That reload fails on one file call after
// another, and a failed reload leaves a Catalogue that lacks the second file: the second rename
// then finds nothing to patch and writes nothing.
class TouchAfterPatch : public files::FileFaults {
 public:
  TouchAfterPatch(std::string archive, long failAt) : archive_(std::move(archive)), counter_(failAt) {}
  bool ShouldFail(files::FileOp op, const std::string& path) override {
    const bool ours = path.size() >= archive_.size() &&
                      path.compare(path.size() - archive_.size(), archive_.size(), archive_) == 0;
    if (ours && op == files::FileOp::Sync) synced_ = true;
    if (ours && op == files::FileOp::Close && synced_ && !touched_) {
      touched_ = true;
      const struct timespec times[2] = {{1, 0}, {1, 0}};
      if (::utimensat(AT_FDCWD, archive_.c_str(), times, 0) != 0) std::abort();
    }
    return counter_.ShouldFail(op, path);
  }
  long calls() const { return counter_.calls(); }

 private:
  std::string archive_;
  files::CountingFaults counter_;
  bool synced_ = false;
  bool touched_ = false;
};

TEST_F(RenameOnDisk, AFileMissingFromAFailedReloadIsNotPatched) {
  const char script[] =
      "start demo.gob\n"
      "select 1000 sounds\n"
      "select 1001 a_rather_long_original_name.wav boom.wav\n"
      "click 1017\n"
      "type 1014 x.wav\n"
      "click 1\n"
      "type 1014 y.wav\n"
      "click 1\n";
  const std::string first = Renamed(1, "sounds\\x.wav");
  auto run = [&](long failAt, std::string& out) {
    if (::chdir(dir_.path().c_str()) != 0) return 98;
    TouchAfterPatch faults("demo.gob", failAt);
    files::SetFileFaults(&faults);
    std::istringstream in(script);
    std::ostringstream transcript, errors;
    int result = frontends::script::RunScript(in, transcript, errors);
    files::SetFileFaults(nullptr);
    out = failAt == 0 ? std::to_string(faults.calls()) : transcript.str();
    if (files::OpenFileCount() != 0) out += "files left open";
    return result;
  };
  WriteFile(archive(), original_);
  auto [status, count] = RunInChild([&](std::string& out) { return run(0, out); });
  ASSERT_EQ(0, status);
  const long calls = std::stol(count);
  bool missing = false;
  for (long k = 1; k <= calls; ++k) {
    WriteFile(archive(), original_);
    auto [result, out] = RunInChild([&](std::string& text) { return run(k, text); });
    SCOPED_TRACE("failing file call " + std::to_string(k) + "\n" + out);
    EXPECT_EQ(std::string::npos, out.find("files left open"));
    std::vector<std::string> boxes = Boxes(out);
    if (boxes.empty() || boxes.back() != "Unable to find file. (Internal Error)") continue;
    missing = true;
    EXPECT_EQ(first, ReadFile(archive()));
  }
  EXPECT_TRUE(missing);
}

// A file shortened by another program since it was loaded: the field of the entry lies past the
// end, and a write there would grow the file rather than rename anything.
class ShortenBeforeOpen : public files::FileFaults {
 public:
  ShortenBeforeOpen(std::string path, off_t length) : path_(std::move(path)), length_(length) {}
  bool ShouldFail(files::FileOp op, const std::string& path) override {
    if (op == files::FileOp::Open && path.find(path_) != std::string::npos && ++opens_ == 2) {
      if (::truncate(path_.c_str(), length_) != 0) std::abort();
    }
    return false;
  }

 private:
  std::string path_;
  off_t length_;
  int opens_ = 0;
};

TEST_F(RenameOnDisk, AnArchiveShortenedSinceItsLoadIsNotGrown) {
  const off_t shortened = 16 + 136;  // the first record only
  ShortenBeforeOpen faults(archive(), shortened);
  files::SetFileFaults(&faults);
  ScriptRun run = RunScriptIn(dir_.path(), kMoveLongName);
  files::SetFileFaults(nullptr);
  EXPECT_EQ(0, run.status) << run.err;
  EXPECT_EQ(std::vector<std::string>{"I think the gob file is corrupt"}, Boxes(run.out));
  EXPECT_EQ(original_.substr(0, static_cast<std::size_t>(shortened)), ReadFile(archive()));
}

// The user may read the archive but not write it. Root writes any file, so the script then runs
// as an ordinary user.
TEST_F(RenameOnDisk, AReadOnlyArchiveIsReportedAndLeftAlone) {
  ASSERT_EQ(0, ::chmod(dir_.path().c_str(), 0755));
  ASSERT_EQ(0, ::chmod(archive().c_str(), 0444));
  auto [status, out] = RunInChild([&](std::string& transcript) {
    if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) {
      return 96;
    }
    ScriptRun run = RunScriptIn(dir_.path(), kMoveLongName);
    transcript = run.out + run.err;
    return run.status;
  });
  ASSERT_EQ(0, status) << out;
  EXPECT_EQ(std::vector<std::string>{"Unable to open original GOB file"}, Boxes(out)) << out;
  EXPECT_EQ(std::string::npos, out.find("files left open"));
  EXPECT_EQ(original_, ReadFile(archive()));
}

}  // namespace

namespace {

// A rename changes the lists item by item instead of filling them again. Whatever it does to the
// directories (one emptied, one made, one spelled by another entry now), the window must show what
// a full reload of the patched archive shows: the same run once more, with another writer touching
// the archive just after each patch, so that the program reads the whole archive again.
struct ListCase {
  const char* what;
  const char* selectedDirectory;
  const char* files;                                         // the selected files, blank-separated
  std::vector<std::pair<std::string, std::string>> renames;  // dialog directory ("" keeps it), name
};

// A case shows as its name, not as the bytes of its pointers, which change from build to build.
void PrintTo(const ListCase& c, std::ostream* os) { *os << c.what; }

class RenameLists : public ::testing::TestWithParam<ListCase> {};

TEST_P(RenameLists, ShowWhatAReloadShows) {
  const ListCase& c = GetParam();
  TempDir dir;
  const std::vector<TestEntry> entries = {
      {"Dir\\a.txt", "1"}, {"dir\\b.txt", "22"}, {"x\\only.txt", "333"},   {"x2\\c.txt", "4"},
      {"root.txt", "55"},  {"Dir\\B2.txt", "6"}, {"deep\\er\\d.txt", "7"}, {"dir\\A.TXT.old", ""},
  };
  std::string script = std::string("start a.gob\nselect 1000 ") + c.selectedDirectory + "\nselect 1001 " + c.files +
                       "\nclick 1017\n";
  for (const auto& [directory, name] : c.renames) {
    if (!directory.empty()) script += "select 1000 " + directory + "\n";
    script += "type 1014 \"" + name + "\"\nclick 1\nshow\n";
  }
  script += "show\n";
  auto run = [&](bool touch) {
    WriteFile(dir / "a.gob", PackArchive(entries));
    auto [status, out] = RunInChild([&](std::string& text) {
      if (::chdir(dir.path().c_str()) != 0) return 98;
      TouchAfterPatch toucher(dir / "a.gob", 0);
      if (touch) files::SetFileFaults(&toucher);
      std::istringstream in(script);
      std::ostringstream transcript, errors;
      int result = frontends::script::RunScript(in, transcript, errors);
      files::SetFileFaults(nullptr);
      text = transcript.str() + errors.str();
      return result;
    });
    EXPECT_EQ(0, status) << out;
    return std::make_pair(out, ReadFile(dir / "a.gob"));
  };
  auto [incremental, bytes] = run(false);
  auto [reloaded, reloadedBytes] = run(true);
  EXPECT_EQ(reloaded, incremental);
  EXPECT_EQ(reloadedBytes, bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RenameLists,
    ::testing::Values(
        ListCase{"within_its_directory", "Dir", "a.txt", {{"", "q.txt"}}},
        ListCase{"the_entry_that_spells_its_directory_leaves", "Dir", "a.txt", {{"x2", "a.txt"}}},
        ListCase{"the_last_file_leaves_the_selected_directory", "x", "only.txt", {{"<root>", "only.txt"}}},
        ListCase{"into_a_new_directory", "<root>", "root.txt", {{"<root>", "new\\r.txt"}}},
        ListCase{"a_lower_entry_spells_the_directory_it_joins", "Dir", "a.txt", {{"<root>", "X2\\a.txt"}}},
        ListCase{"the_only_file_changes_only_the_case_of_its_directory",
                 "x",
                 "only.txt",
                 {{"<root>", "X\\only.txt"}}},
        ListCase{"out_of_a_directory_other_than_the_shown_one", "x2", "c.txt", {{"deep\\er", "c.txt"}}},
        ListCase{"several_files_one_after_the_other",
                 "Dir",
                 "a.txt B2.txt b.txt",
                 {{"", "one.txt"}, {"x", "two.txt"}, {"<root>", "Dir\\three.txt"}}},
        ListCase{"a_refused_name_between_two_renames", "Dir", "a.txt b.txt", {{"", "B2.txt"}, {"", "z.txt"}}}),
    [](const ::testing::TestParamInfo<ListCase>& info) { return std::string(info.param.what); });

}  // namespace
