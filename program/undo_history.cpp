#include "program/undo_history.h"

#include <utility>

#include "program/kept_until_end.h"
#include <vector>

namespace {

// The kept files go with the history when the program ends by returning or by exit(), whatever
// else it was doing; the main window forgets them itself when it ends.
struct History {
  std::vector<UndoStep> steps;
  ~History() {
    for (const UndoStep& step : steps) files::DiscardKept(step.kept);
  }
};

void Discard(const UndoStep& step) {
  files::DiscardKept(step.kept);
  if (!step.kept.path.empty()) NoLongerKept(step.kept.path);
}

History& TheHistory() {
  static History history;
  return history;
}

std::int64_t KeptBytes() {
  std::int64_t bytes = 0;
  for (const UndoStep& step : TheHistory().steps) bytes += step.kept.path.empty() ? 0 : step.kept.length;
  return bytes;
}

}  // namespace

void RememberChange(UndoStep step) {
  std::vector<UndoStep>& steps = TheHistory().steps;
  if (!steps.empty() && steps.back().archive != step.archive) ForgetChanges();
  // An archive kept for an undo is of no use to anybody once the run is gone.
  if (!step.kept.path.empty()) KeepUntilEnd(step.kept.path, false);
  steps.push_back(std::move(step));
  while (steps.size() > kMostChanges || (steps.size() > 1 && KeptBytes() > kMostKeptBytes)) {
    Discard(steps.front());
    steps.erase(steps.begin());
  }
}

bool HasChange() { return !TheHistory().steps.empty(); }

const UndoStep& LastChange() { return TheHistory().steps.back(); }

void ChangeUndone(const files::FileState& now) {
  std::vector<UndoStep>& steps = TheHistory().steps;
  if (steps.empty()) return;
  if (!steps.back().kept.path.empty()) NoLongerKept(steps.back().kept.path);
  steps.pop_back();
  if (!steps.empty()) steps.back().after = now;
}

void UnchangedRewrite(const files::FileState& before, const files::FileState& now) {
  std::vector<UndoStep>& steps = TheHistory().steps;
  if (!steps.empty() && steps.back().after == before) steps.back().after = now;
}

void ForgetChanges() {
  std::vector<UndoStep>& steps = TheHistory().steps;
  for (const UndoStep& step : steps) Discard(step);
  steps.clear();
}
