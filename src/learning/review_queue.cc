/*
 * Chooses the card a learner is asked next and keeps that choice in step with grades, suspensions
 * and undos. The database holds the lasting state; slots indexed by phrase and direction mirror it
 * in memory. Suspensions and live phrases must be loaded before StartDay, which derives the day's
 * counts, failed cards, ranking and pace from them and the log. Next starts a new day when the
 * date has changed, then lets Pick try its sources in a fixed order. Grade and Undo write to the
 * history first, then refresh the slot and recount the day.
 */
#include "learning/review_queue.h"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <thread>
#include <utility>

#include "learning/new_card_pace.h"
#include "learning/review_gain.h"
#include "platform/clock.h"

namespace veska::learning {
namespace {

// Times are local seconds, so a day number times this is the day's first second: day 20000 starts
// at 1728000000.
constexpr std::int64_t kSecondsPerDay = 86400;
// How far back the log is read for cards whose last grade was 1: a learner away longer
// finds them among the cards of the highest gain anyway.
constexpr std::int64_t kFailedLookBackDays = 60;
// Below this many cards the ranking stays on the calling thread.
constexpr std::size_t kCardsPerRankThread = 20000;
constexpr std::size_t kRankThreads = 4;
// The order matters to PickNew: a phrase new in both directions is introduced from Russian to
// English first.
constexpr Direction kDirections[] = {Direction::kRussianToEnglish, Direction::kEnglishToRussian};

}  // namespace

// Without a default case a compiler can warn about a value that has no name yet.
std::string_view NothingName(ReviewQueue::Nothing nothing) {
  switch (nothing) {
    case ReviewQueue::Nothing::kNoneWorth:
      return "none_worth";
    case ReviewQueue::Nothing::kNewAtCap:
      return "new_at_cap";
    case ReviewQueue::Nothing::kAllSuspended:
      return "all_suspended";
    case ReviewQueue::Nothing::kScopeEmpty:
      return "scope_empty";
  }
  return "";
}

// The direction, new_first and relearn_gap are not set here and keep their defaults until the
// caller changes them.
QueueOptions QueueOptionsFor(const settings::ReviewSettings& settings) {
  QueueOptions options;
  options.goal = settings.reviews_per_day;
  options.new_cap = settings.new_cards_per_day;
  options.repeat_failed = settings.repeat_failed;
  options.gain_floor = settings.gain_floor;
  return options;
}

// The gain floor is stated for the reference horizon and grows in proportion to the learner's: at
// twice the reference horizon a floor of 0.5 becomes 1.0. horizon_days_ must be initialized before
// gain_floor_, which reads it.
ReviewQueue::ReviewQueue(ReviewHistory& history, int learner, const std::vector<int>& live_phrases,
                         std::int64_t now, const QueueOptions& options)
    : history_(history),
      learner_(learner),
      options_(options),
      horizon_days_(history.HorizonFor(learner)),
      gain_floor_(options.gain_floor * horizon_days_ / kReferenceHorizonDays) {
  // The index of the phrase after the last serves as the size. Stored numbers outside 1 to
  // kMaxPhraseNumber are skipped below, as they have no slot.
  slots_.resize(Index(kMaxPhraseNumber + 1, Direction::kRussianToEnglish));
  history_.ForEachCardSchedule(learner, [this](const CardState& card) {
    if (card.key.phrase < 1 || card.key.phrase > kMaxPhraseNumber) return;
    slots_[Index(card.key.phrase, card.key.direction)] = {
        card.memory, static_cast<std::int32_t>(card.due_day),
        static_cast<std::int32_t>(card.last_day), static_cast<std::int16_t>(card.lapses), true};
  });
  // Both of these come before StartDay, because PlanPace counts the live cards that are not
  // suspended.
  ReloadSuspended();
  SetLivePhrases(live_phrases);
  StartDay(LocalDay(now));
}

// Needs slots_ at its full size. The pace already planned is left as it is until the next
// StartDay.
void ReviewQueue::ReloadSuspended() {
  suspended_.assign(slots_.size(), false);
  for (const CardKey& key : history_.Suspended(learner_)) {
    if (key.phrase >= 1 && key.phrase <= kMaxPhraseNumber) {
      suspended_[Index(key.phrase, key.direction)] = true;
    }
  }
}

// The history is written first, so if that throws, the queue's own state is unchanged. The phrase
// must be within 1 to kMaxPhraseNumber, since it is used as an index.
bool ReviewQueue::Suspend(const CardKey& key, std::int64_t now) {
  if (key.learner != learner_) throw std::invalid_argument("a card of another learner");
  const bool suspended = history_.Suspend(key, now);
  suspended_[Index(key.phrase, key.direction)] = true;
  // A card waiting to be asked again after an undo must not come back once suspended.
  if (undone_ == key) undone_.reset();
  // Makes the other direction wait today. StartDay sets the same mark from the database, so it
  // survives a restart.
  shown_today_[Index(key.phrase, key.direction)] = true;
  return suspended;
}

// Sorting lets IsLive use a binary search and makes PickNew go by phrase number. Duplicates are
// dropped because they would be counted twice by PlanPace and WhyNothing.
void ReviewQueue::SetLivePhrases(const std::vector<int>& live_phrases) {
  live_.clear();
  for (int phrase : live_phrases) {
    if (phrase >= 1 && phrase <= kMaxPhraseNumber) live_.push_back(phrase);
  }
  std::sort(live_.begin(), live_.end());
  live_.erase(std::unique(live_.begin(), live_.end()), live_.end());
}

bool ReviewQueue::Wanted(Direction direction) const {
  return !options_.direction || *options_.direction == direction;
}

bool ReviewQueue::IsLive(int phrase) const {
  return std::binary_search(live_.begin(), live_.end(), phrase);
}

// Looks at both directions. The comparison is >= because Record moves an early time up to the
// learner's last grade, so a slot may carry a day later than today_ after the clock was set back.
bool ReviewQueue::SiblingGradedToday(int phrase) const {
  for (Direction direction : kDirections) {
    const Slot& slot = slots_[Index(phrase, direction)];
    if (slot.scheduled && slot.last_day >= today_) return true;
  }
  return false;
}

// The other direction of `key` was asked today, graded or not (suspended, or the review
// left while it was on the screen): its answer was seen.
bool ReviewQueue::SiblingShownToday(const CardKey& key) const {
  const Direction other = key.direction == Direction::kRussianToEnglish
                              ? Direction::kEnglishToRussian
                              : Direction::kRussianToEnglish;
  const std::size_t index = Index(key.phrase, other);
  const Slot& slot = slots_[index];
  return shown_today_[index] || (slot.scheduled && slot.last_day >= today_);
}

// today_ is set first, since the loaders below compare with it. Going on past the goal ends with
// the day, but the undo list is kept, so a grade given before midnight can still be taken back.
void ReviewQueue::StartDay(std::int64_t day) {
  today_ = day;
  going_on_ = false;
  shown_today_.assign(slots_.size(), false);
  // A card suspended today was on the screen: its other direction waits as after a grade.
  for (const CardKey& key : history_.SuspendedSince(learner_, day * kSecondsPerDay)) {
    if (key.phrase >= 1 && key.phrase <= kMaxPhraseNumber) {
      shown_today_[Index(key.phrase, key.direction)] = true;
    }
  }
  LoadToday();
  LoadFailedBefore();
  RankCards();
  PlanPace();
}

// The cards whose last grade was 1 on an earlier day, from the log's last weeks.
void ReviewQueue::LoadFailedBefore() {
  failed_before_.clear();
  // The range ends at today's first second, leaving today's failures to failed_. With today_ at
  // 100 it covers days 40 to 99.
  const std::vector<CardKey> failed = history_.LastFailed(
      learner_, (today_ - kFailedLookBackDays) * kSecondsPerDay, today_ * kSecondsPerDay);
  for (std::size_t k = 0; k < failed.size(); ++k) {
    const CardKey& key = failed[k];
    if (key.phrase < 1 || key.phrase > kMaxPhraseNumber || !SlotOf(key).scheduled) continue;
    // Here the second field is just the position in the list, not a count of answers as in
    // failed_.
    failed_before_.push_back({key, static_cast<int>(k)});
  }
}

// Everything is recounted from the log instead of being adjusted, so Grade and Undo can share it.
// If A fails, B passes and A fails again, failed_ holds A once, with graded_at 2, and
// answered_today_ is 3.
void ReviewQueue::LoadToday() {
  answered_today_ = right_today_ = new_today_ = reviews_today_ = 0;
  failed_.clear();
  for (const ReviewEntry& review :
       history_.Reviews(learner_, today_ * kSecondsPerDay, (today_ + 1) * kSecondsPerDay)) {
    if (review.kind == ReviewKind::kFirst) ++new_today_;
    if (review.kind == ReviewKind::kReview) ++reviews_today_;
    if (review.grade != Grade::kAgain) ++right_today_;
    // The latest grade decides: a pass removes the card, and another failure moves it to the back.
    std::erase_if(failed_, [&](const Failed& f) { return f.key == review.key; });
    // graded_at is the number of answers before this one, so it is taken before the count goes up.
    if (review.grade == Grade::kAgain) failed_.push_back({review.key, answered_today_});
    ++answered_today_;
  }
}

// The gains change only with the day and with a grade, and a graded card leaves the
// day's competition, so they are ranked once a day.
void ReviewQueue::RankCards() {
  const Fsrs& fsrs = history_.FsrsFor(learner_);
  ranked_.clear();
  for (std::size_t index = 0; index < slots_.size(); ++index) {
    const Slot& slot = slots_[index];
    // Suspended cards, other directions and phrases that are not live are ranked too. PickReview
    // filters them when picking, so those conditions may change during the day without a new
    // ranking.
    if (slot.scheduled && slot.last_day < today_) {
      ranked_.push_back({0, static_cast<std::uint32_t>(index)});
    }
  }
  // A large collection's gains are worked out on a few threads: they are independent.
  const std::size_t count = ranked_.size();
  // hardware_concurrency may return 0 when it does not know; the clamp turns that into 1.
  const std::size_t threads =
      count < kCardsPerRankThread
          ? 1
          : std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, kRankThreads);
  // The parts meet without gap or overlap: 25000 cards on 3 threads split at 8333 and 16666. Each
  // thread writes just its own elements, so no lock is needed.
  auto rank_part = [&](std::size_t part) {
    for (std::size_t k = part * count / threads; k < (part + 1) * count / threads; ++k) {
      const Slot& slot = slots_[ranked_[k].index];
      ranked_[k].gain =
          ReviewGain(fsrs, slot.memory, static_cast<double>(today_ - slot.last_day), horizon_days_);
    }
  };
  std::vector<std::thread> workers;
  for (std::size_t part = 1; part < threads; ++part) workers.emplace_back(rank_part, part);
  // The calling thread does part 0 itself, then waits for the others before the sort reads the
  // gains.
  rank_part(0);
  for (std::thread& worker : workers) worker.join();
  // Equal gains are ordered by index, so the same state gives the same order each time.
  std::sort(ranked_.begin(), ranked_.end(), [](const Ranked& a, const Ranked& b) {
    return a.gain != b.gain ? a.gain > b.gain : a.index < b.index;
  });
  new_gain_ = NewCardGain(fsrs, horizon_days_);
}

// Counts cards, not phrases: a live phrase gives up to two, one for each wanted direction that is
// not suspended.
void ReviewQueue::PlanPace() {
  std::vector<PaceCard> introduced;
  int new_left = 0;
  for (int phrase : live_) {
    for (Direction direction : kDirections) {
      if (!Wanted(direction) || suspended_[Index(phrase, direction)]) continue;
      const Slot& slot = slots_[Index(phrase, direction)];
      if (slot.scheduled) {
        introduced.push_back({slot.memory, slot.last_day});
      } else {
        ++new_left;
      }
    }
  }
  PaceOptions pace;
  pace.goal = options_.goal;
  pace.gain_floor = gain_floor_;
  pace.gain_horizon_days = horizon_days_;
  // With a cap of 0 or less the planner is not run.
  new_pace_ =
      options_.new_cap && *options_.new_cap <= 0
          ? 0
          : PlanNewCardsPerDay(history_.FsrsFor(learner_), introduced, new_left, today_, pace);
  // A plan of 12 under a cap of 5 becomes 5, while a plan of 3 stays 3; Pick may still go on to
  // the cap when no review is worth asking.
  if (options_.new_cap) new_pace_ = std::min(new_pace_, *options_.new_cap);
}

// The new cards the day's pace allows so far: the pace for the goal, and as much again
// for every goal's worth of answers given past it.
int ReviewQueue::NewAllowedNow() const {
  int allowed = new_pace_;
  // With a pace of 10 and a goal of 50, up to 49 answers allow 10 new cards, 50 to 99 allow 20,
  // and 100 allow 30, each held to the cap. The test for a positive goal also keeps the division
  // from dividing by zero.
  if (options_.goal > 0 && answered_today_ >= options_.goal) {
    allowed = new_pace_ * (answered_today_ / options_.goal + 1);
  }
  return std::min(allowed, NewLimit());
}

// The most new cards the day may take: the cap, or with no cap the planned pace.
int ReviewQueue::NewLimit() const {
  // With no cap this is the largest int, so the minimum in NewAllowedNow leaves the pace to
  // decide.
  if (!options_.new_cap) return std::numeric_limits<int>::max();
  return std::max(*options_.new_cap, 0);
}

// The card that failed longest ago comes first, as LoadToday appends in log order.
std::optional<CardKey> ReviewQueue::PickFailed(bool only_due_back) const {
  for (const Failed& failed : failed_) {
    if (!IsLive(failed.key.phrase) || !Wanted(failed.key.direction)) continue;
    if (IsSuspended(failed.key)) continue;
    // As many other answers as relearn_gap must come between. With a gap of 5, a card failed at
    // graded_at 10 is due back once answered_today_ reaches 16.
    if (only_due_back && answered_today_ - failed.graded_at <= options_.relearn_gap) continue;
    return failed.key;
  }
  return std::nullopt;
}

// The list is not edited during the day. A card graded today is recognised by its slot, so an undo
// that restores the earlier last_day makes it eligible again.
std::optional<CardKey> ReviewQueue::PickFailedBefore(bool sibling_free) const {
  for (const Failed& failed : failed_before_) {
    const Slot& slot = SlotOf(failed.key);
    if (!slot.scheduled || slot.last_day >= today_) continue;  // graded again today
    if (!IsLive(failed.key.phrase) || !Wanted(failed.key.direction)) continue;
    if (IsSuspended(failed.key)) continue;
    if (sibling_free && SiblingShownToday(failed.key)) continue;
    return failed.key;
  }
  return std::nullopt;
}

// The ranking is by falling gain, so the first card to pass the filters is the best one that can
// be asked. Cards graded since the ranking are still in it and are skipped by their last_day.
std::optional<ReviewQueue::Ranked> ReviewQueue::PickReview() const {
  for (const Ranked& ranked : ranked_) {
    const CardKey key = KeyOf(learner_, ranked.index);
    if (slots_[ranked.index].last_day >= today_ || !Wanted(key.direction)) continue;
    if (suspended_[ranked.index]) continue;
    if (!IsLive(key.phrase) || SiblingShownToday(key)) continue;
    return ranked;
  }
  return std::nullopt;
}

// The lowest live number wins. The two directions of a phrase are not introduced on the same day,
// because seeing one gives away the other.
std::optional<CardKey> ReviewQueue::PickNew() const {
  for (int phrase : live_) {
    if (SiblingGradedToday(phrase)) continue;
    for (Direction direction : kDirections) {
      const std::size_t index = Index(phrase, direction);
      if (slots_[index].scheduled || suspended_[index] || !Wanted(direction)) continue;
      const CardKey key{learner_, phrase, direction};
      if (!SiblingShownToday(key)) return key;
    }
  }
  return std::nullopt;
}

std::optional<CardKey> ReviewQueue::Next(std::int64_t now) {
  if (LocalDay(now) != today_) StartDay(LocalDay(now));
  stop_ = Stop::kNone;
  std::optional<CardKey> card = Pick();
  if (card) {
    // Marked when handed out, not when graded, so the other direction waits even if the review is
    // left here. The mark does not bar the card itself.
    shown_today_[Index(card->phrase, card->direction)] = true;
  } else if (stop_ == Stop::kNothing) {
    nothing_ = WhyNothing();
  }
  return card;
}

// The order of the steps is the policy: an undone card, failures due back, the goal, earlier days'
// failures, then new cards against reviews, and last what was held back.
std::optional<CardKey> ReviewQueue::Pick() {
  if (undone_) {
    // The card is taken out whether or not it passes the check, so it gets one chance. If an
    // earlier grade of today remains after the undo, last_day is today and the card is left to the
    // failed list.
    const CardKey card = *std::exchange(undone_, std::nullopt);
    if (IsLive(card.phrase) && SlotOf(card).last_day < today_ && !IsSuspended(card)) return card;
  }
  // Tried before the goal, so a failed card whose gap has passed is still repeated after the goal
  // is met.
  if (options_.repeat_failed) {
    if (auto card = PickFailed(true)) return card;
  }
  // A goal of 0 counts as met from the start.
  if (options_.goal <= answered_today_ && !going_on_) {
    stop_ = Stop::kGoal;
    return std::nullopt;
  }
  if (auto card = PickFailedBefore(true)) return card;
  const int allowed = NewAllowedNow();
  // With a cap, new cards go first up to the cap itself; without one, up to the paced allowance.
  if (options_.new_first && new_today_ < (options_.new_cap ? NewLimit() : allowed)) {
    if (auto fresh = PickNew()) return fresh;
  }
  const std::optional<Ranked> review = PickReview();
  // PickReview gives the highest gain available, so if it is under the floor, so are the other
  // reviews that could be asked now. Going on past the goal ignores the floor.
  const bool worth_it = review && (going_on_ || review->gain >= gain_floor_);
  if (new_today_ < allowed) {
    // With a pace of 10 and a goal of 50, after 20 answers a new card is due while at most 4 were
    // introduced (4 * 50 <= 10 * 20). At the start of the day 0 <= 0 holds, so the first choice
    // here is a new card.
    if (std::optional<CardKey> fresh = PickNew()) {
      // Behind the pace, spread evenly over the goal's answers.
      const bool behind = static_cast<std::int64_t>(new_today_) * std::max(options_.goal, 1) <=
                          static_cast<std::int64_t>(new_pace_) * answered_today_;
      // The gain is compared last: when worth_it is true, review is known to hold a value.
      if (behind || !worth_it || new_gain_ >= review->gain) return fresh;
    }
  }
  if (worth_it) return KeyOf(learner_, review->index);
  // A failed card whose other direction was shown today, now that the reviews are done.
  if (auto card = PickFailedBefore(false)) return card;
  // Nothing worth a review: the cap, not the plan, limits the new cards now.
  if (options_.new_cap && new_today_ < NewLimit()) {
    if (auto fresh = PickNew()) return fresh;
  }
  if (options_.repeat_failed) {
    // Nothing else is left to fill the gap, so a failed card may now return before it has passed.
    if (auto card = PickFailed(false)) return card;
  }
  stop_ = Stop::kNothing;
  return std::nullopt;
}

ReviewQueue::Nothing ReviewQueue::WhyNothing() const {
  int cards = 0, suspended = 0, unseen = 0;
  for (int phrase : live_) {
    for (Direction direction : kDirections) {
      if (!Wanted(direction)) continue;
      const std::size_t index = Index(phrase, direction);
      ++cards;
      if (suspended_[index]) {
        ++suspended;
      } else if (!slots_[index].scheduled) {
        ++unseen;
      }
    }
  }
  if (cards == 0) return Nothing::kScopeEmpty;
  // Tested after the empty scope, where 0 == 0 would also hold.
  if (suspended == cards) return Nothing::kAllSuspended;
  // PickNew confirms that a new card could really be asked. If the unseen ones are merely waiting
  // for their other direction, the cap is not the reason.
  if (unseen > 0 && options_.new_cap && new_today_ >= NewLimit() && PickNew()) {
    return Nothing::kNewAtCap;
  }
  return Nothing::kNoneWorth;
}

// Reads the state back from the history instead of working it out here. A card whose sole review
// was undone has no state, and the empty slot makes it new again.
void ReviewQueue::Refresh(const CardKey& key) {
  Slot& slot = slots_[Index(key.phrase, key.direction)];
  if (auto state = history_.Card(key)) {
    slot = {state->memory, static_cast<std::int32_t>(state->due_day),
            static_cast<std::int32_t>(state->last_day), static_cast<std::int16_t>(state->lapses),
            true};
  } else {
    slot = Slot{};
  }
}

ReviewEntry ReviewQueue::Grade(const CardKey& key, std::int64_t now, learning::Grade grade,
                               std::string_view answer, int duration_ms,
                               const PhraseWording* wording, bool spoken) {
  if (key.learner != learner_) throw std::invalid_argument("a card of another learner");
  // If this throws, nothing in the queue has changed. The slot is refreshed before a possible
  // StartDay, which ranks from the slots.
  ReviewEntry entry = history_.Record(key, now, grade, answer, duration_ms, wording, spoken);
  Refresh(key);
  Undoable undoable{entry.id, std::nullopt};
  // A variant kept just before the grade of the same card is tied to it, so that one undo takes
  // back both. One pending for another card loses the tie but stays accepted.
  if (pending_variant_ && pending_variant_->first == key)
    undoable.variant = pending_variant_->second;
  pending_variant_.reset();
  undo_.push_back(std::move(undoable));
  // The day may have turned while the card was on the screen. Within the same day no ranking is
  // needed, as PickReview passes over graded cards.
  if (LocalDay(now) != today_) {
    StartDay(LocalDay(now));
  } else {
    LoadToday();
  }
  return entry;
}

// Must come before the Grade it belongs to. A variant that was already accepted is not made
// pending, so undoing the grade does not remove it.
bool ReviewQueue::KeepVariant(const CardKey& key, std::string_view answer) {
  const bool added = history_.AddVariant(key, answer);
  if (added) pending_variant_.emplace(key, std::string(answer));
  return added;
}

std::optional<ReviewEntry> ReviewQueue::Undo() {
  if (undo_.empty()) return std::nullopt;
  const Undoable undoable = undo_.back();
  // A history that cannot be written throws here, and the grade stays undoable.
  std::optional<ReviewEntry> removed = history_.Undo(undoable.id);
  // The entry is dropped even when the history answers nullopt because the review is no longer the
  // newest.
  undo_.pop_back();
  if (removed) {
    if (undoable.variant) history_.RemoveVariant(removed->key, *undoable.variant);
    Refresh(removed->key);
    LoadToday();
    RankCards();  // the card may compete again today
    undone_ = removed->key;
  }
  return removed;
}

// The full card is read from the history because the slots do not carry its first day or number of
// reviews.
std::array<std::int64_t, 4> ReviewQueue::DueDays(const CardKey& key, std::int64_t now) const {
  return DueDaysByGrade(history_.FsrsFor(learner_), history_.Card(key), LocalDay(now));
}

bool ReviewQueue::IsLeech(const CardKey& key) const { return SlotOf(key).lapses >= kLeechLapses; }

// With today at 100 and cards due on 103 and 105 the answer is 103; one due card not reviewed
// today, or one new card when the cap allows any, makes it 101. Nothing scheduled ahead and
// nothing held back gives nullopt.
std::optional<std::int64_t> ReviewQueue::NextDueDay(std::int64_t now) const {
  const std::int64_t today = LocalDay(now);
  const bool new_allowed = !options_.new_cap || *options_.new_cap > 0;
  std::optional<std::int64_t> next;
  bool held_back = false;
  for (int phrase : live_) {
    for (Direction direction : kDirections) {
      const Slot& slot = slots_[Index(phrase, direction)];
      if (!Wanted(direction) || suspended_[Index(phrase, direction)]) continue;
      if (!slot.scheduled) {
        held_back = held_back || new_allowed;  // a new card waits for tomorrow's pace
        continue;
      }
      if (slot.due_day <= today) {
        // A due card already graded today is not held back, so it does not by itself bring the
        // learner back tomorrow.
        if (slot.last_day < today) held_back = true;
        continue;
      }
      if (!next || slot.due_day < *next) next = slot.due_day;
    }
  }
  if (held_back) return today + 1;
  return next;
}

int ReviewQueue::suspended_in_scope() const {
  int count = 0;
  for (int phrase : live_) {
    for (Direction direction : kDirections) {
      count += Wanted(direction) && suspended_[Index(phrase, direction)];
    }
  }
  return count;
}

// The expected number of cards recalled now: chances of 0.9, 0.8 and 0.5 add up to 2.2. New cards
// add nothing, while suspended ones still count. The days passed are held at 0 or more in case the
// last grade lies after `now`.
double ReviewQueue::Memorized(std::int64_t now) const {
  const std::int64_t today = LocalDay(now);
  const Fsrs& fsrs = history_.FsrsFor(learner_);
  double sum = 0;
  for (int phrase : live_) {
    for (Direction direction : kDirections) {
      const Slot& slot = slots_[Index(phrase, direction)];
      if (!slot.scheduled || !Wanted(direction)) continue;
      sum += fsrs.Retrievability(
          slot.memory, static_cast<double>(std::max<std::int64_t>(0, today - slot.last_day)));
    }
  }
  return sum;
}

}  // namespace veska::learning
