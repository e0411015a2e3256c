// An interrupted write in place, met by the next load of the window: the journal that a killed
// writer left is put back before the archive is read and said once; a torn journal, which its
// writer never finished and so never acted on, goes without a word; a journal whose archive has
// since become another file is left alone and named.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "files/journal.h"
#include "tests/support/fixtures.h"

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

struct RecoveryCase {
  const char* name;
  // What happened to the archive at path, whose bytes were original, before the program starts.
  std::function<void(const std::string& path, const std::string& original)> before;
  // The box the start shows, with $ARCHIVE for the archive's path; empty for none.
  std::string box;
  enum Archive { Original, AsLeft, Replacement } archive;  // what the archive holds afterwards
  bool journalLeft;                                        // the journal beside the archive
  const char* listed;                                      // a file the start lists, once the archive is whole
};

// The archive another program put in the place of the one a writer was interrupted in.
std::string ReplacementArchive() { return PackArchive({{"other.bin", "new"}}); }

void ReplaceArchive(const std::string& path) {
  WriteFile(path + ".other", ReplacementArchive());
  fs::rename(path + ".other", path);
}

void PrintTo(const RecoveryCase& c, std::ostream* os) { *os << c.name; }

std::string JournalOf(const std::string& archive) { return files::JournalBeside(files::ResolvedPath(archive)); }

const RecoveryCase kCases[] = {
    {"a_write_cut_off_part_way_is_undone",
     [](const std::string& path, const std::string&) { DieMidWriteInPlace(path, std::string(300, 'X'), 20); },
     "box \"Parcelscope\" information ok \"The last change to $ARCHIVE was interrupted. It has been undone.\"",
     RecoveryCase::Original, false, "a.bin"},
    {"a_write_that_had_grown_the_archive_is_cut_back",
     [](const std::string& path, const std::string& original) {
       DieMidWriteInPlace(path, std::string(5000, 'Y'), static_cast<std::int64_t>(original.size()) + 100);
     },
     "box \"Parcelscope\" information ok \"The last change to $ARCHIVE was interrupted. It has been undone.\"",
     RecoveryCase::Original, false, "a.bin"},
    // A rename's journal holds its new name too: one whose removal a power cut lost finds the name
    // already written, and only goes.
    {"a_finished_rename_whose_journal_stayed_is_complete",
     [](const std::string& path, const std::string&) {
       std::string name = "renamed.bin";
       name.resize(128, '\0');
       DieMidWriteInPlace(path, name, 24, true);
     },
     "box \"Parcelscope\" information ok \"The last change to $ARCHIVE was interrupted. It has been completed.\"",
     RecoveryCase::AsLeft, false, "renamed.bin"},
    {"a_torn_journal_goes_without_a_word",
     [](const std::string& path, const std::string& original) {
       DieMidWriteInPlace(path, "Z", 0);
       // A journal cut short was never finished, so its writer never touched the archive.
       WriteFile(path, original);
       const std::string journal = JournalOf(path);
       fs::resize_file(journal, fs::file_size(journal) - 1);
     },
     "", RecoveryCase::Original, false, "a.bin"},
    {"a_journal_of_a_replaced_archive_is_left_alone",
     [](const std::string& path, const std::string&) {
       DieMidWriteInPlace(path, std::string(300, 'X'), 20);
       ReplaceArchive(path);
     },
     "box \"Parcelscope\" warning ok \"The journal $JOURNAL of an interrupted change does not belong to $ARCHIVE as it "
     "is now. It has been left alone.\"",
     RecoveryCase::AsLeft, true, "other.bin"},
    // The journal left alone beside the archive sends the next writer's journal to the state folder,
    // where the load finds it too.
    {"a_second_interrupted_write_beside_a_journal_left_alone_is_undone",
     [](const std::string& path, const std::string&) {
       DieMidWriteInPlace(path, std::string(300, 'X'), 20);
       ReplaceArchive(path);
       DieMidWriteInPlace(path, std::string(30, 'W'), 16);
     },
     "box \"Parcelscope\" information ok \"The last change to $ARCHIVE was interrupted. It has been undone.\"",
     RecoveryCase::Replacement, true, "other.bin"},
};

class InterruptedWrite : public ::testing::TestWithParam<RecoveryCase> {};

TEST_P(InterruptedWrite, IsPutRightAtTheNextStart) {
  const RecoveryCase& c = GetParam();
  TempDir dir;
  const std::string archive = dir / "demo.gob";
  const std::string original = PackArchive({{"a.bin", Pattern(2000, 1)}, {"b\\c.bin", Pattern(700, 2)}});
  WriteFile(archive, original);
  c.before(archive, original);
  const std::string left = ReadFile(archive);
  const std::string journal = JournalOf(archive);

  ScriptRun run = RunScriptIn(dir.path(), "start demo.gob\nshow\n");
  ASSERT_EQ(0, run.status) << run.err;
  std::vector<std::string> boxes = TranscriptLines(run.out, "box ");
  if (c.box.empty()) {
    EXPECT_TRUE(boxes.empty()) << run.out;
  } else {
    std::string box = c.box;
    for (std::size_t at; (at = box.find("$ARCHIVE")) != std::string::npos;) box.replace(at, 8, archive);
    for (std::size_t at; (at = box.find("$JOURNAL")) != std::string::npos;) box.replace(at, 8, journal);
    EXPECT_EQ(std::vector<std::string>{box}, boxes) << run.out;
  }
  const std::string expected = c.archive == RecoveryCase::Original ? original
                               : c.archive == RecoveryCase::AsLeft ? left
                                                                   : ReplacementArchive();
  EXPECT_EQ(expected, ReadFile(archive));
  EXPECT_EQ(c.journalLeft, FileExists(journal));
  // The archive is read only once it is whole again: its files are listed.
  EXPECT_NE(std::string::npos, run.out.find("\"" + std::string(c.listed) + "\"")) << run.out;

  // Said once: the next start finds nothing more to put back.
  if (!c.journalLeft) {
    ScriptRun again = RunScriptIn(dir.path(), "start demo.gob\n");
    EXPECT_TRUE(TranscriptLines(again.out, "box ").empty()) << again.out;
  }
}

INSTANTIATE_TEST_SUITE_P(Loads, InterruptedWrite, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<RecoveryCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
