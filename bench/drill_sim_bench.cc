// A simulated learner drilled three ways on the 414 starter phrases in both directions for
// a year (365 sittings, one a day at 9:00, one card a minute): the even random draw of the
// two translation exercises, the textbook SM-2 schedule, and the scheduled review
// (ReviewQueue on a real review database). The learner's true memory is never a
// scheduler's own model; four kinds of learner (drill_learners.h): the FSRS-6 kind with
// moved weights, two power laws, and an activation model of no FSRS family, which no
// scheduler was tuned on.
//
// Printed for each learner at 80 and at 40 reviews a day, for each seed and arm and then
// on average: the reviews until the mean true recall of all 828 cards (an unseen card
// counting 0) is >= 0.8 at the start of a day, within the year; the sum of the recall on
// the mornings of days 31, 91 and 366 (the morning after the last sitting); the cards
// never shown by day 31 and by day 60 (how fast an arm gets through the list); and, as
// extra information, the reviews until 80 % of the cards are at recall >= 0.9. Then the
// saving of each arm against the random draw (the mean of the seeds' savings; against the
// year's reviews of the random draw, a lower bound, when it did not reach the target),
// and the goals of the scheduled review, for
// every learner and both budgets: at least 35 % fewer reviews than the random draw to
// mean recall >= 0.8, and fewer than SM-2; a sum of recall on day 91 at least the random
// draw's; at 80 a day no card left unshown on day 60.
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
// The runs are independent and share out over up to 6 processes.
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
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
#include "learning/refit.h"
#include "learning/review_history.h"
#include "learning/review_queue.h"

namespace {

using namespace veska::learning;
using namespace veska::bench::drill;

constexpr int kDays = 365;  // sittings; the last figures are of the morning after
constexpr double kTargetMean = 0.8;
constexpr double kShareRecall = 0.9;  // the old target: 80 % of the cards at recall >= 0.9
constexpr double kShareTarget = 0.8;
constexpr double kGoalSaving = 0.35;
constexpr int kUnshownGoalBudget = 80;     // the budget at which no card may be unshown on day 60
constexpr std::int64_t kStartDay = 20820;  // 2027-01-02
constexpr std::array<unsigned, 5> kSeeds = {1, 2, 3, 4, 5};
constexpr std::array<int, 2> kBudgets = {80, 40};
constexpr int kWorkers = 6;  // processes; the machine is shared

// The scheduled review's settings for a day's budget of `per_day` cards: the one place
// to change when the review's options change.
struct ReviewSetup {
  FsrsParameters fsrs;
  QueueOptions options;
};
ReviewSetup ScheduledSetup(int per_day) {
  ReviewSetup setup;
  setup.options.goal = per_day;  // the day's goal; new cards at the planned pace
  return setup;
}

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "drill_sim_bench: %s\n", what);
  std::exit(1);
}

// ---------------------------------------------------------------- the figures of a run

constexpr int kPaceDays = 28;  // the first four weeks, for the pace of new cards

struct Result {
  std::optional<long> reviews_to_mean;   // until the mean recall is >= 0.8
  int day_to_mean = 0;                   // the morning it was (day index)
  std::optional<long> reviews_to_share;  // until 80 % of the cards are at >= 0.9
  int day_to_share = 0;
  double sum_day31 = 0;
  double sum_day91 = 0;
  double sum_day366 = 0;
  int unseen_day31 = 0;
  int unseen_day60 = 0;
  long reviews = 0;  // in the year
  long repeats = 0;  // of them, a card shown again on the same day
  // The pace of new cards in the first four weeks: the mean a day and the most in a day.
  double new_per_day = 0;
  int most_new_in_a_day = 0;
  int refits = 0;  // weights fitted to the learner's log and kept
  double seconds = 0;
};

// Watches the learner on each morning (day index `day`, before that day's sitting).
void Morning(int day, const Learner& learner, long reviews, Result& result) {
  double sum = 0;
  int at_share_recall = 0;
  int unseen = 0;
  for (int card = 0; card < kCards; ++card) {
    const double recall = learner.Recall(card, day);
    sum += recall;
    at_share_recall += recall >= kShareRecall;
    unseen += !learner.Seen(card);
  }
  if (day == 30) {
    result.sum_day31 = sum;
    result.unseen_day31 = unseen;
  }
  if (day == 59) result.unseen_day60 = unseen;
  if (day == 90) result.sum_day91 = sum;
  if (day == kDays) result.sum_day366 = sum;
  if (!result.reviews_to_mean && sum >= kTargetMean * kCards) {
    result.reviews_to_mean = reviews;
    result.day_to_mean = day;
  }
  if (!result.reviews_to_share && at_share_recall >= kShareTarget * kCards) {
    result.reviews_to_share = reviews;
    result.day_to_share = day;
  }
}

// One shown card at the `shown`-th minute of the day's sitting, which starts at 9:00.
double TimeOf(int day, int shown) { return day + 0.375 + shown / 1440.0; }

// Counts the same-day repeats of the cards shown.
class RepeatCount {
 public:
  void Shown(int card, int day) {
    repeats_ += last_day_[card] == day;
    last_day_[card] = day;
  }
  long repeats() const { return repeats_; }

 private:
  std::vector<int> last_day_ = std::vector<int>(kCards, -1);
  long repeats_ = 0;
};

// Runs `sitting(day)` (the cards it showed) for each day of the year, watching the
// learner every morning and on the morning after.
template <typename Sitting>
Result Follow(const Learner& learner, Sitting&& sitting) {
  Result result;
  for (int day = 0; day <= kDays; ++day) {
    Morning(day, learner, result.reviews, result);
    if (day < kDays) result.reviews += sitting(day);
  }
  return result;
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
void Sm2Repetition(Sm2Card& card, int q, const Sm2Rules& rules) {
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

Result Sm2(unsigned seed, Memory memory, int per_day, const Sm2Rules& rules) {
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

int CardIndex(const CardKey& key) { return (key.phrase - 1) * 2 + static_cast<int>(key.direction); }

Result Scheduled(unsigned seed, Memory memory, int per_day) {
  const auto learner = MakeLearner(seed, memory);
  const ReviewSetup setup = ScheduledSetup(per_day);
  ReviewHistory history(":memory:", setup.fsrs);
  std::vector<int> phrases(kPhrases);
  std::iota(phrases.begin(), phrases.end(), 1);
  auto local_seconds = [](double day) {
    return static_cast<std::int64_t>(std::llround((kStartDay + day) * 86400));
  };
  std::optional<ReviewQueue> queue;
  queue.emplace(history, 1, phrases, local_seconds(0), setup.options);
  RepeatCount repeats;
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
      queue->Grade(*card, local_seconds(time), learner->GradeFor(asked), "", 3000);
    }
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
  return result;
}

// ---------------------------------------------------------------- running every arm

enum class Arm { kRandomDraw, kSm2, kScheduled };
constexpr std::array<Arm, 3> kArms = {Arm::kRandomDraw, Arm::kSm2, Arm::kScheduled};
const char* ArmName(Arm arm) {
  switch (arm) {
    case Arm::kRandomDraw:
      return "random draw";
    case Arm::kSm2:
      return "SM-2";
    case Arm::kScheduled:
      return "scheduled";
  }
  return "";
}

struct Run {
  Arm arm;
  Memory memory;
  int per_day;
  unsigned seed;
  int sm2_reading = 0;  // index into kSm2Readings
  Result result;
};

// Runs every run in up to kWorkers forked processes, the slowest arm first. Each worker
// takes the next run from a counter in shared memory and writes its result there.
// Processes rather than threads: SQLite's connections in one process share its global
// mutexes, which cost more than the runs themselves.
void RunAll(std::vector<Run>& runs) {
  std::stable_sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) {
    return (a.arm == Arm::kScheduled) > (b.arm == Arm::kScheduled);
  });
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
        result.seconds = veska::bench::SecondsOf([&] {
          switch (run.arm) {
            case Arm::kRandomDraw:
              result = RandomDraw(run.seed, run.memory, run.per_day);
              break;
            case Arm::kSm2:
              result = Sm2(run.seed, run.memory, run.per_day, kSm2Readings[run.sm2_reading]);
              break;
            case Arm::kScheduled:
              result = Scheduled(run.seed, run.memory, run.per_day);
              break;
          }
        });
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

const Result& Find(const std::vector<Run>& runs, Arm arm, Memory memory, int per_day, unsigned seed,
                   int sm2_reading = 0) {
  for (const Run& run : runs) {
    if (run.arm == arm && run.memory == memory && run.per_day == per_day && run.seed == seed &&
        run.sm2_reading == sm2_reading) {
      return run.result;
    }
  }
  Fail("a run is missing");
}

// ---------------------------------------------------------------- printing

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
  char text[16];
  std::snprintf(text, sizeof text, "%s%.0f%%", saving->lower_bound ? ">" : "", saving->value * 100);
  return text;
}

std::string ReviewsText(const std::optional<long>& reviews, int day) {
  char text[32];
  if (!reviews) return "  not reached   ";
  std::snprintf(text, sizeof text, "%6ld (day %3d)", *reviews, day + 1);
  return text;
}

// The means over the seeds of one arm on one learner and budget.
struct Summary {
  int reached_mean = 0;
  double reviews_to_mean = 0;  // a seed that did not reach it counts its year's reviews
  double saving_mean = 0;      // mean over the seeds that reached it
  bool saving_mean_bound = false;
  int reached_share = 0;
  double saving_share = 0;
  bool saving_share_bound = false;
  double sum_day31 = 0, sum_day91 = 0, sum_day366 = 0;
  double unseen_day31 = 0, unseen_day60 = 0;
  int most_unseen_day60 = 0;
  double repeat_share = 0;
  double new_per_day = 0;
  int most_new_in_a_day = 0;
  double refits = 0;
  double seconds = 0;
};

Summary Summarize(const std::vector<Run>& runs, Arm arm, Memory memory, int per_day,
                  int sm2_reading = 0) {
  Summary summary;
  long reviews = 0, repeats = 0;
  const double n = static_cast<double>(kSeeds.size());
  for (unsigned seed : kSeeds) {
    const Result& random_draw = Find(runs, Arm::kRandomDraw, memory, per_day, seed);
    const Result& result = Find(runs, arm, memory, per_day, seed, sm2_reading);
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
    summary.most_unseen_day60 = std::max(summary.most_unseen_day60, result.unseen_day60);
    summary.new_per_day += result.new_per_day / n;
    summary.most_new_in_a_day = std::max(summary.most_new_in_a_day, result.most_new_in_a_day);
    summary.refits += result.refits / n;
    reviews += result.reviews;
    repeats += result.repeats;
    summary.seconds += result.seconds;
  }
  if (summary.reached_mean) summary.saving_mean /= summary.reached_mean;
  if (summary.reached_share) summary.saving_share /= summary.reached_share;
  summary.repeat_share = reviews ? static_cast<double>(repeats) / static_cast<double>(reviews) : 0;
  return summary;
}

bool EverySeed(int reached) { return reached == static_cast<int>(kSeeds.size()); }

// The mean reviews to mean recall >= 0.8, "+" when a seed did not reach it (at least).
std::string MeanReviewsText(const Summary& summary) {
  char text[24];
  std::snprintf(text, sizeof text, "%.0f%s", summary.reviews_to_mean,
                EverySeed(summary.reached_mean) ? "" : "+");
  return text;
}

std::string MeanSavingText(int reached, double saving, bool bound) {
  char text[48];
  if (!reached) return "not reached";
  std::snprintf(text, sizeof text, "%s%.0f %% (%d/%zu)", bound ? "at least " : "", saving * 100,
                reached, kSeeds.size());
  return text;
}

// Prints every arm for each seed, the means, and the goals; returns whether they are met.
bool PrintBudget(const std::vector<Run>& runs, Memory memory, int per_day) {
  std::printf("  %d reviews a day, %d cards, %d days\n", per_day, kCards, kDays);
  std::printf(
      "    seed arm          mean recall >= 0.8 after   sum of recall d31/d91/d366  unshown "
      "d31/d60  80 %% at >= 0.9 after  (saving vs random; >: at least)\n");
  for (unsigned seed : kSeeds) {
    const Result& random_draw = Find(runs, Arm::kRandomDraw, memory, per_day, seed);
    for (Arm arm : kArms) {
      const Result& result = Find(runs, arm, memory, per_day, seed);
      std::printf("    %4u %-12s %s %-5s    %5.0f / %5.0f / %5.0f     %4d / %4d     %s %s\n", seed,
                  ArmName(arm), ReviewsText(result.reviews_to_mean, result.day_to_mean).c_str(),
                  arm == Arm::kRandomDraw
                      ? ""
                      : SavingText(SavingOf(random_draw.reviews_to_mean, random_draw.reviews,
                                            result.reviews_to_mean))
                            .c_str(),
                  result.sum_day31, result.sum_day91, result.sum_day366, result.unseen_day31,
                  result.unseen_day60,
                  ReviewsText(result.reviews_to_share, result.day_to_share).c_str(),
                  arm == Arm::kRandomDraw
                      ? ""
                      : SavingText(SavingOf(random_draw.reviews_to_share, random_draw.reviews,
                                            result.reviews_to_share))
                            .c_str());
    }
  }
  std::array<Summary, kArms.size()> summaries;
  for (std::size_t i = 0; i < kArms.size(); ++i) {
    summaries[i] = Summarize(runs, kArms[i], memory, per_day);
    const Summary& s = summaries[i];
    std::printf("    mean %-12s to mean >= 0.8 %6s reviews", ArmName(kArms[i]),
                MeanReviewsText(s).c_str());
    if (kArms[i] == Arm::kRandomDraw) {
      std::printf(" (reached in %d/%zu)", s.reached_mean, kSeeds.size());
    } else {
      std::printf(", saving %s",
                  MeanSavingText(s.reached_mean, s.saving_mean, s.saving_mean_bound).c_str());
    }
    std::printf("; sums %.0f / %.0f / %.0f; unshown %.0f / %.0f; same-day repeats %.1f %%",
                s.sum_day31, s.sum_day91, s.sum_day366, s.unseen_day31, s.unseen_day60,
                100 * s.repeat_share);
    if (kArms[i] != Arm::kRandomDraw) {
      std::printf("; 80 %% at >= 0.9: saving %s",
                  MeanSavingText(s.reached_share, s.saving_share, s.saving_share_bound).c_str());
    }
    if (kArms[i] == Arm::kScheduled) {
      std::printf("; new cards a day in the first 4 weeks %.1f (at most %d); refits %.1f",
                  s.new_per_day, s.most_new_in_a_day, s.refits);
    }
    std::printf("\n");
  }
  const Summary& random_draw = summaries[0];
  const Summary& sm2 = summaries[1];
  const Summary& scheduled = summaries[2];
  const bool every_seed = EverySeed(scheduled.reached_mean);
  const bool saving_met = every_seed && scheduled.saving_mean >= kGoalSaving;
  const bool sm2_met = every_seed && scheduled.reviews_to_mean < sm2.reviews_to_mean;
  const bool recall_met = scheduled.sum_day91 >= random_draw.sum_day91;
  const bool unshown_met = per_day != kUnshownGoalBudget || scheduled.most_unseen_day60 == 0;
  std::printf(
      "    goals: >= %.0f %% fewer reviews than random to mean >= 0.8 (%s) %s; fewer than "
      "SM-2 (%s vs %s, x %.2f) %s; sum on day 91 >= random's (%.0f vs %.0f) %s",
      kGoalSaving * 100,
      MeanSavingText(scheduled.reached_mean, scheduled.saving_mean, scheduled.saving_mean_bound)
          .c_str(),
      saving_met ? "met" : "MISSED", MeanReviewsText(scheduled).c_str(),
      MeanReviewsText(sm2).c_str(), scheduled.reviews_to_mean / sm2.reviews_to_mean,
      sm2_met ? "met" : "MISSED", scheduled.sum_day91, random_draw.sum_day91,
      recall_met ? "met" : "MISSED");
  if (per_day == kUnshownGoalBudget) {
    std::printf("; no card unshown on day 60 (at most %d) %s", scheduled.most_unseen_day60,
                unshown_met ? "met" : "MISSED");
  }
  std::printf("\n");
  return saving_met && sm2_met && recall_met && unshown_met;
}

// Every reading of SM-2: its saving against the random draw to mean >= 0.8.
void PrintSm2Readings(const std::vector<Run>& runs) {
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
        const Summary s = Summarize(runs, Arm::kSm2, memory, per_day, static_cast<int>(reading));
        if (!s.reached_mean) {
          std::printf(" %15s", "-");
        } else {
          std::printf(" %13.0f%%%s", s.saving_mean * 100, EverySeed(s.reached_mean) ? " " : "*");
        }
      }
    }
    std::printf("\n");
  }
}

}  // namespace

int main(int argc, char** argv) {
  const bool sm2_readings = argc > 1 && std::strcmp(argv[1], "--sm2-variants") == 0;
  std::printf(
      "drill simulation: %d cards, %d days, seeds 1-%zu; reviews until the mean true "
      "recall is >= %.1f\n",
      kCards, kDays, kSeeds.size(), kTargetMean);
  ActivationLearner::PrintCalibration();
  std::vector<Run> runs;
  for (Memory memory : kMemories) {
    for (int per_day : kBudgets) {
      for (unsigned seed : kSeeds) {
        for (Arm arm : kArms) runs.push_back({arm, memory, per_day, seed, 0, {}});
        for (std::size_t reading = 1; sm2_readings && reading < kSm2Readings.size(); ++reading) {
          runs.push_back({Arm::kSm2, memory, per_day, seed, static_cast<int>(reading), {}});
        }
      }
    }
  }
  const double seconds = veska::bench::SecondsOf([&] { RunAll(runs); });
  bool met = true;
  std::array<double, kArms.size()> arm_seconds{};
  for (Memory memory : kMemories) {
    std::printf("learner: %s\n", MemoryName(memory));
    for (int per_day : kBudgets) {
      met = PrintBudget(runs, memory, per_day) && met;
      for (std::size_t i = 0; i < kArms.size(); ++i) {
        arm_seconds[i] += Summarize(runs, kArms[i], memory, per_day).seconds;
      }
    }
  }
  if (sm2_readings) PrintSm2Readings(runs);
  std::printf(
      "time: %.1f s in up to %d processes (random draw %.1f s, SM-2 %.1f s, scheduled %.1f s "
      "of work)\n",
      seconds, kWorkers, arm_seconds[0], arm_seconds[1], arm_seconds[2]);
  std::printf("drill simulation goals %s\n", met ? "met" : "MISSED");
  return 0;
}
