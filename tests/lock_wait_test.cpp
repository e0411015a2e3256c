// Another program holding an archive: the command line says after a second what it waits for, gives
// up after --wait SECONDS (at once with 0), and then says which file and whether that program is
// reading or changing it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <ostream>
#include <string>

#include "tests/support/fixtures.h"

using namespace testing_support;

namespace {

std::string Err(const std::string& line) { return "parcelscope-cli: " + line + "\n"; }

const std::string kWaitingChanging =
    Err("A.gob: waiting: another program is changing it (--wait SECONDS to give up sooner)");
const std::string kWaitingReading =
    Err("A.gob: waiting: another program is reading it (--wait SECONDS to give up sooner)");
// What was not done, and why: which program holds the archive, and what it does with it.
std::string Busy(const std::string& what, bool changing) {
  return Err("A.gob: " + what + ": in use by another program, which is " + (changing ? "changing" : "reading") +
             " it");
}

// How the other program holds the archive: the writers' lock a rewrite takes, or the record lock a
// reader or a writer in place takes.
enum class Hold { Writers, Reader, WriterInPlace };

struct Case {
  const char* name;
  Hold hold;
  std::vector<std::string> args;
  std::string err;
};

const Case kCases[] = {
    {"an_add_given_no_wait_gives_up_at_once",
     Hold::Writers,
     {"add", "--wait", "0", "A.gob", "n.txt"},
     Busy("not changed", true)},
    {"an_add_says_what_it_waits_for",
     Hold::Writers,
     {"add", "--wait", "1.5", "A.gob", "n.txt"},
     kWaitingChanging + Busy("not changed", true)},
    {"a_rename_under_a_readers_lock_says_a_program_reads_it",
     Hold::Reader,
     {"rename", "--wait", "1.5", "A.gob", "a.txt", "b.txt"},
     kWaitingReading + Busy("not renamed", false)},
    {"a_list_under_a_writer_in_place_says_a_program_changes_it",
     Hold::WriterInPlace,
     {"list", "--wait", "1.5", "A.gob"},
     kWaitingChanging + Busy("cannot read", true)},
};

// A case prints as its name, so that the test's name is the same in every build.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class HeldArchive : public ::testing::TestWithParam<Case> {};

TEST_P(HeldArchive, IsSaidAndWaitedForAsLongAsAsked) {
  const Case& c = GetParam();
  TempDir dir;
  const std::string before = PackArchive({{"a.txt", "alpha"}, {"c.txt", "gamma"}});
  WriteFile(dir / "A.gob", before);
  WriteFile(dir / "n.txt", "new");
  const int held = ::open((dir / "A.gob").c_str(), c.hold == Hold::WriterInPlace ? O_RDWR : O_RDONLY);
  ASSERT_GE(held, 0);
  if (c.hold == Hold::Writers) {
    ASSERT_EQ(0, ::flock(held, LOCK_EX));
  } else {
    struct flock range {};
    range.l_type = c.hold == Hold::Reader ? F_RDLCK : F_WRLCK;
    range.l_whence = SEEK_SET;
    ASSERT_EQ(0, ::fcntl(held, F_OFD_SETLK, &range));
  }
  ScriptRun run = RunCliIn(dir.path(), c.args);
  ::close(held);
  EXPECT_EQ(2, run.status);
  EXPECT_EQ(c.err, run.err);
  EXPECT_EQ(before, ReadFile(dir / "A.gob"));
}

INSTANTIATE_TEST_SUITE_P(Holds, HeldArchive, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(LockWait, TakesOnlyANumberOfSeconds) {
  TempDir dir;
  WriteFile(dir / "A.gob", PackArchive({{"a.txt", "alpha"}}));
  for (const std::string bad : {"x", "-1", "1s"}) {
    ScriptRun run = RunCliIn(dir.path(), {"list", "--wait=" + bad, "A.gob"});
    EXPECT_EQ(2, run.status) << bad;
    EXPECT_EQ(0u, run.err.find("parcelscope-cli: --wait takes a number of seconds, not '" + bad + "'; usage: "))
        << run.err;
  }
  EXPECT_EQ("a.txt\n", RunCliIn(dir.path(), {"list", "--wait", "0", "A.gob"}).out);
}

}  // namespace
