// What the window keeps for Undo stays within the limits it states: the last ten changes, and no
// more than a gibibyte of kept archives together, yet always the newest change, however large. The
// byte limit is reached here through the sizes the kept archives are said to have; what the window
// lets go of is removed from the disk.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "program/undo_history.h"
#include "tests/support/fixtures.h"

using namespace testing_support;

namespace {

constexpr std::int64_t kMiB = std::int64_t{1} << 20;

struct Kept {
  std::string path;
  std::int64_t length;
};

UndoStep Replaced(const Kept& kept) {
  UndoStep step;
  step.archive = "/archives/demo.gob";
  step.kept = files::KeptContents{kept.path, 0, kept.length, false, files::StateOfPath(kept.path)};
  return step;
}

// The kept files the history still has, oldest first, by undoing down to the first.
std::vector<std::string> Undoable() {
  std::vector<std::string> kept;
  while (HasChange()) {
    kept.insert(kept.begin(), LastChange().kept.path);
    ChangeUndone({});
  }
  return kept;
}

TEST(UndoHistory, KeepsTheNewestChangesWithinItsLimitsAndRemovesWhatItLetsGo) {
  struct Case {
    const char* what;
    std::vector<std::int64_t> sizes;  // of the changes made, oldest first
    std::size_t kept;                 // how many of the newest can be undone
  };
  const Case cases[] = {
      {"ten small changes", std::vector<std::int64_t>(10, 1), 10},
      {"the eleventh small change lets the first go", std::vector<std::int64_t>(11, 1), 10},
      {"three of 400 MiB pass a gibibyte", {400 * kMiB, 400 * kMiB, 400 * kMiB}, 2},
      {"a gibibyte exactly is kept", {512 * kMiB, 512 * kMiB}, 2},
      {"the newest is kept however large", {10, 3 * 1024 * kMiB}, 1},
      {"small ones after a large one", {900 * kMiB, 100 * kMiB, 30 * kMiB}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < c.sizes.size(); ++i) {
      paths.push_back(dir / ("kept" + std::to_string(i)));
      WriteFile(paths.back(), "kept");
      RememberChange(Replaced({paths.back(), c.sizes[i]}));
    }
    const std::vector<std::string> newest(paths.end() - static_cast<std::ptrdiff_t>(c.kept), paths.end());
    for (std::size_t i = 0; i + c.kept < paths.size(); ++i) {
      EXPECT_FALSE(FileExists(paths[i])) << paths[i] << " was let go but is still on the disk";
    }
    for (const std::string& p : newest) EXPECT_TRUE(FileExists(p)) << p;
    EXPECT_EQ(newest, Undoable());
    ForgetChanges();
  }
}

TEST(UndoHistory, ChangesOfAnotherArchiveAreForgottenAndTheirKeptFilesRemoved) {
  TempDir dir;
  WriteFile(dir / "a", "kept");
  WriteFile(dir / "b", "kept");
  RememberChange(Replaced({dir / "a", 4}));
  UndoStep other = Replaced({dir / "b", 4});
  other.archive = "/archives/other.gob";
  RememberChange(other);
  EXPECT_FALSE(FileExists(dir / "a"));
  EXPECT_EQ(std::vector<std::string>{dir / "b"}, Undoable());
  ForgetChanges();
  EXPECT_TRUE(FileExists(dir / "b")) << "an undone change's kept file is put back by the undo, not removed";
}

}  // namespace
