// parcelscope-cli rename run as a process on a directory: every entry below OLD moves below NEW in
// one write of their names in place, as 7z rn moves a folder; refused whole, naming each entry
// that may not move, when a new name is taken or too long.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/cli_cases.h"
#include "tests/support/fixtures.h"

using namespace cli_tests;

namespace {

// Renames directories inside one small archive and compares the messages, the status and the
// entries afterwards. OnTree gives each case the same starting archive built from this list, and
// Renamed derives the expected entries from it, so a case states only what moves. The names are
// chosen to collide: Images2 begins like Images without being below it, and Pics already holds an
// a.png.
const std::vector<TestEntry> kTree = {
    {"top.txt", "t"},        {"Images\\a.png", "a"}, {"Images\\Icons\\b.png", "b"},
    {"Images2\\c.png", "c"}, {"Pics\\a.png", "p"},
};

// Gives the tree with some names replaced, keeping order and contents, since a rename must not
// move or alter entries. Names must match exactly, case included. The pairs are applied in turn to
// each entry, so a swap cannot be written this way: a name changed by one pair would be changed
// back by the next. The swap case therefore lists its entries in full.
std::vector<TestEntry> Renamed(const std::vector<std::pair<std::string, std::string>>& renames) {
  std::vector<TestEntry> all = kTree;
  for (TestEntry& e : all) {
    for (const auto& [from, to] : renames) {
      if (e.name == from) e.name = to;
    }
  }
  return all;
}

// Overwrites whatever archive the case carried and leaves its other fields as they were.
Case OnTree(Case c) {
  c.archive = PackArchive(kTree);
  return c;
}

// Status 2 means nothing was written and 1 that some other rename was. The unit of refusal is the
// directory: when Images moves to Pics only a.png collides, yet Icons\b.png stays too, while the
// rename of top.txt in the same command goes through. In the swap case the third pair moves what
// the first put under tmp, so later pairs see the names left by earlier ones.
TEST(CliRenameDirectories, EveryEntryBelowMovesInOneWriteOrNoneDoes) {
  // Long enough for just one entry to fail: with a.png the name is 118 + 1 + 5 = 124 and fits in
  // 127, with Icons\b.png it is 118 + 1 + 11 = 130 and does not.
  const std::string longDir(118, 'x');
  RunCases({
      OnTree({"a directory and its subdirectories, in place, not one that only begins the same",
              {"rename", "-v", "A.gob", "images", "Pictures/Old"},
              "Images\\a.png -> Pictures\\Old\\a.png\nImages\\Icons\\b.png -> Pictures\\Old\\Icons\\b.png\n",
              "",
              0,
              Renamed({{"Images\\a.png", "Pictures\\Old\\a.png"},
                       {"Images\\Icons\\b.png", "Pictures\\Old\\Icons\\b.png"}})}),
      OnTree({"typed with trailing slashes, as a shell completes it",
              {"rename", "A.gob", "Images/Icons/", "Icons/"},
              "",
              "",
              0,
              Renamed({{"Images\\Icons\\b.png", "Icons\\b.png"}})}),
      OnTree({"-n shows the moves and writes nothing",
              {"rename", "-n", "A.gob", "Images2", "More"},
              "Images2\\c.png -> More\\c.png\n",
              "",
              0}),
      OnTree({"a name taken below the new directory refuses the whole move, naming the entry",
              {"rename", "A.gob", "Images", "Pics"},
              "",
              Err("A.gob: Images\\a.png: not renamed: Pics\\a.png is already there") +
                  Err("A.gob: Images: not renamed to Pics: every entry below it stays"),
              2}),
      OnTree({"a name too long, each one named",
              {"rename", "A.gob", "Images", longDir},
              "",
              Err("A.gob: Images\\Icons\\b.png: not renamed: " + longDir +
                  "\\Icons\\b.png is longer than a stored name can be (127)") +
                  Err("A.gob: Images: not renamed to " + longDir + ": every entry below it stays"),
              2}),
      OnTree({"a new directory that would leave the folder",
              {"rename", "A.gob", "Images2", "../up"},
              "",
              Err("A.gob: Images2\\c.png: not renamed: ..\\up\\c.png would leave its folder when extracted") +
                  Err("A.gob: Images2: not renamed to ..\\up: every entry below it stays"),
              2}),
      OnTree({"entries that swap places with the directory's own are no collision",
              {"rename", "A.gob", "Pics", "tmp", "Images", "Pics", "tmp", "Images"},
              "",
              "",
              0,
              std::vector<TestEntry>{{"top.txt", "t"},
                                     {"Pics\\a.png", "a"},
                                     {"Pics\\Icons\\b.png", "b"},
                                     {"Images2\\c.png", "c"},
                                     {"Images\\a.png", "p"}}}),
      OnTree({"a refused directory beside a file renamed: the file's rename is written",
              {"rename", "A.gob", "Images", "Pics", "top.txt", "top2.txt"},
              "",
              Err("A.gob: Images\\a.png: not renamed: Pics\\a.png is already there") +
                  Err("A.gob: Images: not renamed to Pics: every entry below it stays"),
              1,
              Renamed({{"top.txt", "top2.txt"}})}),
      OnTree({"neither an entry nor a directory",
              {"rename", "A.gob", "Music", "Sounds"},
              "",
              Err("A.gob: Music: not renamed: no such entry or directory"),
              2}),
  });
}

}  // namespace
