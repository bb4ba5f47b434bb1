// One simulated year of the drill (drill_sim_bench.cc): the figures watched on each
// morning, the time of each showing, and the counters an arm keeps as it shows cards.
#pragma once

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "drill_learners.h"

namespace veska::bench::drill {

using learning::Grade;

constexpr int kDays = 365;  // sittings; the last figures are of the morning after
constexpr double kTargetMean = 0.8;
constexpr double kShareRecall = 0.9;  // the old target: 80 % of the cards at recall >= 0.9
constexpr double kShareTarget = 0.8;

constexpr int kPaceDays = 28;  // the first four weeks, for the pace of new cards

struct Result {
  std::optional<long> reviews_to_mean;   // until the mean recall is >= 0.8
  int day_to_mean = 0;                   // the morning it was (day index)
  std::optional<long> reviews_to_share;  // until 80 % of the cards are at >= 0.9
  int day_to_share = 0;
  double sum_day31 = 0;
  double sum_day91 = 0;
  double sum_day366 = 0;
  int unseen_day31 = 0;
  int unseen_day60 = 0;
  long reviews = 0;  // in the year
  long repeats = 0;  // of them, a card shown again on the same day
  // The pace of new cards in the first four weeks: the mean a day and the most in a day.
  double new_per_day = 0;
  int most_new_in_a_day = 0;
  int refits = 0;  // weights fitted to the learner's log and kept
  // The cards last graded 1 on a sitting day, and of them the ones asked on the next.
  long failed = 0;
  long failed_asked_next = 0;
  long first_failed = 0;  // of them, graded 1 on their first showing
  long first_failed_asked_next = 0;
  int horizon = 0;  // the gain's horizon the review kept for the learner at the end
  double seconds = 0;
};

// Watches the learner on each morning (day index `day`, before that day's sitting).
inline void Morning(int day, const Learner& learner, long reviews, Result& result) {
  double sum = 0;
  int at_share_recall = 0;
  int unseen = 0;
  for (int card = 0; card < kCards; ++card) {
    const double recall = learner.Recall(card, day);
    sum += recall;
    at_share_recall += recall >= kShareRecall;
    unseen += !learner.Seen(card);
  }
  if (day == 30) {
    result.sum_day31 = sum;
    result.unseen_day31 = unseen;
  }
  if (day == 59) result.unseen_day60 = unseen;
  if (day == 90) result.sum_day91 = sum;
  if (day == kDays) result.sum_day366 = sum;
  if (!result.reviews_to_mean && sum >= kTargetMean * kCards) {
    result.reviews_to_mean = reviews;
    result.day_to_mean = day;
  }
  if (!result.reviews_to_share && at_share_recall >= kShareTarget * kCards) {
    result.reviews_to_share = reviews;
    result.day_to_share = day;
  }
}

// One shown card at the `shown`-th minute of the day's sitting, which starts at 9:00.
inline double TimeOf(int day, int shown) { return day + 0.375 + shown / 1440.0; }

// Counts the same-day repeats of the cards shown.
class RepeatCount {
 public:
  void Shown(int card, int day) {
    repeats_ += last_day_[card] == day;
    last_day_[card] = day;
  }
  long repeats() const { return repeats_; }

 private:
  std::vector<int> last_day_ = std::vector<int>(kCards, -1);
  long repeats_ = 0;
};

// Runs `sitting(day)` (the cards it showed) for each day of the year, watching the
// learner every morning and on the morning after.
template <typename Sitting>
inline Result Follow(const Learner& learner, Sitting&& sitting) {
  Result result;
  for (int day = 0; day <= kDays; ++day) {
    Morning(day, learner, result.reviews, result);
    if (day < kDays) result.reviews += sitting(day);
  }
  return result;
}

// Counts the cards whose last grade of a sitting day was 1, and how many of them were
// asked on the next day with a sitting; apart, those of them first shown that day (a
// card never seen is not recalled, so its first grade is 1).
class FailedFollowUp {
 public:
  void Graded(int card, int day, Grade grade) {
    if (last_day_[card] != day) today_.push_back(card);
    if (first_day_[card] < 0) first_day_[card] = day;
    last_day_[card] = day;
    last_grade_[card] = grade;
  }
  // After the sitting of `day`; a day without a sitting changes nothing.
  void EndOfDay(int day) {
    if (today_.empty()) return;
    for (auto [card, first] : failed_last_sitting_) {
      const bool asked = last_day_[card] == day;
      ++failed_;
      asked_next_ += asked;
      first_failed_ += first;
      first_asked_next_ += first && asked;
    }
    failed_last_sitting_.clear();
    for (int card : today_) {
      if (last_grade_[card] != Grade::kAgain) continue;
      failed_last_sitting_.push_back({card, first_day_[card] == day});
    }
    today_.clear();
  }
  void AddTo(Result& result) const {
    result.failed = failed_;
    result.failed_asked_next = asked_next_;
    result.first_failed = first_failed_;
    result.first_failed_asked_next = first_asked_next_;
  }

 private:
  std::vector<int> first_day_ = std::vector<int>(kCards, -1);
  std::vector<int> last_day_ = std::vector<int>(kCards, -1);
  std::vector<Grade> last_grade_ = std::vector<Grade>(kCards, Grade::kGood);
  std::vector<int> today_;  // the cards graded today, each once
  // Last graded 1 on the last sitting day, and whether that was the card's first showing.
  std::vector<std::pair<int, bool>> failed_last_sitting_;
  long failed_ = 0, asked_next_ = 0;
  long first_failed_ = 0, first_asked_next_ = 0;
};

}  // namespace veska::bench::drill
