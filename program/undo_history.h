// What Edit > Undo can take back: the last changes made in this window to the archive in use, the
// newest last. A change that replaced the archive (an import, a drop, a deletion) keeps the archive
// it replaced (files/replace.h); a rename keeps the name it wrote over. Each also keeps the state
// the archive was left in, so that a change made since by anybody else is noticed before an undo
// writes anything.
//
// The limits: the last kMostChanges changes, as long as the archives kept for them hold no more
// than kMostKeptBytes together; the newest change can always be undone, whatever its size. Ten is
// more slips than one remembers making; a gibibyte keeps two or three of the largest archives the
// format allows without filling a disk behind the user's back. The kept files go when the archive
// is closed, another is opened, or the program ends.
#pragma once

#include <cstdint>
#include <string>

#include "archive/format.h"
#include "files/replace.h"

constexpr std::size_t kMostChanges = 10;
constexpr std::int64_t kMostKeptBytes = std::int64_t{1} << 30;

struct UndoStep {
  enum class Kind { Replaced, Renamed };
  Kind kind = Kind::Replaced;
  std::string archive;       // the archive's path as the window names it
  files::FileState after;    // the archive as the change (or the last undo) left it
  files::KeptContents kept;  // Replaced: the archive as it was
  std::int32_t entry = -1;   // Renamed: the record, and the name field it had before
  char nameBefore[archive::kNameSize] = {};
  // The directory shown before the change and the one it left shown (a deletion leaves "<root>"):
  // an undo chosen while the window still shows where the change left it goes back to where the
  // user was.
  std::string shownBefore;
  std::string shownAfter;
};

// Adds the newest change; changes of another archive are forgotten first, and the oldest go while
// the limits are passed.
void RememberChange(UndoStep step);
bool HasChange();
const UndoStep& LastChange();
// The newest change has been undone: it goes (its kept file is already back in the archive's
// place, or gone), and the one before it now describes the archive in state now.
void ChangeUndone(const files::FileState& now);
// A rewrite that changed none of the archive's entries (an import whose every file was refused)
// is no change to undo; but the archive it wrote is the one the newest change's undo must find: when
// that change left the archive in state before, it now describes it in state now.
void UnchangedRewrite(const files::FileState& before, const files::FileState& now);
// Every change forgotten and every kept file removed.
void ForgetChanges();
