// One learner's review sitting: which card to ask next, grading it, taking a grade back.
//
// The day has a goal, a number of answers (`goal`). Until it is reached the next card is:
//   1. a card whose last grade, on an earlier day, was 1: it comes back first in the next
//      sitting, oldest failure first (one whose other direction was shown today waits
//      until after the reviews, so that one direction does not give the other away);
//   2. with `new_first`, the day's new cards up to the cap (the planned pace with no cap);
//   3. the card that teaches most (learning/review_gain.h, over the learner's own
//      horizon): every introduced card not graded today competes with its gain; due days
//      are only advice, a card can come before its due day when that helps more;
//   4. a new card (phrase-number order, Russian-to-English before English-to-Russian) when
//      its gain is at least the best review's, or when the day's new cards fall behind
//      the pace spread evenly over the goal. The pace is planned each day from the
//      learner's model (learning/new_card_pace.h) and never passes `new_cap` (20 a day by
//      default); with no cap ("auto") the planned pace alone sets it;
//   5. when no review is worth making (its gain is under `gain_floor`, scaled to the
//      horizon), a new card while the day's new cards are under the cap; else the day's
//      useful work is done (Stop::kNothing, nothing() says why).
// A card whose other direction was graded or shown today waits for another day; a card
// graded today is not asked again that day (a failed card has just been shown with its
// answer). With `repeat_failed` a card graded 1 comes back once `relearn_gap` other cards
// were graded after it, and when nothing else is left.
// At the goal Next gives nothing (Stop::kGoal) until GoOn: then the review goes on with
// the most useful cards left, the floor ignored and new cards kept to the day's pace and cap.
// A suspended card (ReviewHistory::Suspend) is never asked until resumed.
// Only the phrases of the live list take part: a deleted phrase leaves the queue (its
// reviews stay in the log). The day's counts come from the log, so they survive a restart
// and follow an undo.
//
// Use from the review screen (times are local seconds: LocalSecondsNow(program.clock)):
//   ReviewQueue queue(history, learner, live_numbers, now, options);
//   while (auto card = queue.Next(now)) {
//     queue.DueDays(*card, now)                             // the due day beside each grade
//     queue.Grade(*card, now, grade, typed, duration_ms);   // or queue.Undo(), Suspend
//   }
//   queue.stop()  // kGoal: the day's summary, GoOn() to go on; kNothing: NextDueDay(now)
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "learning/card.h"
#include "learning/review_history.h"
#include "platform/settings.h"

namespace veska::learning {

inline constexpr int kDefaultGoal = 80;
inline constexpr double kDefaultGainFloor = 0.25;
inline constexpr int kDefaultNewCap = 20;

struct QueueOptions {
  int goal = kDefaultGoal;  // answers a day
  // New cards a day at most; nullopt ("auto"): the planned pace alone.
  std::optional<int> new_cap = kDefaultNewCap;
  bool repeat_failed = false;  // a card graded 1 comes back in the sitting
  int relearn_gap = 3;         // cards graded before a failed card comes back
  double gain_floor = kDefaultGainFloor;
  std::optional<Direction> direction;  // only this direction; both when nullopt
  bool new_first = false;              // new cards before the reviews, up to the cap
};

// The queue's options as the review settings give them.
QueueOptions QueueOptionsFor(const settings::ReviewSettings& settings);

class ReviewQueue {
 public:
  enum class Stop : std::uint8_t {
    kNone,     // Next gave a card
    kGoal,     // the day's goal is reached
    kNothing,  // no card is worth showing today
  };

  // `live_phrases`: the phrase numbers of the dictionary (1..99999, any order).
  ReviewQueue(ReviewHistory& history, int learner, const std::vector<int>& live_phrases,
              std::int64_t now, const QueueOptions& options = {});

  // Replaces the live phrase numbers after the dictionary changed.
  void SetLivePhrases(const std::vector<int>& live_phrases);

  // The card to ask at `now` (local seconds); nullopt with stop() telling why.
  std::optional<CardKey> Next(std::int64_t now);
  Stop stop() const { return stop_; }
  // Why Next gave nothing when stop() is kNothing.
  enum class Nothing : std::uint8_t {
    kNoneWorth,     // no card of the scope is worth a review today, and no new one is left
    kNewAtCap,      // ... and the day's new cards are at the cap (new_cap())
    kAllSuspended,  // every card of the scope is suspended
    kScopeEmpty,    // the scope holds no card
  };
  Nothing nothing() const { return nothing_; }
  std::optional<int> new_cap() const { return options_.new_cap; }
  // The suspended cards of the scope.
  int suspended_in_scope() const;
  // Past the goal: Next goes on with the most useful cards left.
  void GoOn() { going_on_ = true; }

  // Records the grade and moves the card (one transaction); `wording`: the wordings the
  // card was asked with; `spoken`: the answer was said, and `answer` is what was heard.
  ReviewEntry Grade(const CardKey& key, std::int64_t now, learning::Grade grade,
                    std::string_view answer, int duration_ms,
                    const PhraseWording* wording = nullptr, bool spoken = false);
  // Keeps `answer` as an accepted variant of the card (ReviewHistory::AddVariant) for the
  // grade that follows: taking that grade back takes a new variant back too. True when the
  // variant is new.
  bool KeepVariant(const CardKey& key, std::string_view answer);
  // Takes back the newest grade of this sitting, and that card is asked next; nullopt when
  // there is none.
  std::optional<ReviewEntry> Undo();
  bool CanUndo() const { return !undo_.empty(); }

  // Suspends the card in the history: Next passes it by until it is resumed. False when
  // it was suspended already.
  bool Suspend(const CardKey& key, std::int64_t now);
  // Reads the suspended cards again (resumed elsewhere, e.g. from the statistics).
  void ReloadSuspended();
  bool IsSuspended(const CardKey& key) const {
    return suspended_[Index(key.phrase, key.direction)];
  }

  // The due day of each grade if `key` were graded at `now` (index GradeIndex).
  std::array<std::int64_t, 4> DueDays(const CardKey& key, std::int64_t now) const;
  std::optional<CardState> State(const CardKey& key) const { return history_.Card(key); }
  bool IsLeech(const CardKey& key) const;

  // When Next gives nothing: the first day after today on which a live card is due (today
  // + 1 when new cards wait for tomorrow's pace or today's cards were held back), nullopt
  // when no card has a schedule and none is new.
  std::optional<std::int64_t> NextDueDay(std::int64_t now) const;

  // The expected number of cards recalled now: the model's recall summed over the live
  // cards (a new card counts 0).
  double Memorized(std::int64_t now) const;

  int goal() const { return options_.goal; }
  int horizon_days() const { return horizon_days_; }
  int new_pace() const { return new_pace_; }
  int answered_today() const { return answered_today_; }  // every grade given today
  int right_today() const { return right_today_; }        // of them, graded 2 or better
  int new_today() const { return new_today_; }            // cards met for the first time
  int reviews_today() const { return reviews_today_; }    // first grades of known cards

 private:
  struct Slot {
    MemoryState memory;
    std::int32_t due_day = 0;
    std::int32_t last_day = 0;
    std::int16_t lapses = 0;
    bool scheduled = false;
  };
  struct Failed {
    CardKey key;
    int graded_at;  // position among today's grades (of the earlier day's, for failed_before_)
  };
  struct Ranked {
    double gain;
    std::uint32_t index;  // Index(phrase, direction)
  };

  static std::size_t Index(int phrase, Direction direction) {
    return static_cast<std::size_t>(phrase) * 2 + static_cast<std::size_t>(direction);
  }
  static CardKey KeyOf(int learner, std::size_t index) {
    return {learner, static_cast<int>(index / 2), static_cast<Direction>(index % 2)};
  }
  const Slot& SlotOf(const CardKey& key) const { return slots_[Index(key.phrase, key.direction)]; }
  bool Wanted(Direction direction) const;
  bool IsLive(int phrase) const;
  bool SiblingGradedToday(int phrase) const;
  void StartDay(std::int64_t day);
  void LoadToday();
  void LoadFailedBefore();
  std::optional<CardKey> Pick();
  Nothing WhyNothing() const;
  bool SiblingShownToday(const CardKey& key) const;
  int NewLimit() const;
  void RankCards();
  void PlanPace();
  void Refresh(const CardKey& key);
  int NewAllowedNow() const;
  std::optional<CardKey> PickFailed(bool only_due_back) const;
  std::optional<CardKey> PickFailedBefore(bool sibling_free) const;
  std::optional<Ranked> PickReview() const;
  std::optional<CardKey> PickNew() const;

  ReviewHistory& history_;
  int learner_;
  QueueOptions options_;
  std::vector<int> live_;        // sorted, unique
  std::vector<Slot> slots_;      // by Index
  std::vector<bool> suspended_;  // by Index
  std::vector<Ranked> ranked_;   // the cards not graded today, highest gain first
  double new_gain_ = 0;
  int new_pace_ = 0;
  std::int64_t today_ = 0;
  int answered_today_ = 0;
  int right_today_ = 0;
  int new_today_ = 0;
  int reviews_today_ = 0;
  bool going_on_ = false;
  Stop stop_ = Stop::kNone;
  Nothing nothing_ = Nothing::kNoneWorth;
  std::vector<Failed> failed_;  // the cards whose last grade today was 1
  // The cards whose last grade, on an earlier day, was 1, oldest first.
  std::vector<Failed> failed_before_;
  std::vector<bool> shown_today_;  // by Index: asked today (graded, suspended or left)
  int horizon_days_ = 0;
  double gain_floor_ = 0;  // options_.gain_floor scaled to the horizon
  struct Undoable {
    std::int64_t id;                     // of the grade in the log
    std::optional<std::string> variant;  // accepted with it, new then
  };
  std::vector<Undoable> undo_;
  std::optional<std::pair<CardKey, std::string>> pending_variant_;
  std::optional<CardKey> undone_;  // asked again first
};

// "none_worth", "new_at_cap", "all_suspended", "scope_empty": as the line protocol says it.
std::string_view NothingName(ReviewQueue::Nothing nothing);

}  // namespace veska::learning
