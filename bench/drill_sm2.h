// The textbook SM-2 arm of the drill simulation and the other readings of SM-2 that
// `--sm2-variants` compares (drill_sim_bench.cc's opening comment describes them).
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <tuple>
#include <vector>

#include "drill_learners.h"
#include "drill_run.h"

namespace veska::bench::drill {

// A reading of SM-2; the first is the one of the file's opening comment.
struct Sm2Rules {
  const char* name;
  std::array<int, 4> quality;        // SM-2 quality of our grades 1..4
  bool grade_first_showing = false;  // the first showing is a graded repetition (q of grade 1)
  bool one_day_twice = false;       // a first success after learning or a lapse gives 1 day, then 6
  bool round_nearest = false;       // intervals times the ease rounded to the nearest day, not up
  bool sibling_rule = true;         // a new card waits when its other direction was shown today
  bool ease_kept_on_lapse = false;  // "without changing the E-Factor" read literally
};
constexpr std::array<Sm2Rules, 7> kSm2Readings = {{
    {"textbook", {1, 3, 4, 5}, false, false, false, true},
    {"grade 1 -> q 2", {2, 3, 4, 5}, false, false, false, true},
    {"first showing graded", {1, 3, 4, 5}, true, false, false, true},
    {"1, 1, 6 start", {1, 3, 4, 5}, false, true, false, true},
    {"Wikipedia's pseudocode (both, rounded)", {1, 3, 4, 5}, true, true, true, true},
    {"no sibling rule", {1, 3, 4, 5}, false, false, false, false},
    {"ease kept on a lapse", {1, 3, 4, 5}, false, false, false, true, true},
}};
constexpr int kSm2NewPerDay = 20;

struct Sm2Card {
  bool introduced = false;
  int repetitions = 0;  // successful ones since the card was learnt or lapsed
  double ease = 2.5;
  int interval = 0;  // days
  int due_day = 0;
  int last_day = -1;
};

// Moves the card after a repetition answered with quality `q`; the interval is taken
// with the ease before the answer, which then moves the ease.
inline void Sm2Repetition(Sm2Card& card, int q, const Sm2Rules& rules) {
  if (q >= 3) {
    ++card.repetitions;
    const int six_days_at = rules.one_day_twice ? 2 : 1;
    if (card.repetitions < six_days_at) {
      card.interval = 1;
    } else if (card.repetitions == six_days_at) {
      card.interval = 6;
    } else {
      const double next = card.interval * card.ease;
      card.interval = static_cast<int>(rules.round_nearest ? std::round(next) : std::ceil(next));
    }
  } else {
    card.repetitions = 0;
    card.interval = 1;
    if (rules.ease_kept_on_lapse) return;
  }
  const int wrong = 5 - q;
  card.ease = std::max(1.3, card.ease + 0.1 - wrong * (0.08 + wrong * 0.02));
}

inline Result Sm2(unsigned seed, Memory memory, int per_day, const Sm2Rules& rules) {
  const auto learner = MakeLearner(seed, memory);
  std::vector<Sm2Card> cards(kCards);
  RepeatCount repeats;
  std::vector<int> due;
  int first_new_phrase = 0;  // the phrases before it have both cards introduced
  Result result = Follow(*learner, [&](int day) {
    int shown = 0;
    auto show = [&](int index) {
      Sm2Card& card = cards[index];
      repeats.Shown(index, day);
      const Asked asked = learner->Review(index, TimeOf(day, shown++));
      const int q = rules.quality[GradeIndex(learner->GradeFor(asked))];
      if (card.introduced || rules.grade_first_showing) {
        Sm2Repetition(card, q, rules);
      } else {
        card.interval = 1;  // learnt now, the first repetition tomorrow
      }
      card.introduced = true;
      card.last_day = day;
      card.due_day = day + card.interval;
    };
    due.clear();
    for (int index = 0; index < kCards; ++index) {
      if (cards[index].introduced && cards[index].due_day <= day) due.push_back(index);
    }
    std::sort(due.begin(), due.end(), [&](int a, int b) {
      return std::tie(cards[a].due_day, a) < std::tie(cards[b].due_day, b);
    });
    for (int index : due) {
      if (shown >= per_day) break;
      show(index);
    }
    while (first_new_phrase < kPhrases && cards[first_new_phrase * 2].introduced &&
           cards[first_new_phrase * 2 + 1].introduced) {
      ++first_new_phrase;
    }
    int new_today = 0;
    for (int phrase = first_new_phrase; phrase < kPhrases; ++phrase) {
      for (int direction = 0; direction < 2; ++direction) {
        if (shown >= per_day || new_today >= kSm2NewPerDay) return shown;
        const int index = phrase * 2 + direction;
        if (cards[index].introduced) continue;
        if (rules.sibling_rule && cards[phrase * 2 + 1 - direction].last_day == day) break;
        show(index);
        ++new_today;
      }
    }
    return shown;
  });
  result.repeats = repeats.repeats();
  return result;
}

}  // namespace veska::bench::drill
