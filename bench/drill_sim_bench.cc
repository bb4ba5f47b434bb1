// A simulated learner drilled two ways on the 414 starter phrases in both directions: the
// even random draw of the translation exercises, and the scheduled review (ReviewQueue on
// a real review database). The learner's true memory is not the scheduler's own model: a
// power-law forgetting curve of another shape, a fixed difficulty of each card drawn at
// random, and the growth weights moved by up to 30 % for each seed.
//
// Printed for 80 and 40 reviews a day, per seed and on average: the reviews needed until
// 80 % of the cards are recalled with probability >= 0.9 at the start of a day (followed
// for up to a year; "not reached" otherwise), and the mean recall at the start of day 91.
// Goal: the scheduled review needs at least 40 % fewer reviews than the random draw.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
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
constexpr int kFollowDays = 365;
constexpr int kReportDay = 91;
constexpr double kTargetRecall = 0.9;
constexpr double kTargetShare = 0.8;
constexpr std::int64_t kStartDay = 20820;  // 2027-01-02
constexpr std::array<unsigned, 5> kSeeds = {1, 2, 3, 4, 5};

// The learner's true memory of one card.
struct TrueCard {
  double difficulty = 5;  // fixed, 1..10
  double stability = 0;   // days; 0 never seen
  double last_time = 0;   // days
};

class Learner {
 public:
  // `consolidates`: a card asked again the same day gains (or loses) a little, as FSRS-6's
  // own same-day weights have it; without, a same-day repeat leaves the memory as it is.
  Learner(unsigned seed, bool consolidates) : random_(seed), consolidates_(consolidates) {
    std::uniform_real_distribution<double> move(0.7, 1.3);
    const FsrsParameters defaults;
    for (std::size_t i = 0; i < w_.size(); ++i) w_[i] = defaults.w[i] * move(random_);
    std::uniform_real_distribution<double> difficulty(1.5, 9.5);
    cards_.resize(kCards);
    for (TrueCard& card : cards_) card.difficulty = difficulty(random_);
  }

  // Power law with decay 0.5 (not the scheduler's 0.1542), 90 % at t = S.
  static double Recall(const TrueCard& card, double time) {
    if (card.stability <= 0) return 0;
    return std::pow(1 + 19.0 / 81.0 * (time - card.last_time) / card.stability, -0.5);
  }

  // Asks the card at `time` (days); whether it was recalled. The card is then shown, and
  // the memory moves.
  bool Review(int card_index, double time) {
    TrueCard& card = cards_[card_index];
    const double r = Recall(card, time);
    const bool recalled = std::uniform_real_distribution<double>(0, 1)(random_) < r;
    if (card.stability <= 0) {
      card.stability = w_[0] * (1.6 - card.difficulty / 10);
    } else if (time - card.last_time < 0.5) {
      if (consolidates_) {
        const double grade = recalled ? 3 : 1;
        double gain = std::exp(w_[17] * (grade - 3 + w_[18])) * std::pow(card.stability, -w_[19]);
        if (recalled) gain = std::max(gain, 1.0);
        card.stability = std::max(0.05, card.stability * gain);
      }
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
    return recalled;
  }

  // The grade the learner gives: 1 when not recalled, else mostly 3.
  Grade GradeFor(bool recalled, int card_index, double time) {
    if (!recalled) return Grade::kAgain;
    const double r = Recall(cards_[card_index], time);
    const double toss = std::uniform_real_distribution<double>(0, 1)(random_);
    if (r > 0.95 && toss < 0.3) return Grade::kEasy;
    if (toss < 0.15) return Grade::kHard;
    return Grade::kGood;
  }

  double ShareRecalled(double time, double at_least) const {
    int count = 0;
    for (const TrueCard& card : cards_) count += Recall(card, time) >= at_least;
    return static_cast<double>(count) / kCards;
  }
  double MeanRecall(double time) const {
    double sum = 0;
    for (const TrueCard& card : cards_) sum += Recall(card, time);
    return sum / kCards;
  }
  std::mt19937& random() { return random_; }

 private:
  std::mt19937 random_;
  bool consolidates_;
  std::array<double, 21> w_{};
  std::vector<TrueCard> cards_;
};

struct Result {
  std::optional<long> reviews_to_target;
  double recall_day91 = 0;
};

int CardIndex(const CardKey& key) { return (key.phrase - 1) * 2 + static_cast<int>(key.direction); }

// Runs `drill_one_day(day, budget)` day after day, watching the target at each day's start.
template <typename DrillDay>
Result Follow(Learner& learner, int per_day, DrillDay&& drill_one_day) {
  Result result;
  long reviews = 0;
  for (int day = 0; day < kFollowDays; ++day) {
    if (day == kReportDay - 1) result.recall_day91 = learner.MeanRecall(day);
    if (!result.reviews_to_target && learner.ShareRecalled(day, kTargetRecall) >= kTargetShare) {
      result.reviews_to_target = reviews;
    }
    if (result.reviews_to_target && day >= kReportDay) break;
    reviews += drill_one_day(day, per_day);
  }
  return result;
}

Result RandomDraw(unsigned seed, bool consolidates, int per_day) {
  Learner learner(seed, consolidates);
  std::uniform_int_distribution<int> any_card(0, kCards - 1);
  return Follow(learner, per_day, [&](int day, int budget) {
    for (int i = 0; i < budget; ++i) {
      learner.Review(any_card(learner.random()), day + 0.375 + i / 1440.0);
    }
    return budget;
  });
}

Result Scheduled(unsigned seed, bool consolidates, int per_day) {
  Learner learner(seed, consolidates);
  veska::bench::TempDir dir("veska-drill-");
  ReviewHistory history(dir.path() + "/veska-review.db");
  std::vector<int> phrases(kPhrases);
  std::iota(phrases.begin(), phrases.end(), 1);
  auto local_seconds = [](double day) {
    return static_cast<std::int64_t>(std::llround((kStartDay + day) * 86400));
  };
  ReviewQueue queue(history, 1, phrases, local_seconds(0));  // the default daily limits
  return Follow(learner, per_day, [&](int day, int budget) {
    int done = 0;
    for (; done < budget; ++done) {
      const double time = day + 0.375 + done / 1440.0;
      auto card = queue.Next(local_seconds(time));
      if (!card) break;
      const bool recalled = learner.Review(CardIndex(*card), time);
      queue.Grade(*card, local_seconds(time), learner.GradeFor(recalled, CardIndex(*card), time),
                  "", 3000);
    }
    return done;
  });
}

std::string ReviewsText(const Result& result) {
  return result.reviews_to_target ? std::to_string(*result.reviews_to_target) : "not reached";
}

// Prints both ways for each seed and the savings where both reached the target.
bool RunBudget(int per_day, bool consolidates) {
  std::printf("  %d reviews a day, %d cards, %s:\n", per_day, kCards,
              consolidates ? "same-day repeats consolidate" : "same-day repeats do nothing");
  double random_recall = 0;
  double scheduled_recall = 0;
  double saving_sum = 0;
  int both_reached = 0;
  for (unsigned seed : kSeeds) {
    const Result random_draw = RandomDraw(seed, consolidates, per_day);
    const Result scheduled = Scheduled(seed, consolidates, per_day);
    std::printf(
        "    seed %u  reviews to target: random %11s, scheduled %11s   recall on day 91: "
        "random %.3f, scheduled %.3f\n",
        seed, ReviewsText(random_draw).c_str(), ReviewsText(scheduled).c_str(),
        random_draw.recall_day91, scheduled.recall_day91);
    random_recall += random_draw.recall_day91;
    scheduled_recall += scheduled.recall_day91;
    if (random_draw.reviews_to_target && scheduled.reviews_to_target) {
      saving_sum += 1 - static_cast<double>(*scheduled.reviews_to_target) /
                            static_cast<double>(*random_draw.reviews_to_target);
      ++both_reached;
    }
  }
  const double n = static_cast<double>(kSeeds.size());
  std::printf("    mean recall on day 91: random %.3f, scheduled %.3f\n", random_recall / n,
              scheduled_recall / n);
  if (both_reached == 0) {
    std::printf("    reviews to target: no seed where both reached it\n");
    return false;
  }
  const double saving = saving_sum / both_reached;
  const bool met = saving >= 0.4;
  std::printf(
      "    scheduled needs %.0f %% fewer reviews (mean of the %d seeds where both reached "
      "the target)  goal >= 40 %% %s\n",
      saving * 100, both_reached, met ? "met" : "MISSED");
  return met;
}

}  // namespace

int main() {
  std::printf("drill simulation: %d%% of the cards at recall >= %.1f, followed up to %d days\n",
              static_cast<int>(kTargetShare * 100), kTargetRecall, kFollowDays);
  bool met = true;
  for (bool consolidates : {false, true}) {
    for (int per_day : {80, 40}) met = RunBudget(per_day, consolidates) && met;
  }
  std::printf("drill simulation goals %s\n", met ? "met" : "MISSED");
  return 0;
}
