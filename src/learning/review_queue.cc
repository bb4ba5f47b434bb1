#include "learning/review_queue.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "learning/new_card_pace.h"
#include "learning/review_gain.h"
#include "platform/clock.h"

namespace veska::learning {
namespace {

constexpr std::int64_t kSecondsPerDay = 86400;
constexpr Direction kDirections[] = {Direction::kRussianToEnglish, Direction::kEnglishToRussian};

}  // namespace

QueueOptions QueueOptionsFor(const settings::ReviewSettings& settings) {
  QueueOptions options;
  options.goal = settings.reviews_per_day;
  options.new_cap = settings.new_cards_per_day;
  options.repeat_failed = settings.repeat_failed;
  options.gain_floor = settings.gain_floor;
  return options;
}

ReviewQueue::ReviewQueue(ReviewHistory& history, int learner, const std::vector<int>& live_phrases,
                         std::int64_t now, const QueueOptions& options)
    : history_(history), learner_(learner), options_(options) {
  slots_.resize(Index(kMaxPhraseNumber + 1, Direction::kRussianToEnglish));
  for (const CardState& card : history_.Cards(learner)) {
    if (card.key.phrase < 1 || card.key.phrase > kMaxPhraseNumber) continue;
    slots_[Index(card.key.phrase, card.key.direction)] = {
        card.memory, static_cast<std::int32_t>(card.due_day),
        static_cast<std::int32_t>(card.last_day), static_cast<std::int16_t>(card.lapses), true};
  }
  ReloadSuspended();
  SetLivePhrases(live_phrases);
  StartDay(LocalDay(now));
}

void ReviewQueue::ReloadSuspended() {
  suspended_.assign(slots_.size(), false);
  for (const CardKey& key : history_.Suspended(learner_)) {
    if (key.phrase >= 1 && key.phrase <= kMaxPhraseNumber) {
      suspended_[Index(key.phrase, key.direction)] = true;
    }
  }
}

bool ReviewQueue::Suspend(const CardKey& key, std::int64_t now) {
  if (key.learner != learner_) throw std::invalid_argument("a card of another learner");
  const bool suspended = history_.Suspend(key, now);
  suspended_[Index(key.phrase, key.direction)] = true;
  if (undone_ == key) undone_.reset();
  return suspended;
}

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

bool ReviewQueue::SiblingGradedToday(int phrase) const {
  for (Direction direction : kDirections) {
    const Slot& slot = slots_[Index(phrase, direction)];
    if (slot.scheduled && slot.last_day >= today_) return true;
  }
  return false;
}

void ReviewQueue::StartDay(std::int64_t day) {
  today_ = day;
  going_on_ = false;
  LoadToday();
  RankCards();
  PlanPace();
}

void ReviewQueue::LoadToday() {
  answered_today_ = right_today_ = new_today_ = reviews_today_ = 0;
  failed_.clear();
  for (const ReviewEntry& review :
       history_.Reviews(learner_, today_ * kSecondsPerDay, (today_ + 1) * kSecondsPerDay)) {
    if (review.kind == ReviewKind::kFirst) ++new_today_;
    if (review.kind == ReviewKind::kReview) ++reviews_today_;
    if (review.grade != Grade::kAgain) ++right_today_;
    std::erase_if(failed_, [&](const Failed& f) { return f.key == review.key; });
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
    if (!slot.scheduled || slot.last_day >= today_) continue;
    const double gain = ReviewGain(fsrs, slot.memory, static_cast<double>(today_ - slot.last_day));
    ranked_.push_back({gain, static_cast<std::uint32_t>(index)});
  }
  std::sort(ranked_.begin(), ranked_.end(), [](const Ranked& a, const Ranked& b) {
    return a.gain != b.gain ? a.gain > b.gain : a.index < b.index;
  });
  new_gain_ = NewCardGain(fsrs);
}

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
  pace.gain_floor = options_.gain_floor;
  new_pace_ =
      options_.new_cap && *options_.new_cap <= 0
          ? 0
          : PlanNewCardsPerDay(history_.FsrsFor(learner_), introduced, new_left, today_, pace);
  if (options_.new_cap) new_pace_ = std::min(new_pace_, *options_.new_cap);
}

// The new cards the day's pace allows so far: the pace for the goal, and as much again
// for every goal's worth of answers given past it.
int ReviewQueue::NewAllowedNow() const {
  if (options_.goal <= 0 || answered_today_ < options_.goal) return new_pace_;
  return new_pace_ * (answered_today_ / options_.goal + 1);
}

std::optional<CardKey> ReviewQueue::PickFailed(bool only_due_back) const {
  for (const Failed& failed : failed_) {
    if (!IsLive(failed.key.phrase) || !Wanted(failed.key.direction)) continue;
    if (IsSuspended(failed.key)) continue;
    if (only_due_back && answered_today_ - failed.graded_at <= options_.relearn_gap) continue;
    return failed.key;
  }
  return std::nullopt;
}

std::optional<ReviewQueue::Ranked> ReviewQueue::PickReview() const {
  for (const Ranked& ranked : ranked_) {
    const CardKey key = KeyOf(learner_, ranked.index);
    if (slots_[ranked.index].last_day >= today_ || !Wanted(key.direction)) continue;
    if (suspended_[ranked.index]) continue;
    if (!IsLive(key.phrase) || SiblingGradedToday(key.phrase)) continue;
    return ranked;
  }
  return std::nullopt;
}

std::optional<CardKey> ReviewQueue::PickNew() const {
  for (int phrase : live_) {
    if (SiblingGradedToday(phrase)) continue;
    for (Direction direction : kDirections) {
      const std::size_t index = Index(phrase, direction);
      if (!slots_[index].scheduled && !suspended_[index] && Wanted(direction)) {
        return CardKey{learner_, phrase, direction};
      }
    }
  }
  return std::nullopt;
}

std::optional<CardKey> ReviewQueue::Next(std::int64_t now) {
  if (LocalDay(now) != today_) StartDay(LocalDay(now));
  stop_ = Stop::kNone;
  if (undone_) {
    const CardKey card = *std::exchange(undone_, std::nullopt);
    if (IsLive(card.phrase) && SlotOf(card).last_day < today_ && !IsSuspended(card)) return card;
  }
  if (options_.repeat_failed) {
    if (auto card = PickFailed(true)) return card;
  }
  if (options_.goal <= answered_today_ && !going_on_) {
    stop_ = Stop::kGoal;
    return std::nullopt;
  }
  const std::optional<Ranked> review = PickReview();
  const int allowed = NewAllowedNow();
  if (new_today_ < allowed) {
    if (std::optional<CardKey> fresh = PickNew()) {
      // Behind the pace, spread evenly over the goal's answers.
      const bool behind = static_cast<std::int64_t>(new_today_) * std::max(options_.goal, 1) <=
                          static_cast<std::int64_t>(new_pace_) * answered_today_;
      if (options_.new_first || behind || !review || new_gain_ >= review->gain) return fresh;
    }
  }
  if (review && (going_on_ || review->gain >= options_.gain_floor)) {
    return KeyOf(learner_, review->index);
  }
  if (options_.repeat_failed) {
    if (auto card = PickFailed(false)) return card;
  }
  stop_ = Stop::kNothing;
  return std::nullopt;
}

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
                               const PhraseWording* wording) {
  if (key.learner != learner_) throw std::invalid_argument("a card of another learner");
  ReviewEntry entry = history_.Record(key, now, grade, answer, duration_ms, wording);
  Refresh(key);
  undo_.push_back(entry.id);
  if (LocalDay(now) != today_) {
    StartDay(LocalDay(now));
  } else {
    LoadToday();
  }
  return entry;
}

std::optional<ReviewEntry> ReviewQueue::Undo() {
  if (undo_.empty()) return std::nullopt;
  const std::int64_t id = undo_.back();
  undo_.pop_back();
  std::optional<ReviewEntry> removed = history_.Undo(id);
  if (removed) {
    Refresh(removed->key);
    LoadToday();
    RankCards();  // the card may compete again today
    undone_ = removed->key;
  }
  return removed;
}

std::array<std::int64_t, 4> ReviewQueue::DueDays(const CardKey& key, std::int64_t now) const {
  return DueDaysByGrade(history_.FsrsFor(learner_), history_.Card(key), LocalDay(now));
}

bool ReviewQueue::IsLeech(const CardKey& key) const { return SlotOf(key).lapses >= kLeechLapses; }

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
