// A learner's figures for the statistics screen and `veska-data stats`, and the
// schedule and the review log as TSV for `veska-data schedule` / `veska-data export --reviews`.
//
// Only the phrases of the dictionary (the live list) count as cards; a deleted phrase's
// reviews still count in the review figures. Cards are suspended (not asked until resumed,
// whatever their memory), or else new (never reviewed), learning (stability under 21 days)
// or known. Reviews today are every answer given today, as the
// review's header counts them. Retention is the share of the reviews of the last 30 days
// (today and the 29 before) that came on a later day than the card's last one (first
// showings and repeats in a sitting left out) graded 2 or better.
//
// The day's goal is a number of answers (every grade given that day counts, as today's
// do); a goal of 0 counts as 1, a day with any answer. The streak is the days in a row up
// to today with the goal reached; while today's is not yet, the days up to yesterday.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "learning/card.h"
#include "learning/review_history.h"

namespace veska::learning {

struct LivePhrase {
  int number = 0;
  std::string affect;  // the phrase's affect code, two characters
  // Its wordings, code page 866 (the halves joined); a card last reviewed with two other
  // wordings belongs to a phrase since replaced and counts as new. Empty: not compared.
  std::string english;
  std::string russian;
};

struct AffectRetention {
  std::string affect;
  int reviews = 0;
  double retention = 0;
};

struct Leech {
  CardKey key;
  int lapses = 0;
};

// The days of the calendar and of the known-cards figures: the last 12 weeks.
inline constexpr std::size_t kCalendarDays = 84;

struct LearnerStats {
  int learner = 1;
  std::int64_t today = 0;  // local day
  int new_cards = 0;
  int learning_cards = 0;
  int known_cards = 0;
  int suspended_cards = 0;  // counted in none of the three above
  int reviews_today = 0;    // every grade given today
  int retention_reviews = 0;
  std::optional<double> retention;  // nullopt without reviews in the 30 days
  // Cards due on today + i; today's figure includes the overdue ones.
  std::array<int, 30> forecast{};
  std::vector<AffectRetention> weakest_affects;  // at most five, lowest retention first
  std::vector<Leech> leeches;                    // most lapses first
  // "Memorized": the model's recall summed over the live cards (a new card counts 0), now,
  // and at the end of each of the last 30 days (index 29: today, the same as now).
  double memorized = 0;
  std::array<double, 30> memorized_by_day{};
  // The day's goal in answers, as given (0: none), and for each of the last 84 days
  // (index 83: today) the answers given and the known cards among the live ones at the
  // day's end (index 83 equals known_cards; the cards suspended now left out).
  int goal = 0;
  std::array<int, kCalendarDays> reviews_by_day{};
  std::array<int, kCalendarDays> known_by_day{};
  int streak = 0;          // days in a row with the goal reached, up to today or yesterday
  int longest_streak = 0;  // the longest run of such days in the whole log
  bool goal_reached_today = false;
  // The weights fitted to the learner's log, when they are (else the defaults are used).
  std::optional<LearnerWeights> weights;
  int horizon_days = 0;  // the gains' horizon (learning/gain_horizon.h)
};

// The figures of part of the cards (a review scope, learning/review_scope.h): `live` holds
// only the phrases in scope, and the filter says what else is left out.
struct StatsFilter {
  std::optional<Direction> direction;  // only the cards of this direction
  bool reviews_of_live_only = false;   // the day's reviews and retention of `live` alone
};

// `goal`: the day's goal in answers (the review's reviews_per_day).
LearnerStats ComputeStats(const ReviewHistory& history, int learner,
                          const std::vector<LivePhrase>& live, std::int64_t now, int goal,
                          const StatsFilter& filter = {});

// Whether `answers` in a day reach `goal` (a goal of 0 counts as 1).
bool GoalReached(int answers, int goal);

// The figures as lines of UTF-8 text. `affect_name` gives the name of an affect code
// (empty when unknown).
std::string FormatStats(const LearnerStats& stats,
                        const std::function<std::string(const std::string&)>& affect_name);

// One line per card of the live phrases, with a header line: phrase, direction, state
// (new, learning, known, or suspended while the card is suspended), due day, stability, difficulty,
// retrievability at `now`.
std::string ScheduleTsv(const ReviewHistory& history, int learner,
                        const std::vector<LivePhrase>& live, std::int64_t now);

// One line per review of `learner` (0: all), with a header line: id, learner, phrase,
// direction, time, grade, answer (UTF-8), duration in ms, kind (first, review, repeat),
// deleted ("yes" for a review of a phrase since deleted or replaced).
std::string ReviewLogTsv(const ReviewHistory& history, int learner);

}  // namespace veska::learning
