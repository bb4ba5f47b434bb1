#include "learning/review_queue.h"

#include <algorithm>
#include <stdexcept>

#include "platform/clock.h"

namespace veska::learning {
namespace {

constexpr std::int64_t kSecondsPerDay = 86400;

}  // namespace

ReviewQueue::ReviewQueue(ReviewHistory& history, int learner, const std::vector<int>& live_phrases,
                         std::int64_t now, const QueueOptions& options)
    : history_(history), learner_(learner), options_(options) {
  slots_.resize(Index(kMaxPhraseNumber + 1, Direction::kRussianToEnglish));
  for (const CardState& card : history_.Cards(learner)) {
    if (card.key.phrase < 1 || card.key.phrase > kMaxPhraseNumber) continue;
    Slot& slot = slots_[Index(card.key.phrase, card.key.direction)];
    slot = {static_cast<std::int32_t>(card.due_day), static_cast<std::int32_t>(card.last_day),
            static_cast<std::int16_t>(card.lapses), true};
  }
  SetLivePhrases(live_phrases);
  LoadToday(LocalDay(now));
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

void ReviewQueue::LoadToday(std::int64_t day) {
  today_ = day;
  new_today_ = reviews_today_ = graded_today_ = 0;
  failed_.clear();
  for (const ReviewEntry& review :
       history_.Reviews(learner_, day * kSecondsPerDay, (day + 1) * kSecondsPerDay)) {
    if (review.kind == ReviewKind::kFirst) ++new_today_;
    if (review.kind == ReviewKind::kReview) ++reviews_today_;
    std::erase_if(failed_, [&](const Failed& f) { return f.key == review.key; });
    if (review.grade == Grade::kAgain) failed_.push_back({review.key, graded_today_});
    ++graded_today_;
  }
}

std::optional<CardKey> ReviewQueue::PickFailed(bool only_due_back) const {
  for (const Failed& failed : failed_) {
    if (!std::binary_search(live_.begin(), live_.end(), failed.key.phrase)) continue;
    if (!Wanted(failed.key.direction)) continue;
    if (only_due_back && graded_today_ - failed.graded_at <= options_.relearn_gap) continue;
    return failed.key;
  }
  return std::nullopt;
}

std::optional<CardKey> ReviewQueue::PickDue() const {
  if (reviews_today_ >= options_.reviews_per_day) return std::nullopt;
  std::optional<CardKey> best;
  std::int32_t best_due = 0;
  for (int phrase : live_) {
    for (Direction direction : {Direction::kRussianToEnglish, Direction::kEnglishToRussian}) {
      const Slot& slot = slots_[Index(phrase, direction)];
      if (!slot.scheduled || slot.due_day > today_ || slot.last_day >= today_) continue;
      if (!Wanted(direction) || (best && slot.due_day >= best_due)) continue;
      best = CardKey{learner_, phrase, direction};
      best_due = slot.due_day;
    }
  }
  return best;
}

std::optional<CardKey> ReviewQueue::PickNew() const {
  if (new_today_ >= options_.new_per_day) return std::nullopt;
  for (int phrase : live_) {
    const Slot& ru_en = slots_[Index(phrase, Direction::kRussianToEnglish)];
    const Slot& en_ru = slots_[Index(phrase, Direction::kEnglishToRussian)];
    const bool sibling_today = (ru_en.scheduled && ru_en.last_day == today_) ||
                               (en_ru.scheduled && en_ru.last_day == today_);
    if (sibling_today) continue;
    if (!ru_en.scheduled && Wanted(Direction::kRussianToEnglish)) {
      return CardKey{learner_, phrase, Direction::kRussianToEnglish};
    }
    if (!en_ru.scheduled && Wanted(Direction::kEnglishToRussian)) {
      return CardKey{learner_, phrase, Direction::kEnglishToRussian};
    }
  }
  return std::nullopt;
}

std::optional<CardKey> ReviewQueue::Next(std::int64_t now) {
  if (LocalDay(now) != today_) LoadToday(LocalDay(now));
  if (auto card = PickFailed(true)) return card;
  if (auto card = PickDue()) return card;
  if (auto card = PickNew()) return card;
  return PickFailed(false);
}

void ReviewQueue::Refresh(const CardKey& key) {
  Slot& slot = slots_[Index(key.phrase, key.direction)];
  if (auto state = history_.Card(key)) {
    slot = {static_cast<std::int32_t>(state->due_day), static_cast<std::int32_t>(state->last_day),
            static_cast<std::int16_t>(state->lapses), true};
  } else {
    slot = Slot{};
  }
}

ReviewEntry ReviewQueue::Grade(const CardKey& key, std::int64_t now, learning::Grade grade,
                               std::string_view answer, int duration_ms) {
  if (key.learner != learner_) throw std::invalid_argument("a card of another learner");
  ReviewEntry entry = history_.Record(key, now, grade, answer, duration_ms);
  Refresh(key);
  undo_.push_back(entry.id);
  LoadToday(LocalDay(now));
  return entry;
}

std::optional<ReviewEntry> ReviewQueue::Undo() {
  if (undo_.empty()) return std::nullopt;
  const std::int64_t id = undo_.back();
  undo_.pop_back();
  std::optional<ReviewEntry> removed = history_.Undo(id);
  if (removed) {
    Refresh(removed->key);
    LoadToday(today_);
  }
  return removed;
}

std::array<std::int64_t, 4> ReviewQueue::DueDays(const CardKey& key, std::int64_t now) const {
  return DueDaysByGrade(history_.fsrs(), history_.Card(key), LocalDay(now));
}

bool ReviewQueue::IsLeech(const CardKey& key) const { return SlotOf(key).lapses >= kLeechLapses; }

std::optional<std::int64_t> ReviewQueue::NextDueDay(std::int64_t now) const {
  const std::int64_t today = LocalDay(now);
  std::optional<std::int64_t> next;
  bool held_back = false;
  for (int phrase : live_) {
    for (Direction direction : {Direction::kRussianToEnglish, Direction::kEnglishToRussian}) {
      const Slot& slot = slots_[Index(phrase, direction)];
      if (!Wanted(direction)) continue;
      if (!slot.scheduled) {
        held_back = true;  // a new card waits for tomorrow's allowance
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

}  // namespace veska::learning
