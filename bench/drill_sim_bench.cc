// A simulated learner drilled four ways on the 414 starter phrases in both directions for
// a year (365 sittings, one a day at 9:00, one card a minute): the even random draw of the
// two translation exercises, the textbook SM-2 schedule, the scheduled review (ReviewQueue
// on a real review database), and an omniscient scheduler that reads the learner's true
// memory, the yardstick of the others. The learner's true memory is never a scheduler's
// own model (the omniscient arm's aside); four kinds of learner (drill_learners.h): the
// FSRS-6 kind with moved weights, two power laws, and an activation model of no FSRS
// family, which no scheduler was tuned on.
//
// Two intakes of new cards: at most 20 a day (the review's default cap, kDefaultNewCap)
// and `auto` (no cap: the review takes new cards at its planned pace, the omniscient arm
// as its gains say). The scheduled review and the omniscient arm run at both; the random
// draw and SM-2 (20 new cards a day at most, the textbook's way) are the same at both.
//
// Printed for each learner at 80 and at 40 reviews a day, for each seed and arm and then
// on average: the reviews until the mean true recall of all 828 cards (an unseen card
// counting 0) is >= 0.8 at the start of a day, within the year; the sum of the recall on
// the mornings of days 31, 91 and 366 (the morning after the last sitting); the cards
// never shown by day 31 and by day 60 (how fast an arm gets through the list); and, as
// extra information, the reviews until 80 % of the cards are at recall >= 0.9. Then the
// saving of each arm against the random draw (the mean of the seeds' savings; against the
// year's reviews of the random draw, a lower bound, when it did not reach the target);
// for the scheduled review the share of the cards graded 1 (as the last grade of their
// day) that were asked on the next day with a sitting, and the horizon of the gain it kept
// for the learner (ReviewHistory::HorizonFor, each seed) beside the omniscient arm's best.
// The omniscient arm runs at the horizons 1, 3, 7 and 30 days; at the default intake the
// best is the one with the largest sum of recall on days 91 and 366, with `auto` the one
// with the fewest reviews to mean recall >= 0.8 (on average over the seeds), and that best
// is "the omniscient arm" of the goals. The goals of the scheduled review, for every
// learner and budget:
//   - with `auto`: a saving against the random draw in reviews to mean recall >= 0.8 at
//     least 90 % of the omniscient arm's;
//   - at the default intake: a sum of recall on day 91, and one on day 366, each at least
//     97 % of the omniscient arm's; reviews to mean recall >= 0.8 at most 1.05 times its;
//   - at both intakes: fewer reviews than SM-2 to mean recall >= 0.8, a sum of recall on
//     day 91 at least SM-2's, and every card graded 1 asked on the next sitting day.
// A final table sums the figures up.
//
// Every arm counts each card shown as one review, and all use the same learner seed.
//   - The random draw follows the exercises: each day the budget is split between the
//     Russian-to-English and the English-to-Russian exercise; a sitting opens at the
//     first phrase and then jumps to a phrase drawn evenly from the list after each answer
//     (the learner always asks for the answer).
//   - SM-2 as SuperMemo published it: every card's ease starts at 2.5; the first showing
//     teaches the card (it cannot be recalled yet) and the first repetition follows a day
//     later, the second 6 days after that, then each interval is the previous one times
//     the ease, rounded up to whole days. After each repetition the ease moves by
//     EF' = EF + 0.1 - (5 - q)(0.08 + (5 - q) 0.02), never below 1.3, where the quality q
//     of our grades 1, 2, 3, 4 is 1, 3, 4, 5 ("incorrect, the correct one remembered
//     when seen"; "correct with serious difficulty"; "correct after a hesitation";
//     "perfect"); a lapse (q < 3) starts the card's repetitions again from one day.
//     The sitting takes the due cards first, the most overdue first (then by phrase and
//     direction), then up to 20 new cards a day in phrase order, Russian-to-English
//     first, with the day's budget as the cap; a new card waits for another day when
//     the other direction of its phrase was shown that day, as in our review. A card is
//     shown once a day: SM-2's same-day drill of the cards graded below 4 is left out,
//     since the answer is shown after each card and the repeat would move neither the
//     schedule nor, for most learners, the memory. `--sm2-variants` also runs other
//     readings of SM-2 and prints their savings: quality 2 for a grade 1; the first
//     showing graded as a failed repetition (the ease falls to 1.96 before the card was
//     ever asked); a first success after learning or a lapse giving 1 day again (1, 1, 6);
//     Wikipedia's pseudocode (both of these, intervals rounded to the nearest day); no
//     sibling rule; the ease left as it is on a lapse (the original's "start repetitions
//     from the beginning without changing the E-Factor" read literally).
//   - The scheduled review drives a ReviewQueue through its public interface, on a
//     review database held in memory by SQLite, with the settings of ScheduledSetup.
//   - The omniscient arm (drill_omniscient.h) asks the learner each day, at the sitting's
//     start, what showing each card would add to its expected recall on the mornings of
//     the next H days, and shows the budget's best distinct cards, the most gain first.
//     It needs no grades and asks for none.
// The runs are independent and share out over up to 6 processes. `--quick` runs seeds 1
// and 2 only.
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <exception>
#include <map>
#include <new>
#include <numeric>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <type_traits>
#include <vector>

#include "bench_util.h"
#include "drill_learners.h"
#include "drill_omniscient.h"
#include "drill_run.h"
#include "drill_sm2.h"
#include "learning/refit.h"
#include "learning/review_history.h"
#include "learning/review_queue.h"

namespace {

using namespace veska::learning;
using namespace veska::bench::drill;

// The scheduled review's goals against the omniscient arm.
constexpr double kGoalShareOfSaving = 0.9;   // with `auto`
constexpr double kGoalShareOfRecall = 0.97;  // at the default intake, days 91 and 366
constexpr double kGoalReviewsFactor = 1.05;  // at the default intake
constexpr std::int64_t kStartDay = 20820;    // 2027-01-02
constexpr std::array<unsigned, 5> kSeeds = {1, 2, 3, 4, 5};
constexpr std::array<unsigned, 2> kQuickSeeds = {1, 2};
constexpr std::array<int, 2> kBudgets = {80, 40};
constexpr int kWorkers = 6;  // processes; the machine is shared

// The intake of new cards of the scheduled review and the omniscient arm.
enum class Intake { kCapped, kAuto };
constexpr std::array<Intake, 2> kIntakes = {Intake::kCapped, Intake::kAuto};
std::optional<int> NewCapOf(Intake intake) {
  if (intake == Intake::kAuto) return std::nullopt;
  return kDefaultNewCap;
}
std::string IntakeName(Intake intake) {
  if (intake == Intake::kAuto) return "auto";
  return std::to_string(kDefaultNewCap) + " new";
}

// The scheduled review's settings for a day's budget of `per_day` cards and an intake:
// the one place to change when the review's options change.
struct ReviewSetup {
  FsrsParameters fsrs;
  QueueOptions options;
};
ReviewSetup ScheduledSetup(int per_day, Intake intake) {
  ReviewSetup setup;
  setup.options.goal = per_day;  // the day's goal; new cards at the planned pace
  setup.options.new_cap = NewCapOf(intake);
  return setup;
}

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "drill_sim_bench: %s\n", what);
  std::exit(1);
}

// ---------------------------------------------------------------- the arms

Result RandomDraw(unsigned seed, Memory memory, int per_day) {
  const auto learner = MakeLearner(seed, memory);
  RepeatCount repeats;
  std::uniform_int_distribution<int> any_phrase(0, kPhrases - 1);
  Result result = Follow(*learner, [&](int day) {
    int shown = 0;
    for (int direction = 0; direction < 2; ++direction) {
      const int sitting = direction == 0 ? per_day / 2 : per_day - per_day / 2;
      int phrase = 0;  // the list opens at its first phrase
      for (int i = 0; i < sitting; ++i) {
        const int card = phrase * 2 + direction;
        repeats.Shown(card, day);
        learner->Review(card, TimeOf(day, shown++));
        phrase = any_phrase(learner->random());
      }
    }
    return shown;
  });
  result.repeats = repeats.repeats();
  return result;
}

int CardIndex(const CardKey& key) { return (key.phrase - 1) * 2 + static_cast<int>(key.direction); }

Result Scheduled(unsigned seed, Memory memory, int per_day, Intake intake) {
  const auto learner = MakeLearner(seed, memory);
  const ReviewSetup setup = ScheduledSetup(per_day, intake);
  ReviewHistory history(":memory:", setup.fsrs);
  std::vector<int> phrases(kPhrases);
  std::iota(phrases.begin(), phrases.end(), 1);
  auto local_seconds = [](double day) {
    return static_cast<std::int64_t>(std::llround((kStartDay + day) * 86400));
  };
  std::optional<ReviewQueue> queue;
  queue.emplace(history, 1, phrases, local_seconds(0), setup.options);
  RepeatCount repeats;
  FailedFollowUp follow_up;
  int refits = 0;
  int new_first_weeks = 0;
  int most_new = 0;
  Result result = Follow(*learner, [&](int day) {
    // Each sitting starts as the review's does: with the model fitted when that is due.
    if (RefitIfDue(history, 1, local_seconds(TimeOf(day, 0)))) {
      ++refits;
      queue.emplace(history, 1, phrases, local_seconds(TimeOf(day, 0)), setup.options);
    }
    int shown = 0;
    for (; shown < per_day; ++shown) {
      const double time = TimeOf(day, shown);
      auto card = queue->Next(local_seconds(time));
      if (!card) break;
      const int index = CardIndex(*card);
      repeats.Shown(index, day);
      const Asked asked = learner->Review(index, time);
      const Grade grade = learner->GradeFor(asked);
      follow_up.Graded(index, day, grade);
      queue->Grade(*card, local_seconds(time), grade, "", 3000);
    }
    follow_up.EndOfDay(day);
    if (day < kPaceDays) {
      new_first_weeks += queue->new_today();
      most_new = std::max(most_new, queue->new_today());
    }
    return shown;
  });
  result.repeats = repeats.repeats();
  result.new_per_day = static_cast<double>(new_first_weeks) / kPaceDays;
  result.most_new_in_a_day = most_new;
  result.refits = refits;
  follow_up.AddTo(result);
  result.horizon = history.HorizonFor(1);
  return result;
}

Result Omniscient(unsigned seed, Memory memory, int per_day, Intake intake, int horizon) {
  const auto learner = MakeLearner(seed, memory);
  return Follow(*learner, [&](int day) {
    const std::vector<int> cards =
        OmniscientChoice(*learner, day, TimeOf(day, 0), horizon, per_day, NewCapOf(intake));
    int shown = 0;
    for (int card : cards) learner->Review(card, TimeOf(day, shown++));
    return shown;
  });
}

// ---------------------------------------------------------------- running every arm

enum class Arm { kRandomDraw, kSm2, kScheduled, kOmniscient };
constexpr std::array<Arm, 4> kArms = {Arm::kRandomDraw, Arm::kSm2, Arm::kScheduled,
                                      Arm::kOmniscient};

// What a run is, its seed aside.
struct ArmKey {
  Arm arm = Arm::kRandomDraw;
  Memory memory = Memory::kFsrsMoved;
  int per_day = 0;
  Intake intake = Intake::kCapped;  // the scheduled review and the omniscient arm
  int horizon = 0;                  // days; the omniscient arm
  int sm2_reading = 0;              // index into kSm2Readings
  bool operator==(const ArmKey&) const = default;
};

std::string ArmName(const ArmKey& key) {
  switch (key.arm) {
    case Arm::kRandomDraw:
      return "random draw";
    case Arm::kSm2:
      return "SM-2";
    case Arm::kScheduled:
      return "scheduled, " + IntakeName(key.intake);
    case Arm::kOmniscient:
      return "omniscient " + std::to_string(key.horizon) + "d, " + IntakeName(key.intake);
  }
  return "";
}

struct Run {
  ArmKey key;
  unsigned seed = 0;
  Result result;
};

struct Bench {
  std::vector<unsigned> seeds;
  std::vector<Run> runs;
  bool sm2_readings = false;
};

Result RunOne(const ArmKey& key, unsigned seed) {
  switch (key.arm) {
    case Arm::kRandomDraw:
      return RandomDraw(seed, key.memory, key.per_day);
    case Arm::kSm2:
      return Sm2(seed, key.memory, key.per_day, kSm2Readings[key.sm2_reading]);
    case Arm::kScheduled:
      return Scheduled(seed, key.memory, key.per_day, key.intake);
    case Arm::kOmniscient:
      return Omniscient(seed, key.memory, key.per_day, key.intake, key.horizon);
  }
  return {};
}

// The slowest runs first: the scheduled review, then the omniscient arm on the activation
// learner (its gains sum every trace of a card on every morning ahead), longest first.
int CostRank(const ArmKey& key) {
  if (key.arm == Arm::kScheduled) return 0;
  if (key.arm == Arm::kOmniscient && key.memory == Memory::kActivation) return 100 - key.horizon;
  return 1000;
}

// Runs every run in up to kWorkers forked processes, the slowest first. Each worker takes
// the next run from a counter in shared memory and writes its result there. Processes
// rather than threads: SQLite's connections in one process share its global mutexes,
// which cost more than the runs themselves.
void RunAll(std::vector<Run>& runs) {
  std::stable_sort(runs.begin(), runs.end(),
                   [](const Run& a, const Run& b) { return CostRank(a.key) < CostRank(b.key); });
  static_assert(std::is_trivially_copyable_v<Result>);
  constexpr std::size_t kResultsAt =
      (sizeof(std::atomic<std::size_t>) + alignof(Result) - 1) / alignof(Result) * alignof(Result);
  const std::size_t bytes = kResultsAt + sizeof(Result) * runs.size();
  void* memory = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) Fail("mmap failed");
  auto* next = new (memory) std::atomic<std::size_t>(0);
  static_assert(std::atomic<std::size_t>::is_always_lock_free);  // shared between processes
  auto* results = reinterpret_cast<Result*>(static_cast<char*>(memory) + kResultsAt);
  std::fflush(nullptr);
  std::vector<pid_t> workers;
  const int count = std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, kWorkers);
  for (int worker = 0; worker < count; ++worker) {
    const pid_t pid = ::fork();
    if (pid < 0) Fail("fork failed");
    if (pid > 0) {
      workers.push_back(pid);
      continue;
    }
    try {
      for (std::size_t i = (*next)++; i < runs.size(); i = (*next)++) {
        const Run& run = runs[i];
        Result result;
        result.seconds = veska::bench::SecondsOf([&] { result = RunOne(run.key, run.seed); });
        std::memcpy(static_cast<void*>(&results[i]), &result, sizeof result);
      }
    } catch (const std::exception& e) {
      std::fprintf(stderr, "drill_sim_bench: %s\n", e.what());
      ::_exit(1);
    }
    ::_exit(0);
  }
  for (pid_t pid : workers) {
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      Fail("a worker failed");
    }
  }
  for (std::size_t i = 0; i < runs.size(); ++i) {
    std::memcpy(static_cast<void*>(&runs[i].result), &results[i], sizeof(Result));
  }
  ::munmap(memory, bytes);
}

const Result& Find(const Bench& bench, const ArmKey& key, unsigned seed) {
  for (const Run& run : bench.runs) {
    if (run.key == key && run.seed == seed) return run.result;
  }
  Fail("a run is missing");
}

// Every run of the bench: for each learner, budget and seed, the random draw, SM-2 (and
// its other readings when asked), and at each intake the scheduled review and the
// omniscient arm at every horizon.
std::vector<Run> Plan(const Bench& bench) {
  std::vector<Run> runs;
  for (Memory memory : kMemories) {
    for (int per_day : kBudgets) {
      for (unsigned seed : bench.seeds) {
        runs.push_back({{Arm::kRandomDraw, memory, per_day}, seed, {}});
        const int readings = bench.sm2_readings ? static_cast<int>(kSm2Readings.size()) : 1;
        for (int reading = 0; reading < readings; ++reading) {
          runs.push_back({{Arm::kSm2, memory, per_day, Intake::kCapped, 0, reading}, seed, {}});
        }
        for (Intake intake : kIntakes) {
          runs.push_back({{Arm::kScheduled, memory, per_day, intake}, seed, {}});
          for (int horizon : kOmniscientHorizons) {
            runs.push_back({{Arm::kOmniscient, memory, per_day, intake, horizon}, seed, {}});
          }
        }
      }
    }
  }
  return runs;
}

// ---------------------------------------------------------------- printing

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  char text[512];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  return text;
}

// An arm's saving on one seed against the random draw: exact when both reached the
// target; a lower bound when only the arm did (the random draw needed more than its
// year's reviews); nullopt when the arm did not reach it.
struct Saving {
  double value = 0;
  bool lower_bound = false;
};
std::optional<Saving> SavingOf(const std::optional<long>& random_draw, long random_reviews,
                               const std::optional<long>& arm) {
  if (!arm) return std::nullopt;
  const double needed = static_cast<double>(*arm);
  if (random_draw) return Saving{1 - needed / static_cast<double>(*random_draw), false};
  return Saving{1 - needed / static_cast<double>(random_reviews), true};
}
std::string SavingText(const std::optional<Saving>& saving) {
  if (!saving) return "";
  return Format("%s%.0f%%", saving->lower_bound ? ">" : "", saving->value * 100);
}

std::string ReviewsText(const std::optional<long>& reviews, int day) {
  if (!reviews) return "  not reached   ";
  return Format("%6ld (day %3d)", *reviews, day + 1);
}

// The means over the seeds of one arm on one learner and budget.
struct Summary {
  int seeds = 0;
  int reached_mean = 0;
  double reviews_to_mean = 0;  // a seed that did not reach it counts its year's reviews
  double saving_mean = 0;      // mean over the seeds that reached it
  bool saving_mean_bound = false;
  int reached_share = 0;
  double saving_share = 0;
  bool saving_share_bound = false;
  double sum_day31 = 0, sum_day91 = 0, sum_day366 = 0;
  double unseen_day31 = 0, unseen_day60 = 0;
  double repeat_share = 0;
  double new_per_day = 0;
  int most_new_in_a_day = 0;
  double refits = 0;
  long failed = 0, failed_asked_next = 0;
  long first_failed = 0, first_failed_asked_next = 0;
  std::vector<int> horizons;  // each seed's
  double seconds = 0;

  bool every_seed() const { return reached_mean == seeds; }
};

Summary Summarize(const Bench& bench, const ArmKey& key) {
  Summary summary;
  summary.seeds = static_cast<int>(bench.seeds.size());
  long reviews = 0, repeats = 0;
  const double n = static_cast<double>(bench.seeds.size());
  for (unsigned seed : bench.seeds) {
    const Result& random_draw = Find(bench, {Arm::kRandomDraw, key.memory, key.per_day}, seed);
    const Result& result = Find(bench, key, seed);
    summary.reached_mean += result.reviews_to_mean.has_value();
    summary.reviews_to_mean +=
        static_cast<double>(result.reviews_to_mean.value_or(result.reviews)) / n;
    if (auto saving =
            SavingOf(random_draw.reviews_to_mean, random_draw.reviews, result.reviews_to_mean)) {
      summary.saving_mean += saving->value;
      summary.saving_mean_bound = summary.saving_mean_bound || saving->lower_bound;
    }
    if (auto saving =
            SavingOf(random_draw.reviews_to_share, random_draw.reviews, result.reviews_to_share)) {
      ++summary.reached_share;
      summary.saving_share += saving->value;
      summary.saving_share_bound = summary.saving_share_bound || saving->lower_bound;
    }
    summary.sum_day31 += result.sum_day31 / n;
    summary.sum_day91 += result.sum_day91 / n;
    summary.sum_day366 += result.sum_day366 / n;
    summary.unseen_day31 += result.unseen_day31 / n;
    summary.unseen_day60 += result.unseen_day60 / n;
    summary.new_per_day += result.new_per_day / n;
    summary.most_new_in_a_day = std::max(summary.most_new_in_a_day, result.most_new_in_a_day);
    summary.refits += result.refits / n;
    summary.failed += result.failed;
    summary.failed_asked_next += result.failed_asked_next;
    summary.first_failed += result.first_failed;
    summary.first_failed_asked_next += result.first_failed_asked_next;
    summary.horizons.push_back(result.horizon);
    reviews += result.reviews;
    repeats += result.repeats;
    summary.seconds += result.seconds;
  }
  if (summary.reached_mean) summary.saving_mean /= summary.reached_mean;
  if (summary.reached_share) summary.saving_share /= summary.reached_share;
  summary.repeat_share = reviews ? static_cast<double>(repeats) / static_cast<double>(reviews) : 0;
  return summary;
}

// The mean reviews to mean recall >= 0.8, "+" when a seed did not reach it (at least).
std::string MeanReviewsText(const Summary& summary) {
  return Format("%.0f%s", summary.reviews_to_mean, summary.every_seed() ? "" : "+");
}

std::string MeanSavingText(int reached, int seeds, double saving, bool bound) {
  if (!reached) return "not reached";
  return Format("%s%.0f %% (%d/%d)", bound ? "at least " : "", saving * 100, reached, seeds);
}

// The saving in a table: ">" a lower bound, "*" not every seed reached the target.
std::string ShortSavingText(const Summary& summary) {
  if (!summary.reached_mean) return "-";
  return Format("%s%.0f%%%s", summary.saving_mean_bound ? ">" : "", summary.saving_mean * 100,
                summary.every_seed() ? "" : "*");
}

// The omniscient arm at every horizon, and its best: at the default intake the largest
// sum of recall on days 91 and 366; with `auto` the fewest reviews to mean recall >= 0.8.
struct Omniscience {
  std::array<Summary, kOmniscientHorizons.size()> by_horizon;
  std::size_t best = 0;
  const Summary& summary() const { return by_horizon[best]; }
  int horizon() const { return kOmniscientHorizons[best]; }
};
const char* BestCriterion(Intake intake) {
  return intake == Intake::kAuto ? "the fewest reviews to mean recall >= 0.8"
                                 : "the largest sum of recall on days 91 + 366";
}
Omniscience OmniscienceOf(const Bench& bench, Memory memory, int per_day, Intake intake) {
  Omniscience omniscience;
  auto better = [intake](const Summary& a, const Summary& b) {
    if (intake == Intake::kAuto) return a.reviews_to_mean < b.reviews_to_mean;
    return a.sum_day91 + a.sum_day366 > b.sum_day91 + b.sum_day366;
  };
  for (std::size_t i = 0; i < kOmniscientHorizons.size(); ++i) {
    omniscience.by_horizon[i] =
        Summarize(bench, {Arm::kOmniscient, memory, per_day, intake, kOmniscientHorizons[i]});
    if (better(omniscience.by_horizon[i], omniscience.by_horizon[omniscience.best])) {
      omniscience.best = i;
    }
  }
  return omniscience;
}

// Each seed's horizon, or one number when they all agree.
std::string HorizonsText(const std::vector<int>& horizons) {
  if (std::all_of(horizons.begin(), horizons.end(), [&](int h) { return h == horizons[0]; })) {
    return std::to_string(horizons[0]);
  }
  std::string text;
  for (int horizon : horizons) {
    if (!text.empty()) text += ',';
    text += std::to_string(horizon);
  }
  return text;
}

void PrintSeedRows(const Bench& bench, const std::vector<ArmKey>& keys, int per_day) {
  std::printf("  %d reviews a day, %d cards, %d days\n", per_day, kCards, kDays);
  std::printf(
      "    seed arm                    mean recall >= 0.8 after   sum of recall d31/d91/d366  "
      "unshown d31/d60  80 %% at >= 0.9 after  (saving vs random; >: at least)\n");
  for (unsigned seed : bench.seeds) {
    const Result& random_draw = Find(bench, keys[0], seed);
    for (const ArmKey& key : keys) {
      const Result& result = Find(bench, key, seed);
      const bool random = key.arm == Arm::kRandomDraw;
      std::printf(
          "    %4u %-22s %s %-5s    %5.0f / %5.0f / %5.0f     %4d / %4d     %s %s\n", seed,
          ArmName(key).c_str(), ReviewsText(result.reviews_to_mean, result.day_to_mean).c_str(),
          random ? ""
                 : SavingText(SavingOf(random_draw.reviews_to_mean, random_draw.reviews,
                                       result.reviews_to_mean))
                       .c_str(),
          result.sum_day31, result.sum_day91, result.sum_day366, result.unseen_day31,
          result.unseen_day60, ReviewsText(result.reviews_to_share, result.day_to_share).c_str(),
          random ? ""
                 : SavingText(SavingOf(random_draw.reviews_to_share, random_draw.reviews,
                                       result.reviews_to_share))
                       .c_str());
    }
  }
}

void PrintMean(const ArmKey& key, const Summary& s, const char* mark = "") {
  std::printf("    mean %-22s to mean >= 0.8 %6s reviews", ArmName(key).c_str(),
              MeanReviewsText(s).c_str());
  if (key.arm == Arm::kRandomDraw) {
    std::printf(" (reached in %d/%d)", s.reached_mean, s.seeds);
  } else {
    std::printf(
        ", saving %s",
        MeanSavingText(s.reached_mean, s.seeds, s.saving_mean, s.saving_mean_bound).c_str());
  }
  std::printf("; sums %.0f / %.0f / %.0f; unshown %.0f / %.0f; same-day repeats %.1f %%",
              s.sum_day31, s.sum_day91, s.sum_day366, s.unseen_day31, s.unseen_day60,
              100 * s.repeat_share);
  if (key.arm != Arm::kRandomDraw) {
    std::printf(
        "; 80 %% at >= 0.9: saving %s",
        MeanSavingText(s.reached_share, s.seeds, s.saving_share, s.saving_share_bound).c_str());
  }
  if (key.arm == Arm::kScheduled) {
    std::printf("; new cards a day in the first 4 weeks %.1f (at most %d); refits %.1f",
                s.new_per_day, s.most_new_in_a_day, s.refits);
  }
  std::printf("%s\n", mark);
}

bool PrintGoal(const std::string& what, bool met) {
  std::printf("      goal: %s %s\n", what.c_str(), met ? "met" : "MISSED");
  return met;
}

// The goals of the scheduled review at one intake; returns whether every one is met.
bool PrintGoals(Intake intake, const Summary& scheduled, const Summary& omniscient,
                const Summary& sm2) {
  bool met = true;
  const bool every_seed = scheduled.every_seed();
  if (intake == Intake::kAuto) {
    met &= PrintGoal(
        Format("saving vs random to mean >= 0.8 >= %.0f %% of the omniscient arm's (%.0f %% vs "
               "%.0f %%: %.0f %% of it)",
               kGoalShareOfSaving * 100, scheduled.saving_mean * 100, omniscient.saving_mean * 100,
               100 * scheduled.saving_mean / omniscient.saving_mean),
        every_seed && scheduled.saving_mean >= kGoalShareOfSaving * omniscient.saving_mean);
  } else {
    const std::array<std::tuple<int, double, double>, 2> sums = {
        {{91, scheduled.sum_day91, omniscient.sum_day91},
         {366, scheduled.sum_day366, omniscient.sum_day366}}};
    for (const auto& [day, mine, best] : sums) {
      met &= PrintGoal(Format("sum of recall on day %d >= %.0f %% of the omniscient arm's (%.0f "
                              "vs %.0f: %.1f %%)",
                              day, kGoalShareOfRecall * 100, mine, best, 100 * mine / best),
                       mine >= kGoalShareOfRecall * best);
    }
    met &= PrintGoal(
        Format("reviews to mean >= 0.8 <= %.2f x the omniscient arm's (%s vs %s: x "
               "%.2f)",
               kGoalReviewsFactor, MeanReviewsText(scheduled).c_str(),
               MeanReviewsText(omniscient).c_str(),
               scheduled.reviews_to_mean / omniscient.reviews_to_mean),
        every_seed && scheduled.reviews_to_mean <= kGoalReviewsFactor * omniscient.reviews_to_mean);
  }
  met &= PrintGoal(Format("fewer reviews than SM-2 to mean >= 0.8 (%s vs %s: x %.2f)",
                          MeanReviewsText(scheduled).c_str(), MeanReviewsText(sm2).c_str(),
                          scheduled.reviews_to_mean / sm2.reviews_to_mean),
                   every_seed && scheduled.reviews_to_mean < sm2.reviews_to_mean);
  met &= PrintGoal(Format("sum of recall on day 91 >= SM-2's (%.0f vs %.0f)", scheduled.sum_day91,
                          sm2.sum_day91),
                   scheduled.sum_day91 >= sm2.sum_day91);
  const double asked_share =
      scheduled.failed ? static_cast<double>(scheduled.failed_asked_next) / scheduled.failed : 1;
  met &= PrintGoal(Format("cards graded 1 asked on the next sitting day 100 %% (%.1f %%: %ld of "
                          "%ld; of them first showings %ld of %ld, lapses %ld of %ld)",
                          100 * asked_share, scheduled.failed_asked_next, scheduled.failed,
                          scheduled.first_failed_asked_next, scheduled.first_failed,
                          scheduled.failed_asked_next - scheduled.first_failed_asked_next,
                          scheduled.failed - scheduled.first_failed),
                   scheduled.failed_asked_next == scheduled.failed);
  return met;
}

// Prints every arm for each seed, the means, and the goals; returns whether they are met.
bool PrintBudget(const Bench& bench, Memory memory, int per_day) {
  const ArmKey random_key{Arm::kRandomDraw, memory, per_day};
  const ArmKey sm2_key{Arm::kSm2, memory, per_day};
  std::vector<ArmKey> seed_rows = {random_key, sm2_key};
  std::array<Omniscience, kIntakes.size()> omniscience;
  for (std::size_t i = 0; i < kIntakes.size(); ++i) {
    omniscience[i] = OmniscienceOf(bench, memory, per_day, kIntakes[i]);
    seed_rows.push_back({Arm::kScheduled, memory, per_day, kIntakes[i]});
    seed_rows.push_back({Arm::kOmniscient, memory, per_day, kIntakes[i], omniscience[i].horizon()});
  }
  PrintSeedRows(bench, seed_rows, per_day);
  PrintMean(random_key, Summarize(bench, random_key));
  const Summary sm2 = Summarize(bench, sm2_key);
  PrintMean(sm2_key, sm2);
  bool met = true;
  for (std::size_t i = 0; i < kIntakes.size(); ++i) {
    const Intake intake = kIntakes[i];
    std::printf("   intake %s:\n", IntakeName(intake).c_str());
    const ArmKey scheduled_key{Arm::kScheduled, memory, per_day, intake};
    const Summary scheduled = Summarize(bench, scheduled_key);
    PrintMean(scheduled_key, scheduled);
    for (std::size_t h = 0; h < kOmniscientHorizons.size(); ++h) {
      PrintMean({Arm::kOmniscient, memory, per_day, intake, kOmniscientHorizons[h]},
                omniscience[i].by_horizon[h], h == omniscience[i].best ? "  <- best" : "");
    }
    std::printf(
        "      the omniscient arm's best horizon (%s): %dd; the review's horizon "
        "(HorizonFor, each seed): %s\n",
        BestCriterion(intake), omniscience[i].horizon(), HorizonsText(scheduled.horizons).c_str());
    met = PrintGoals(intake, scheduled, omniscience[i].summary(), sm2) && met;
  }
  return met;
}

// Every reading of SM-2: its saving against the random draw to mean >= 0.8.
void PrintSm2Readings(const Bench& bench) {
  std::printf(
      "SM-2 readings: saving against the random draw in reviews to mean recall >= 0.8, mean "
      "over the seeds that reached it (* not every seed did)\n  %-40s",
      "");
  for (Memory memory : kMemories) {
    for (int per_day : kBudgets) std::printf(" %12s %2d", MemoryShortName(memory), per_day);
  }
  std::printf("\n");
  for (std::size_t reading = 0; reading < kSm2Readings.size(); ++reading) {
    std::printf("  %-40s", kSm2Readings[reading].name);
    for (Memory memory : kMemories) {
      for (int per_day : kBudgets) {
        const Summary s = Summarize(
            bench, {Arm::kSm2, memory, per_day, Intake::kCapped, 0, static_cast<int>(reading)});
        if (!s.reached_mean) {
          std::printf(" %15s", "-");
        } else {
          std::printf(" %13.0f%%%s", s.saving_mean * 100, s.every_seed() ? " " : "*");
        }
      }
    }
    std::printf("\n");
  }
}

// One line for each learner, budget and intake: the reviews to mean recall >= 0.8 and
// the saving of each arm, the sums on days 91 / 366, every horizon's saving of the
// omniscient arm, and the horizons chosen.
void PrintSummary(const Bench& bench) {
  std::printf(
      "summary: reviews to mean recall >= 0.8 (mean; +: a seed did not reach it) and saving vs "
      "random (>: at least, *: not every seed); sums of recall on days 91 / 366\n"
      "  learner      /day intake   random |  SM-2           | scheduled                 | "
      "omniscient best                  | omniscient saving 1d/3d/7d/30d | horizon review\n");
  for (Memory memory : kMemories) {
    for (int per_day : kBudgets) {
      const Summary random_draw = Summarize(bench, {Arm::kRandomDraw, memory, per_day});
      const Summary sm2 = Summarize(bench, {Arm::kSm2, memory, per_day});
      for (Intake intake : kIntakes) {
        const Summary scheduled = Summarize(bench, {Arm::kScheduled, memory, per_day, intake});
        const Omniscience omniscience = OmniscienceOf(bench, memory, per_day, intake);
        const Summary& best = omniscience.summary();
        std::string savings;
        for (const Summary& s : omniscience.by_horizon) {
          if (!savings.empty()) savings += ' ';
          savings += ShortSavingText(s);
        }
        std::printf(
            "  %-12s %4d %-7s %7s | %6s %-5s %3.0f | %6s %-5s %3.0f / %3.0f | %2dd %6s %-5s %3.0f "
            "/ "
            "%3.0f | %-30s | %s\n",
            MemoryShortName(memory), per_day, IntakeName(intake).c_str(),
            MeanReviewsText(random_draw).c_str(), MeanReviewsText(sm2).c_str(),
            ShortSavingText(sm2).c_str(), sm2.sum_day91, MeanReviewsText(scheduled).c_str(),
            ShortSavingText(scheduled).c_str(), scheduled.sum_day91, scheduled.sum_day366,
            omniscience.horizon(), MeanReviewsText(best).c_str(), ShortSavingText(best).c_str(),
            best.sum_day91, best.sum_day366, savings.c_str(),
            HorizonsText(scheduled.horizons).c_str());
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  Bench bench;
  bool quick = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--sm2-variants") == 0) {
      bench.sm2_readings = true;
    } else if (std::strcmp(argv[i], "--quick") == 0) {
      quick = true;
    } else {
      Fail("usage: drill_sim_bench [--quick] [--sm2-variants]");
    }
  }
  if (quick) {
    bench.seeds.assign(kQuickSeeds.begin(), kQuickSeeds.end());
  } else {
    bench.seeds.assign(kSeeds.begin(), kSeeds.end());
  }
  std::printf(
      "drill simulation: %d cards, %d days, seeds %u-%u; reviews until the mean true "
      "recall is >= %.1f\n",
      kCards, kDays, bench.seeds.front(), bench.seeds.back(), kTargetMean);
  ActivationLearner::PrintCalibration();
  bench.runs = Plan(bench);
  const double seconds = veska::bench::SecondsOf([&] { RunAll(bench.runs); });
  bool met = true;
  for (Memory memory : kMemories) {
    std::printf("learner: %s\n", MemoryName(memory));
    for (int per_day : kBudgets) met = PrintBudget(bench, memory, per_day) && met;
  }
  if (bench.sm2_readings) PrintSm2Readings(bench);
  PrintSummary(bench);
  std::map<Arm, double> arm_seconds;
  for (const Run& run : bench.runs) arm_seconds[run.key.arm] += run.result.seconds;
  std::printf(
      "time: %.1f s in up to %d processes (random draw %.1f s, SM-2 %.1f s, scheduled %.1f s, "
      "omniscient %.1f s of work)\n",
      seconds, kWorkers, arm_seconds[Arm::kRandomDraw], arm_seconds[Arm::kSm2],
      arm_seconds[Arm::kScheduled], arm_seconds[Arm::kOmniscient]);
  std::printf("drill simulation goals %s\n", met ? "met" : "MISSED");
  return 0;
}
