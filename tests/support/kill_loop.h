// What a test that kills the program at random moments of its writes tells from the disk once the
// program is gone, in folders of the test's own, and the moments after a command's start it aims
// its kills at.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "tests/support/fixtures.h"

namespace kill_loop {

using testing_support::TempDir;

inline const std::string kArchiveName = "demo.gob";

// Where a kill landed in the command's write, by what the disk showed once the program was gone.
enum class Landed {
  Before,     // the archive as the command found it and nothing of the write yet
  Making,     // the new archive being made in TMP
  Replacing,  // a new file beside the archive about to take its place, or a journal of a write in place
  After,      // the new archive, and nothing of the write left
};

struct Outcomes {
  int kills = 0;
  int old = 0;
  int fresh = 0;
  int damaged = 0;
  int before = 0;     // kills that landed before the write began
  int making = 0;     // while the new archive was made
  int replacing = 0;  // while it took the archive's place
  int after = 0;      // once the write was over
  int inside() const { return making + replacing; }
  int undone = 0;                      // loads after the kill that said they undid the change
  std::vector<std::string> damage;     // what each damaged archive looked like
  std::vector<std::string> strangers;  // files left behind under a name of no known form
  std::vector<std::string> misloads;   // loads after the kill that went wrong on a whole archive
};

// The folders the killed program works in, each the test's own: the archive's, TMP and
// XDG_STATE_HOME; and what the disk shows in them once the program is gone.
class KillLoopFixture : public ::testing::Test {
 protected:
  void SetUp() override;

  // Empty while the archive and the second name made for it are one file with two links, so every
  // rewrite of it has to go in place; else what became of them.
  std::string LinkProblem() const;

  // The files under XDG_STATE_HOME: where a journal of a change in place may be kept when it cannot
  // be kept beside the archive; a folder of the program's may stay, a file may not.
  std::vector<std::string> StateFiles() const;

  // What the disk shows of the write that the kill of pid interrupted, before anyone loads the
  // archive: the files that live only while a write goes on, the new archive in TMP
  // ("parcelscope-ARCHIVE-PID-N.tmp"), the new file beside the archive that a rename puts in its
  // place (".ARCHIVE.parcelscope-PID-N.new"), a journal of a write in place (beside the archive or
  // in XDG_STATE_HOME); else whether the archive is newArchive, the one the command makes.
  Landed WhereTheKillLanded(const std::string& newArchive, pid_t pid) const;

  // The files a run killed as process pid may leave: "parcelscope-ARCHIVE-PID-N.tmp" in TMP (the
  // archive's name perhaps shortened), ".ARCHIVE.parcelscope-PID-N.new" beside the archive, and
  // ".ARCHIVE.parcelscope-PID-N.undo" there, which holds the archive every run starts from, the one
  // the window's first change replaced. Each is removed; any other is a stranger.
  void CheckLeftovers(pid_t pid, Outcomes& outcomes);

  TempDir dir_;
  std::string folder_ = dir_ / "gob";
  std::string tmp_ = dir_ / "tmp";
  std::string archive_ = folder_ + "/" + kArchiveName;
  // XDG_STATE_HOME of every run, so that whatever the program keeps there is seen, and kept here.
  std::string state_ = dir_ / "state";
  std::map<std::string, std::string> env_ = {{"TMP", tmp_}, {"XDG_STATE_HOME", state_}};
  std::string link_;  // a second name of the archive in another folder, when there is one
  std::string old_;
};

// The moments after a command's start at which a loop kills it, given the longest its
// uninterrupted run took. Every other kill comes at any moment of the command; the others between
// the latest moment that was still before its write and the earliest that was already after it,
// so that they close in on the write however short it is beside the whole command. The command may
// take longer than its uninterrupted run did (each run starts from an archive just written, which
// the system is still putting on the disk): while no kill came after its write, a kill late in the
// span that did not reaches twice as far next time.
class KillMoments {
 public:
  explicit KillMoments(std::chrono::microseconds longest);
  // The moment of kill k.
  std::chrono::microseconds Next(int k, std::mt19937& random) const;
  // Where the kill that came at that moment landed.
  void Tell(Landed landed, std::chrono::microseconds wait);

 private:
  long long reach_;
  long long stillBefore_ = 0;
  long long alreadyAfter_;
  bool after_ = false;  // whether a kill has come after the write
};

}  // namespace kill_loop
