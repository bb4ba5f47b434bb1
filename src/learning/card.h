// A review card: one phrase of one learner asked in one direction, and its schedule. The
// two directions of a phrase are two cards scheduled apart. The card's state follows from
// its reviews alone (ApplyReview), which is how the stored states can be rebuilt from the
// review log.
//
// Days are local calendar days (platform/clock.h: LocalDay), a day starting at midnight.
// Only the first review of a card on a day moves its memory; later ones that day (the
// repeats of a card failed in the sitting) are logged but leave the state as it is, so a
// failed card is shown again without being counted twice.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "learning/fsrs.h"

namespace veska::learning {

inline constexpr int kLearnerCount = 5;  // learners 1..5
inline constexpr int kMaxPhraseNumber = 99999;
inline constexpr int kLeechLapses = 8;         // failures that make a card a leech
inline constexpr double kKnownStability = 21;  // days; a card this stable counts as known

enum class Direction : std::uint8_t {
  kRussianToEnglish = 0,  // shown the Russian wording, answers in English
  kEnglishToRussian = 1,
};
// "ru-en" / "en-ru", as the TSV output writes them.
std::string_view DirectionName(Direction direction);
std::optional<Direction> DirectionFromName(std::string_view name);

struct CardKey {
  int learner = 1;
  int phrase = 0;
  Direction direction = Direction::kRussianToEnglish;
  bool operator==(const CardKey&) const = default;
  auto operator<=>(const CardKey&) const = default;
};

struct CardState {
  CardKey key;
  MemoryState memory;
  std::int64_t first_day = 0;  // local day of the first review
  std::int64_t last_day = 0;   // local day of the review that last moved the memory
  std::int64_t due_day = 0;
  int reviews = 0;  // reviews that moved the memory
  int lapses = 0;   // of them, graded 1
  bool operator==(const CardState&) const = default;
};

// How a review counted.
enum class ReviewKind : std::uint8_t {
  kFirst = 0,   // the card's first review: it leaves the new cards
  kReview = 1,  // a later day's review: moved the memory
  kRepeat = 2,  // again on a day the memory already moved: logged only
};

struct AppliedReview {
  CardState state;
  ReviewKind kind;
};

// The state after a review of `key` graded `grade` on local day `day`, from the state
// before (nullopt: a new card). A day before the last one counts as the same day.
AppliedReview ApplyReview(const Fsrs& fsrs, const CardKey& key,
                          const std::optional<CardState>& before, std::int64_t day, Grade grade);

// The due day each grade would give a card reviewed on `day` (index GradeIndex); for a
// repeat on the same day, the card's own due day for every grade.
std::array<std::int64_t, 4> DueDaysByGrade(const Fsrs& fsrs, const std::optional<CardState>& before,
                                           std::int64_t day);

}  // namespace veska::learning
