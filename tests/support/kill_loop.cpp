// What the disk shows once a killed program is gone, and where the next kill is aimed.
#include "tests/support/kill_loop.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <regex>

namespace kill_loop {

namespace fs = std::filesystem;
using namespace testing_support;

void KillLoopFixture::SetUp() {
  fs::create_directories(folder_);
  fs::create_directories(tmp_);
  fs::create_directories(dir_ / "src");
  fs::create_directories(state_);
}

// Tells whether both names still lead to one file; empty means they do. Replacing the archive by a
// rename would leave the second link on the old file.
std::string KillLoopFixture::LinkProblem() const {
  struct stat archive {
  }, link{};
  if (::stat(archive_.c_str(), &archive) != 0) return "no archive";
  if (::stat(link_.c_str(), &link) != 0) return "no second link";
  // An inode number identifies a file just within its device, so both are compared.
  if (archive.st_dev != link.st_dev || archive.st_ino != link.st_ino) {
    return ReadFile(link_) == ReadFile(archive_) ? "the two names are two files now, with the same bytes"
                                                 : "the second link shows other bytes than the archive";
  }
  if (archive.st_nlink != 2) return std::to_string(archive.st_nlink) + " links to the archive";
  return "";
}

std::vector<std::string> KillLoopFixture::StateFiles() const {
  std::vector<std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(state_)) {
    if (!e.is_directory()) files.push_back("XDG_STATE_HOME/" + fs::relative(e.path(), state_).string());
  }
  return files;
}

// Judges by what the killed process left behind. Signs of a replacement outrank a temporary file,
// and the archive's bytes decide when there is neither. A journal counts whoever wrote it, so none
// may remain from an earlier round.
Landed KillLoopFixture::WhereTheKillLanded(const std::string& newArchive, pid_t pid) const {
  // The group captures the pid: "parcelscope-x-4711-2.tmp" gives 4711.
  static const std::regex temporary(R"(parcelscope-.+-(\d+)-\d+\.tmp)");
  static const std::regex fresh(R"(\.demo\.gob\.parcelscope-(\d+)-\d+\.new)");
  const std::string killed = std::to_string(pid);
  const auto journal = [](const fs::path& p) {
    const std::string name = p.filename().string();
    // The suffix is 20 characters long, and something must stand before it.
    return name.size() > 20 && name.compare(name.size() - 20, 20, ".parcelscope-journal") == 0;
  };
  bool making = false, replacing = false;
  std::smatch m;
  for (const auto& e : fs::directory_iterator(tmp_)) {
    const std::string name = e.path().filename().string();
    if (std::regex_match(name, m, temporary) && m[1].str() == killed) making = true;
  }
  for (const auto& e : fs::directory_iterator(folder_)) {
    const std::string name = e.path().filename().string();
    if ((std::regex_match(name, m, fresh) && m[1].str() == killed) || journal(e.path())) replacing = true;
  }
  for (const auto& e : fs::recursive_directory_iterator(state_)) {
    if (journal(e.path())) replacing = true;
  }
  if (replacing) return Landed::Replacing;
  if (making) return Landed::Making;
  // A missing archive, or one with any bytes but the new ones, counts as Before.
  return FileExists(archive_) && ReadFile(archive_) == newArchive ? Landed::After : Landed::Before;
}

// Records the files the killed process does not account for, then deletes everything in both
// folders but the archive. That removes what WhereTheKillLanded goes by, so it has to be asked
// first.
void KillLoopFixture::CheckLeftovers(pid_t pid, Outcomes& outcomes) {
  static const std::regex temporary(R"(parcelscope-(.+)-(\d+)-\d+\.tmp)");
  static const std::regex beside(R"(\.demo\.gob\.parcelscope-(\d+)-\d+\.(new|undo))");
  const std::string killed = std::to_string(pid);
  for (const auto& e : fs::directory_iterator(tmp_)) {
    std::string name = e.path().filename().string();
    std::smatch m;
    // The middle part of the name must be a beginning of the archive's name, and the pid must be
    // that of the killed process.
    bool known = std::regex_match(name, m, temporary) && kArchiveName.rfind(m[1].str(), 0) == 0 &&
                 m[2].str() == killed;
    if (!known) outcomes.strangers.push_back("TMP/" + name);
    fs::remove_all(e.path());
  }
  for (const auto& e : fs::directory_iterator(folder_)) {
    std::string name = e.path().filename().string();
    if (name == kArchiveName) continue;
    std::smatch m;
    if (!(std::regex_match(name, m, beside) && m[1].str() == killed)) {
      outcomes.strangers.push_back("archive folder/" + name);
    } else if (m[2].str() == "undo" && KeptArchiveBytes(e.path().string(), archive_) != old_) {
      outcomes.strangers.push_back("archive folder/" + name + ", kept for an undo but not the archive it replaced");
    }
    fs::remove_all(e.path());
  }
}

// At least 1, because a reach of 0 would not grow when Tell doubles it.
KillMoments::KillMoments(std::chrono::microseconds longest)
    : reach_(std::max<long long>(longest.count(), 1)), alreadyAfter_(reach_) {}

// Even rounds draw from the whole reach; odd ones from the window between the latest wait known to
// be too early and the earliest known to be too late, where the change happens.
std::chrono::microseconds KillMoments::Next(int k, std::mt19937& random) const {
  std::uniform_int_distribution<long long> delay =
      k % 2 == 0 ? std::uniform_int_distribution<long long>(0, reach_)
                 : std::uniform_int_distribution<long long>(stillBefore_, alreadyAfter_);
  return std::chrono::microseconds(delay(random));
}

void KillMoments::Tell(Landed landed, std::chrono::microseconds wait) {
  // Until a kill has landed after the change, a wait in the last quarter of the reach that still
  // came too soon doubles it, up to ten seconds. With a reach of 1000, a wait of 750 makes it 2000
  // and one of 749 does not.
  if (landed != Landed::After && !after_ && wait.count() * 4 >= reach_ * 3) {
    reach_ = std::min<long long>(2 * reach_, 10'000'000);
    alreadyAfter_ = reach_;
  }
  // Timing varies between runs, so results may contradict each other. With bounds of 300 and 900,
  // Before at 500 raises the lower one to 500, and After at 400 then changes neither. This keeps
  // the lower bound below the upper, as the distribution in Next requires. Making and Replacing
  // move neither bound.
  if (landed == Landed::Before && wait.count() < alreadyAfter_) {
    stillBefore_ = std::max<long long>(stillBefore_, wait.count());
  }
  if (landed == Landed::After) {
    after_ = true;
    if (wait.count() > stillBefore_) alreadyAfter_ = std::min<long long>(alreadyAfter_, wait.count());
  }
}

}  // namespace kill_loop
