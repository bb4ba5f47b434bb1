// The trial copy of the review history (veska-review-trial.db, learning/review_history.h):
// made from the real database when a trial starts. The copy is written under a temporary
// name beside it and renamed into place, so that a program killed while copying leaves
// no partial trial; a trial found damaged all the same (not a database, or without the
// review tables that the real one has) is made again, and the caller is told so.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace veska::learning {

enum class TrialStart : std::uint8_t {
  kKept,    // the trial was there and sound
  kMade,    // there was none: copied now (or left to be made empty, without a real one)
  kRemade,  // it was damaged: copied again from the real one
};

struct TrialPreparation {
  TrialStart start = TrialStart::kKept;
  std::string damage;  // kRemade: what was wrong with the old trial
};

// Makes the trial database at `trial_path` a copy of the real one at `real_path` when the
// trial is missing or damaged; without a real one there is nothing to copy and the trial
// starts empty when it is opened. The copy takes the real file's permissions. The copy
// goes a few pages at a time; `after_step` runs after each step but the last (a test
// stops the program there). Temporary files left by a killed copy are removed. Throws
// HistoryError.
TrialPreparation PrepareTrialHistory(const std::string& real_path, const std::string& trial_path,
                                     const std::function<void()>& after_step = {});

// "the trial history veska-review-trial.db was damaged (…) and is made again from
// veska-review.db", for the tools' messages; "" unless the trial was made again.
std::string TrialNote(const TrialPreparation& preparation);

}  // namespace veska::learning
