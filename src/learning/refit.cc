/*
 * Gathers a learner's log, decides whether a fit is due, runs it and stores weights that do
 * better. RefitIfDue does this in one go on the caller's thread. BackgroundRefit computes on a
 * worker, which then waits for a decision: either the worker stores the result itself, or the
 * owner takes it over after joining. The mutex guards only the decision; the result passes to the
 * owner through the join.
 */
#include "learning/refit.h"

#include <algorithm>
#include <map>

#include "platform/clock.h"

namespace veska::learning {

std::vector<CardHistory> MemoryLog(const ReviewHistory& history, int learner) {
  // Reviews of different cards may be interleaved in the history; the map gathers them by card,
  // and each card keeps the order in which they were read.
  std::map<CardKey, CardHistory> cards;
  history.ForEachReview(learner, [&](const ReviewEntry& review) {
    if (review.kind == ReviewKind::kRepeat) return;
    cards[review.key].push_back({LocalDay(review.time), review.grade});
  });
  std::vector<CardHistory> log;
  log.reserve(cards.size());
  for (auto& [key, reviews] : cards) log.push_back(std::move(reviews));
  return log;
}

int MemoryReviewCount(const std::vector<CardHistory>& log) {
  int count = 0;
  // The size becomes an int before 1 is taken off, so an empty history gives -1, raised to 0, and
  // not a huge unsigned number.
  for (const CardHistory& card : log) count += std::max(static_cast<int>(card.size()) - 1, 0);
  return count;
}

bool RefitDue(int memory_reviews, const std::optional<LearnerWeights>& current) {
  if (!current) return memory_reviews >= kFirstRefitReviews;
  // Counts from the log size stored with the weights: weights fitted at 130 reviews are due again
  // at 330.
  return memory_reviews >= current->reviews + kRefitEvery;
}

std::optional<LearnerWeights> Refit(const ReviewHistory& history, int learner, std::int64_t now,
                                    RefitReport* report) {
  const std::vector<CardHistory> log = MemoryLog(history, learner);
  const FsrsWeights& current = history.FsrsFor(learner).parameters().w;
  RefitReport figures;
  figures.memory_reviews = MemoryReviewCount(log);
  figures.defaults = Evaluate(log, FsrsParameters{}.w);
  figures.fit = Fit(log, current);
  figures.horizon = ChooseHorizon(PredictRecalls(log, figures.fit.weights));
  // Filled in before the test below, so the caller gets the figures even when no weights are
  // returned.
  if (report) *report = figures;
  if (!figures.fit.better) return std::nullopt;
  return LearnerWeights{figures.fit.weights,
                        figures.memory_reviews,
                        figures.fit.before.log_loss,
                        figures.fit.after.log_loss,
                        now,
                        figures.horizon.days};
}

bool RefitIfDue(ReviewHistory& history, int learner, std::int64_t now) {
  const std::optional<LearnerWeights> current = history.Weights(learner);
  const int reviews = MemoryReviewCount(MemoryLog(history, learner));
  if (!RefitDue(reviews, current)) return false;
  const std::optional<LearnerWeights> better = Refit(history, learner, now);
  if (!better) return false;  // kept as they are; tried again at the next sitting
  history.SetWeights(learner, *better);
  return true;
}

BackgroundRefit::BackgroundRefit(const ReviewHistory& history, int learner, std::int64_t now)
    : learner_(learner) {
  const std::optional<LearnerWeights> current = history.Weights(learner);
  int reviews = 0;
  // Counts entries directly, without building the log on the thread that constructs the object.
  history.ForEachReview(
      learner, [&](const ReviewEntry& review) { reviews += review.kind == ReviewKind::kReview; });
  if (!RefitDue(reviews, current)) return;
  // The path, parameters and time are copied, so the worker doesn't touch the caller's history. It
  // does use `this`, which is why the destructor must join.
  worker_ = std::thread(
      [this, path = history.path(), parameters = history.FsrsFor(learner).parameters(), now] {
        try {
          {
            // The inner scope closes the reading connection before the wait, which may last as
            // long as the sitting.
            const ReviewHistory reader(path, parameters, HistoryAccess::kReadOnly);
            result_ = Refit(reader, learner_, now);
          }
          std::unique_lock lock(mutex_);
          // The condition also covers a decision made before the fit ended, when the notification
          // has already passed.
          decided_.wait(lock, [this] { return decision_ != Decision::kNone; });
          if (decision_ == Decision::kKeep && result_) {
            ReviewHistory writer(path, parameters);
            writer.SetWeights(learner_, *result_);
          }
        } catch (const std::exception&) {
          // An exception leaving the thread function would end the program.
          result_.reset();  // the history went away or is busy; the next sitting tries again
        }
      });
}

void BackgroundRefit::Decide(Decision decision) {
  {
    const std::lock_guard lock(mutex_);
    // The first decision stands, so the destructor's kDrop doesn't cancel an earlier KeepWhenDone.
    if (decision_ == Decision::kNone) decision_ = decision;
  }
  decided_.notify_all();
}

BackgroundRefit::~BackgroundRefit() {
  Decide(Decision::kDrop);
  // Destroying a thread that is still joinable would terminate the program.
  if (worker_.joinable()) worker_.join();
}

bool BackgroundRefit::Finish(ReviewHistory& history) {
  if (!worker_.joinable()) return false;
  // kDrop only releases the worker from its wait without writing; result_ stays, and is stored
  // below through the caller's own connection.
  Decide(Decision::kDrop);
  worker_.join();
  if (!result_) return false;
  history.SetWeights(learner_, *result_);
  return true;
}

void BackgroundRefit::KeepWhenDone() { Decide(Decision::kKeep); }

}  // namespace veska::learning
