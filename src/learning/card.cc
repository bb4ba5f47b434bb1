/*
 * Works out what an answer does to a card's schedule, and which due day each of the four grades
 * would lead to. Both paths first settle whether the day is a repeat, then hand the memory and the
 * days elapsed to Fsrs for the new interval. Nothing is stored here; callers get values back.
 */
#include "learning/card.h"

namespace veska::learning {
namespace {

bool IsRepeat(const std::optional<CardState>& before, std::int64_t day) {
  // With last_day 100, days 99 and 100 are repeats and 101 is not, so ElapsedDays gives at least 1
  // wherever this test has let a reviewed card through.
  return before && day <= before->last_day;
}

int ElapsedDays(const CardState& before, std::int64_t day) {
  return static_cast<int>(day - before.last_day);
}

}  // namespace

std::string_view DirectionName(Direction direction) {
  return direction == Direction::kRussianToEnglish ? "ru-en" : "en-ru";
}

std::optional<Direction> DirectionFromName(std::string_view name) {
  if (name == "ru-en") return Direction::kRussianToEnglish;
  if (name == "en-ru") return Direction::kEnglishToRussian;
  return std::nullopt;
}

AppliedReview ApplyReview(const Fsrs& fsrs, const CardKey& key,
                          const std::optional<CardState>& before, std::int64_t day, Grade grade) {
  if (IsRepeat(before, day)) return {*before, ReviewKind::kRepeat};
  CardState after;
  after.key = key;
  std::optional<MemoryState> memory;
  int elapsed = 0;
  if (before) {
    // The copy carries over first_day and both counts, and the key of `before` replaces the
    // argument's.
    after = *before;
    memory = before->memory;
    elapsed = ElapsedDays(*before, day);
  } else {
    after.first_day = day;
  }
  const Outcome outcome = fsrs.Review(memory, elapsed, grade);
  after.memory = outcome.memory;
  after.last_day = day;
  after.due_day = day + outcome.interval_days;
  after.reviews += 1;
  if (grade == Grade::kAgain) after.lapses += 1;
  return {after, before ? ReviewKind::kReview : ReviewKind::kFirst};
}

std::array<std::int64_t, 4> DueDaysByGrade(const Fsrs& fsrs, const std::optional<CardState>& before,
                                           std::int64_t day) {
  std::array<std::int64_t, 4> due{};
  if (IsRepeat(before, day)) {
    due.fill(before->due_day);
    return due;
  }
  std::optional<MemoryState> memory;
  if (before) memory = before->memory;
  const auto outcomes = fsrs.Preview(memory, before ? ElapsedDays(*before, day) : 0);
  for (int i = 0; i < 4; ++i) due[i] = day + outcomes[i].interval_days;
  return due;
}

}  // namespace veska::learning
