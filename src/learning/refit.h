// When and how a learner's memory model is fitted to its own log (learning/
// fsrs_optimizer.h): first once the learner has 100 reviews on a later day than the
// card's last (the answers the model predicts: a card's first showing predicts nothing),
// then after every further 200. The fitted weights are kept only when they predict the
// log better than the weights in use, and the learner's card states are then replayed
// with them (ReviewHistory::SetWeights), and the learner's gain horizon is chosen again
// with them (learning/gain_horizon.h).
//
// The review screen fits in the background (BackgroundRefit) so that no key waits for
// it, and keeps the result when the sitting ends, on the same worker (KeepWhenDone), so
// that leaving the sitting does not wait for the card states to be replayed either; the line
// protocol and the data tool's optimize fit at the start of a sitting (RefitIfDue, Refit).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "learning/fsrs_optimizer.h"
#include "learning/gain_horizon.h"
#include "learning/review_history.h"

namespace veska::learning {

inline constexpr int kFirstRefitReviews = 100;
inline constexpr int kRefitEvery = 200;

// The learner's reviews that moved a card's memory, card by card in order.
std::vector<CardHistory> MemoryLog(const ReviewHistory& history, int learner);
// Of them, those after a card's first: the reviews on a later day, which the model predicts.
int MemoryReviewCount(const std::vector<CardHistory>& log);

// Whether a learner with `memory_reviews` is due a fit, given the weights it has.
bool RefitDue(int memory_reviews, const std::optional<LearnerWeights>& current);

struct RefitReport {
  FitResult fit;           // from the weights in use
  LogQuality defaults;     // of the default weights on the log
  int memory_reviews = 0;  // reviews on a later day than the card's last (MemoryReviewCount)
  HorizonChoice horizon;   // borne out by the fitted weights' predictions
};

// Fits the learner's weights to its log, from the weights it has; `report` gets the
// figures. The weights to keep, when they fit better.
std::optional<LearnerWeights> Refit(const ReviewHistory& history, int learner, std::int64_t now,
                                    RefitReport* report = nullptr);

// Fits and keeps the weights when the learner is due and they fit better; true when
// the learner's weights changed (its card states were replayed).
bool RefitIfDue(ReviewHistory& history, int learner, std::int64_t now);

// A fit on a worker thread with its own read-only connection to the history file.
class BackgroundRefit {
 public:
  // Starts only when the learner is due; otherwise it has nothing to give.
  BackgroundRefit(const ReviewHistory& history, int learner, std::int64_t now);
  ~BackgroundRefit();
  BackgroundRefit(const BackgroundRefit&) = delete;
  BackgroundRefit& operator=(const BackgroundRefit&) = delete;

  bool running() const { return worker_.joinable(); }
  // Waits for the fit and keeps its weights in `history` when they are better.
  bool Finish(ReviewHistory& history);
  // Returns at once; the worker keeps the weights, when they are better, through a
  // connection of its own once the fit ends. The destructor waits for that.
  void KeepWhenDone();

 private:
  enum class Decision : std::uint8_t { kNone, kKeep, kDrop };
  void Decide(Decision decision);

  int learner_;
  std::optional<LearnerWeights> result_;
  std::mutex mutex_;
  std::condition_variable decided_;
  Decision decision_ = Decision::kNone;
  std::thread worker_;
};

}  // namespace veska::learning
