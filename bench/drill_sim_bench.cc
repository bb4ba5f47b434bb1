// A simulated learner drilled two ways on the 414 starter phrases in both directions for 90
// days: the even random draw of the two translation exercises, and the scheduled review
// (ReviewQueue on a real review database). The learner's true memory is never the
// scheduler's own model. Two kinds of learner:
//   - the FSRS-6 kind of memory with every one of its 21 weights (the decay included)
//     moved by up to 30 % for each seed, and a fixed difficulty of each card drawn at
//     random (the scheduler never sees it);
//   - a forgetting curve of another shape (power law of decay 0.5), the same random
//     difficulty and moved growth weights; same-day repeats either do nothing or
//     consolidate a little.
//
// Printed for 80 and 40 reviews a day, per seed and on average: the reviews needed until
// 80 % of the cards are recalled with probability >= 0.9 at the start of a day, counted
// within the 90 days ("not reached" otherwise; the figure within a year follows in
// brackets as extra information), the mean recall at the start of day 91, and the cards
// never shown by then and by day 31 (how fast each arm gets through the list). The
// scheduled review runs with the day's budget as its reviews-a-day limit, once with the
// default new-card limit (20 a day) and once with a learner who raised it to 40.
// Goal: the scheduled review needs at least 40 % fewer reviews than the random draw.
//
// Both arms count every card shown as one review, teach the same on a card's first
// showing, and use the same learner seed. The random draw follows the exercises: each day
// the budget is split between the Russian-to-English and the English-to-Russian
// exercise; a sitting opens at the first phrase and then jumps to a phrase drawn evenly
// from the list after each answer (the learner always asks for the answer).
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "bench_util.h"
#include "learning/review_history.h"
#include "learning/review_queue.h"
#include "platform/clock.h"

namespace {

using namespace veska::learning;

constexpr int kPhrases = 414;
constexpr int kCards = kPhrases * 2;
constexpr int kDrillDays = 90;
constexpr int kFirstMonth = 30;  // cards first shown by then tell how fast the arm goes
constexpr int kLongDays = 365;   // the extra figure for a target not reached in 90 days
constexpr double kTargetRecall = 0.9;
constexpr double kTargetShare = 0.8;
constexpr double kGoalSaving = 0.4;
constexpr std::int64_t kStartDay = 20820;  // 2027-01-02
constexpr std::array<unsigned, 5> kSeeds = {1, 2, 3, 4, 5};
constexpr std::array<int, 2> kNewPerDay = {20, 40};  // the default, and a raised limit

enum class Memory {
  kFsrsMoved,          // FSRS-6 equations, all weights moved, own difficulty
  kPowerLaw,           // decay 0.5; a same-day repeat leaves the memory as it is
  kPowerLawRepeatsAdd  // decay 0.5; a same-day repeat moves it as FSRS-6's same-day weights
};

const char* MemoryName(Memory memory) {
  switch (memory) {
    case Memory::kFsrsMoved:
      return "FSRS-6 kind, all 21 weights (decay included) moved by up to 30 %, own random "
             "difficulty per card";
    case Memory::kPowerLaw:
      return "power law of decay 0.5, own random difficulty, same-day repeats do nothing";
    case Memory::kPowerLawRepeatsAdd:
      return "power law of decay 0.5, own random difficulty, same-day repeats consolidate";
  }
  return "";
}

// The learner's true memory of one card.
struct TrueCard {
  double difficulty = 5;  // fixed, 1..10
  double stability = 0;   // days; 0 never seen
  double last_time = 0;   // days
};

struct Asked {
  bool recalled = false;
  double recall = 0;  // the probability of recall when asked
};

class Learner {
 public:
  Learner(unsigned seed, Memory memory) : random_(seed), memory_(memory) {
    std::uniform_real_distribution<double> move(0.7, 1.3);
    const FsrsParameters defaults;
    for (std::size_t i = 0; i < w_.size(); ++i) w_[i] = defaults.w[i] * move(random_);
    decay_ = memory == Memory::kFsrsMoved ? w_[20] : 0.5;
    factor_ = std::pow(0.9, -1 / decay_) - 1;  // 90 % recall at t = S
    std::uniform_real_distribution<double> difficulty =
        memory == Memory::kFsrsMoved ? std::uniform_real_distribution<double>(1, 10)
                                     : std::uniform_real_distribution<double>(1.5, 9.5);
    cards_.resize(kCards);
    for (TrueCard& card : cards_) card.difficulty = difficulty(random_);
  }

  double Recall(const TrueCard& card, double time) const {
    if (card.stability <= 0) return 0;
    return std::pow(1 + factor_ * (time - card.last_time) / card.stability, -decay_);
  }

  // Asks the card at `time` (days); the card is then shown with its answer, and the
  // memory moves.
  Asked Review(int card_index, double time) {
    TrueCard& card = cards_[card_index];
    const double r = Recall(card, time);
    const bool recalled = std::uniform_real_distribution<double>(0, 1)(random_) < r;
    if (card.stability <= 0) {
      card.stability = FirstStability(card);
    } else if (time - card.last_time < 0.5) {
      if (memory_ != Memory::kPowerLaw) card.stability = SameDayStability(card, recalled);
    } else if (recalled) {
      card.stability *= 1 + std::exp(w_[8]) * (11 - card.difficulty) *
                                std::pow(card.stability, -w_[9]) * (std::exp((1 - r) * w_[10]) - 1);
    } else {
      const double relearnt = w_[11] * std::pow(card.difficulty, -w_[12]) *
                              (std::pow(card.stability + 1, w_[13]) - 1) *
                              std::exp((1 - r) * w_[14]);
      card.stability = std::clamp(relearnt, 0.05, card.stability);
    }
    card.last_time = time;
    return {recalled, r};
  }

  // The grade the learner gives: 1 when not recalled; else mostly 3, sometimes 2, and 4
  // for some of the cards that were nearly sure.
  Grade GradeFor(const Asked& asked) {
    if (!asked.recalled) return Grade::kAgain;
    const double toss = std::uniform_real_distribution<double>(0, 1)(random_);
    if (toss < 0.15) return Grade::kHard;
    if (asked.recall > 0.95 && toss > 0.7) return Grade::kEasy;
    return Grade::kGood;
  }

  double ShareRecalled(double time, double at_least) const {
    int count = 0;
    for (const TrueCard& card : cards_) count += Recall(card, time) >= at_least;
    return static_cast<double>(count) / kCards;
  }
  int Unseen() const {
    return static_cast<int>(std::count_if(
        cards_.begin(), cards_.end(), [](const TrueCard& card) { return card.stability <= 0; }));
  }
  double MeanRecall(double time) const {
    double sum = 0;
    for (const TrueCard& card : cards_) sum += Recall(card, time);
    return sum / kCards;
  }
  std::mt19937& random() { return random_; }

 private:
  // The first showing of a card it never saw: the answer learnt once.
  double FirstStability(const TrueCard& card) const {
    if (memory_ == Memory::kFsrsMoved) return w_[0];
    return w_[0] * (1.6 - card.difficulty / 10);
  }
  double SameDayStability(const TrueCard& card, bool recalled) const {
    const double grade = recalled ? 3 : 1;
    double gain = std::exp(w_[17] * (grade - 3 + w_[18])) * std::pow(card.stability, -w_[19]);
    if (recalled) gain = std::max(gain, 1.0);
    return std::max(0.05, card.stability * gain);
  }

  std::mt19937 random_;
  Memory memory_;
  std::array<double, 21> w_{};
  double decay_ = 0.5;
  double factor_ = 0;
  std::vector<TrueCard> cards_;
};

struct Result {
  std::optional<long> reviews_to_target;  // within the 90 days
  std::optional<long> reviews_long;       // within a year
  double recall_day91 = 0;
  int unseen_day31 = 0;  // cards never shown in the first 30 days
  int unseen_day91 = 0;  // cards never shown
  long repeats = 0;      // of the 90 days' reviews, same-day repeats of a card
  long reviews = 0;      // in the 90 days
};

int CardIndex(const CardKey& key) { return (key.phrase - 1) * 2 + static_cast<int>(key.direction); }

// One shown card at the `shown`-th minute of the day's sitting, which starts at 9:00.
double TimeOf(int day, int shown) { return day + 0.375 + shown / 1440.0; }

// Runs `drill_one_day(day)` (the reviews it gave) day after day, watching the target at
// each day's start; past the 90 days only while the target is not reached.
template <typename DrillDay>
Result Follow(const Learner& learner, DrillDay&& drill_one_day) {
  Result result;
  long reviews = 0;
  for (int day = 0; day <= kLongDays; ++day) {
    if (day == kFirstMonth) result.unseen_day31 = learner.Unseen();
    if (day == kDrillDays) {
      result.recall_day91 = learner.MeanRecall(day);
      result.unseen_day91 = learner.Unseen();
      result.reviews = reviews;
    }
    if (!result.reviews_long && learner.ShareRecalled(day, kTargetRecall) >= kTargetShare) {
      result.reviews_long = reviews;
      if (day <= kDrillDays) result.reviews_to_target = reviews;
    }
    if (day >= kDrillDays && (result.reviews_long || day == kLongDays)) break;
    reviews += drill_one_day(day);
  }
  return result;
}

Result RandomDraw(unsigned seed, Memory memory, int per_day) {
  Learner learner(seed, memory);
  std::vector<int> last_day(kCards, -1);
  long repeats = 0;
  std::uniform_int_distribution<int> any_phrase(0, kPhrases - 1);
  Result result = Follow(learner, [&](int day) {
    int shown = 0;
    for (int direction = 0; direction < 2; ++direction) {
      const int sitting = direction == 0 ? per_day / 2 : per_day - per_day / 2;
      int phrase = 0;  // the list opens at its first phrase
      for (int i = 0; i < sitting; ++i) {
        const int card = phrase * 2 + direction;
        if (day < kDrillDays) repeats += last_day[card] == day;
        last_day[card] = day;
        learner.Review(card, TimeOf(day, shown++));
        phrase = any_phrase(learner.random());
      }
    }
    return shown;
  });
  result.repeats = repeats;
  return result;
}

Result Scheduled(unsigned seed, Memory memory, int per_day, int new_per_day) {
  Learner learner(seed, memory);
  veska::bench::TempDir dir("veska-drill-");
  ReviewHistory history(dir.path() + "/veska-review.db");
  std::vector<int> phrases(kPhrases);
  std::iota(phrases.begin(), phrases.end(), 1);
  auto local_seconds = [](double day) {
    return static_cast<std::int64_t>(std::llround((kStartDay + day) * 86400));
  };
  QueueOptions options;
  options.goal = per_day;
  options.new_cap = new_per_day;
  ReviewQueue queue(history, 1, phrases, local_seconds(0), options);
  std::vector<int> last_day(kCards, -1);
  long repeats = 0;
  Result result = Follow(learner, [&](int day) {
    int shown = 0;
    for (; shown < per_day; ++shown) {
      const double time = TimeOf(day, shown);
      auto card = queue.Next(local_seconds(time));
      if (!card) break;
      const int index = CardIndex(*card);
      if (day < kDrillDays) repeats += last_day[index] == day;
      last_day[index] = day;
      const Asked asked = learner.Review(index, time);
      queue.Grade(*card, local_seconds(time), learner.GradeFor(asked), "", 3000);
    }
    return shown;
  });
  result.repeats = repeats;
  return result;
}

std::string ReviewsText(const Result& result) {
  char text[48];
  if (result.reviews_to_target) {
    std::snprintf(text, sizeof text, "%ld", *result.reviews_to_target);
  } else if (result.reviews_long) {
    std::snprintf(text, sizeof text, "not reached [%ld]", *result.reviews_long);
  } else {
    std::snprintf(text, sizeof text, "not reached [-]");
  }
  return text;
}

// The scheduled arm's saving on one seed: exact when both reached the target in 90 days;
// a lower bound when only the scheduled arm did (the random draw needed more than its 90
// days of reviews); nullopt when the scheduled arm did not reach it.
struct Saving {
  double value = 0;
  bool lower_bound = false;
};
std::optional<Saving> SavingOf(const Result& random_draw, const Result& scheduled) {
  if (!scheduled.reviews_to_target) return std::nullopt;
  const double needed = static_cast<double>(*scheduled.reviews_to_target);
  if (random_draw.reviews_to_target) {
    return Saving{1 - needed / static_cast<double>(*random_draw.reviews_to_target), false};
  }
  return Saving{1 - needed / static_cast<double>(random_draw.reviews), true};
}

struct ArmSummary {
  double recall_sum = 0;
  int unseen_sum = 0;
  int unseen_day31_sum = 0;
  double saving_sum = 0;
  int reached = 0;
  bool any_lower_bound = false;
  long repeats = 0;
  long reviews = 0;
};

void PrintSummary(const char* name, const ArmSummary& arm, bool scheduled, bool* met) {
  const double n = static_cast<double>(kSeeds.size());
  std::printf(
      "    %-22s on day 91 mean recall %.3f, %.0f cards never shown (%.0f on day 31); "
      "same-day repeats %4.1f %% of its reviews",
      name, arm.recall_sum / n, arm.unseen_sum / n, arm.unseen_day31_sum / n,
      arm.reviews ? 100.0 * static_cast<double>(arm.repeats) / arm.reviews : 0.0);
  if (!scheduled) {
    std::printf(", reached the target in 90 days in %d of %zu seeds\n", arm.reached, kSeeds.size());
    return;
  }
  const bool every_seed = arm.reached == static_cast<int>(kSeeds.size());
  const double saving = arm.reached ? arm.saving_sum / arm.reached : 0;
  const bool goal = every_seed && saving >= kGoalSaving;
  *met = *met && goal;
  std::printf("\n    %-22s reached in %d of %zu seeds; ", "", arm.reached, kSeeds.size());
  if (arm.reached) {
    std::printf("%s%.0f %% fewer reviews than random (mean over those seeds)",
                arm.any_lower_bound ? "at least " : "", saving * 100);
  }
  std::printf("  goal >= %.0f %% with the target reached in every seed %s\n", kGoalSaving * 100,
              goal ? "met" : "MISSED");
}

// Prints every arm for each seed, then the means and the savings.
bool RunBudget(Memory memory, int per_day) {
  std::printf("  %d reviews a day (scheduled: reviews-a-day limit %d), %d cards, 90 days\n",
              per_day, per_day, kCards);
  std::printf(
      "    reviews to target within 90 days [within %d days], recall at the start of "
      "day 91\n",
      kLongDays);
  std::printf("    seed  %-26s", "random draw");
  for (int new_per_day : kNewPerDay) {
    std::printf("  scheduled, new %d/day%s  ", new_per_day, new_per_day == 20 ? " (default)" : "");
  }
  std::printf("\n");
  ArmSummary random_arm;
  std::array<ArmSummary, kNewPerDay.size()> scheduled_arms;
  for (unsigned seed : kSeeds) {
    const Result random_draw = RandomDraw(seed, memory, per_day);
    random_arm.recall_sum += random_draw.recall_day91;
    random_arm.unseen_sum += random_draw.unseen_day91;
    random_arm.unseen_day31_sum += random_draw.unseen_day31;
    random_arm.reached += random_draw.reviews_to_target.has_value();
    random_arm.repeats += random_draw.repeats;
    random_arm.reviews += random_draw.reviews;
    std::printf("    %4u  %-19s %.3f", seed, ReviewsText(random_draw).c_str(),
                random_draw.recall_day91);
    for (std::size_t i = 0; i < kNewPerDay.size(); ++i) {
      const Result scheduled = Scheduled(seed, memory, per_day, kNewPerDay[i]);
      ArmSummary& arm = scheduled_arms[i];
      arm.recall_sum += scheduled.recall_day91;
      arm.unseen_sum += scheduled.unseen_day91;
      arm.unseen_day31_sum += scheduled.unseen_day31;
      arm.repeats += scheduled.repeats;
      arm.reviews += scheduled.reviews;
      const std::optional<Saving> saving = SavingOf(random_draw, scheduled);
      char saving_text[16] = "";
      if (saving) {
        ++arm.reached;
        arm.saving_sum += saving->value;
        arm.any_lower_bound = arm.any_lower_bound || saving->lower_bound;
        std::snprintf(saving_text, sizeof saving_text, "%s%.0f%%", saving->lower_bound ? ">" : "",
                      saving->value * 100);
      }
      std::printf("  %-19s %.3f %-5s", ReviewsText(scheduled).c_str(), scheduled.recall_day91,
                  saving_text);
    }
    std::printf("\n");
  }
  bool met = true;
  PrintSummary("random draw:", random_arm, false, &met);
  for (std::size_t i = 0; i < kNewPerDay.size(); ++i) {
    char name[40];
    std::snprintf(name, sizeof name, "scheduled, new %d/day:", kNewPerDay[i]);
    PrintSummary(name, scheduled_arms[i], true, &met);
  }
  return met;
}

}  // namespace

int main() {
  std::printf("drill simulation: reviews until %d%% of the cards are at recall >= %.1f\n",
              static_cast<int>(kTargetShare * 100), kTargetRecall);
  bool met = true;
  for (Memory memory : {Memory::kFsrsMoved, Memory::kPowerLaw, Memory::kPowerLawRepeatsAdd}) {
    std::printf("learner: %s\n", MemoryName(memory));
    for (int per_day : {80, 40}) met = RunBudget(memory, per_day) && met;
  }
  std::printf("drill simulation goals %s\n", met ? "met" : "MISSED");
  return 0;
}
