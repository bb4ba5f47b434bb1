// One learner's review sitting: which card to ask next, grading it, taking a grade back.
//
// Order of the cards, on the local day of `now`:
//   1. a card whose last grade today was 1, once `relearn_gap` other cards were graded
//      after it (it comes back in the sitting; the oldest failure first);
//   2. due cards, the most overdue first (then by phrase number and direction), up to
//      `reviews_per_day` reviews a day;
//   3. new cards in phrase-number order, Russian-to-English before English-to-Russian, up
//      to `new_per_day` a day; a new card waits for another day when the other direction
//      of its phrase was graded today, so one direction does not give the other away;
//   4. failed cards that are not due back yet, when nothing else is left.
// Only the phrases of the live list take part: a deleted phrase leaves the queue (its
// reviews stay in the log). The day's counts and failed cards come from the log, so they
// survive a restart and follow an undo.
//
// Use from the review screen (times are local seconds: LocalSecondsNow(program.clock)):
//   settings::ReviewSettings setup = settings::ReadReviewSettings(home, env, &problem);
//   FsrsParameters fsrs;  fsrs.desired_retention = setup.desired_retention;
//   ReviewHistory history(HistoryPath(home), fsrs);
//   QueueOptions options;  options.new_per_day = setup.new_cards_per_day;
//   options.reviews_per_day = setup.reviews_per_day;
//   ReviewQueue queue(history, learner, live_numbers, now, options);
//   while (auto card = queue.Next(now)) {
//     AnswerCheck check = CheckAnswer(typed, wording);   // learning/answer_check.h
//     queue.DueDays(*card, now)                          // the due day beside each grade
//     queue.Grade(*card, now, grade, typed, duration_ms);   // or queue.Undo()
//   }
//   queue.NextDueDay(now)  // "nothing is due; the next card is due on FormatLocalDay(...)"
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "learning/card.h"
#include "learning/review_history.h"

namespace veska::learning {

struct QueueOptions {
  int new_per_day = 20;
  int reviews_per_day = 200;
  int relearn_gap = 3;                 // cards graded before a failed card comes back
  std::optional<Direction> direction;  // only this direction; both when nullopt
};

class ReviewQueue {
 public:
  // `live_phrases`: the phrase numbers of the dictionary (1..99999, any order).
  ReviewQueue(ReviewHistory& history, int learner, const std::vector<int>& live_phrases,
              std::int64_t now, const QueueOptions& options = {});

  // Replaces the live phrase numbers after the dictionary changed.
  void SetLivePhrases(const std::vector<int>& live_phrases);

  // The card to ask at `now` (local seconds), nullopt when none is left today.
  std::optional<CardKey> Next(std::int64_t now);

  // Records the grade and moves the card (one transaction).
  ReviewEntry Grade(const CardKey& key, std::int64_t now, learning::Grade grade,
                    std::string_view answer, int duration_ms);
  // Takes back the newest grade of this sitting; nullopt when there is none.
  std::optional<ReviewEntry> Undo();
  bool CanUndo() const { return !undo_.empty(); }

  // The due day of each grade if `key` were graded at `now` (index GradeIndex).
  std::array<std::int64_t, 4> DueDays(const CardKey& key, std::int64_t now) const;
  std::optional<CardState> State(const CardKey& key) const { return history_.Card(key); }
  bool IsLeech(const CardKey& key) const;

  // When Next gives nothing: the first day after today on which a live card is due (today
  // + 1 when the day's limits held cards back), nullopt when no card has a schedule.
  std::optional<std::int64_t> NextDueDay(std::int64_t now) const;

  int new_today() const { return new_today_; }
  int reviews_today() const { return reviews_today_; }

 private:
  struct Slot {
    std::int32_t due_day = 0;
    std::int32_t last_day = 0;
    std::int16_t lapses = 0;
    bool scheduled = false;
  };
  struct Failed {
    CardKey key;
    int graded_at;  // position among today's grades
  };

  static std::size_t Index(int phrase, Direction direction) {
    return static_cast<std::size_t>(phrase) * 2 + static_cast<std::size_t>(direction);
  }
  const Slot& SlotOf(const CardKey& key) const { return slots_[Index(key.phrase, key.direction)]; }
  bool Wanted(Direction direction) const;
  void LoadToday(std::int64_t day);
  void Refresh(const CardKey& key);
  std::optional<CardKey> PickFailed(bool only_due_back) const;
  std::optional<CardKey> PickDue() const;
  std::optional<CardKey> PickNew() const;

  ReviewHistory& history_;
  int learner_;
  QueueOptions options_;
  std::vector<int> live_;    // sorted, unique
  std::vector<Slot> slots_;  // by Index
  std::int64_t today_ = 0;
  int new_today_ = 0;
  int reviews_today_ = 0;
  int graded_today_ = 0;
  std::vector<Failed> failed_;  // the cards whose last grade today was 1
  std::vector<std::int64_t> undo_;
};

}  // namespace veska::learning
