// The review queue on a full history: 5 learners x 99 999 phrases x 2 directions, every
// card reviewed before. Printed: the time to open a learner's queue, to pick the next
// card (goal <= 5 ms) and to record a grade; and the database size per 100 000 reviews,
// from reviews written one transaction each as the trainer writes them.
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "bench_util.h"
#include "learning/fsrs_optimizer.h"
#include "learning/refit.h"
#include "learning/review_history.h"
#include "learning/review_queue.h"
#include "platform/clock.h"
#include "tests/learning/fsrs_log_generator.h"

namespace {

using namespace veska::learning;
using veska::bench::SecondsOf;

// Builds a large review history in a temporary database, then times the queue and the refit
// against fixed goals. FillFullHistory must run before MeasurePicks, which opens the same file and
// reads the cards written there. MeasureSize writes a second database of its own, and MeasureRefit
// works on simulated logs in memory. Times are passed in explicitly, counted from the fixed day
// kToday, and the random generators have fixed seeds, so the data does not depend on when the
// bench runs. A missed goal is only printed; a failed step ends the process through Fail.
constexpr int kPhrases = kMaxPhraseNumber;
constexpr int kPicks = 2000;
constexpr int kLoggedReviews = 100000;
// A day number: the code below multiplies it by 86400 to get seconds and adds 9 * 3600 for nine in
// the morning.
const std::int64_t kToday = veska::LocalDay(veska::LocalSeconds({2027, 6, 1, 9, 0, 0, 0}));

// Does not return, so callers go on after a check as if it had held.
[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "review_pick_bench: %s\n", what.c_str());
  std::exit(1);
}

void Exec(sqlite3* db, const char* sql) {
  if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) Fail(sqlite3_errmsg(db));
}

// Counts the named file alone and gives 0 when stat fails. Both callers take the size after the
// database connection has closed.
long long FileSize(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? static_cast<long long>(info.st_size) : 0;
}

// Every card of every learner with one logged review and a state due within +-60 days of
// today, written in one transaction straight into the tables.
void FillFullHistory(const std::string& path) {
  { ReviewHistory create(path); }
  // The ReviewHistory opened and closed just above leaves the tables in place; the raw inserts
  // below create none themselves.
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) Fail("open " + path);
  // One transaction covers about two million inserts, two for each of 999 990 cards; a commit per
  // row would dominate the time to fill.
  Exec(db, "BEGIN");
  sqlite3_stmt* state = nullptr;
  sqlite3_stmt* log = nullptr;
  // Parameters 1 to 3 mean the same in both statements, so one loop can bind them. ?5 serves as
  // first and last day alike, because each card has had a single review.
  sqlite3_prepare_v2(db,
                     "INSERT INTO card_state (learner, phrase, direction, stability, difficulty, "
                     "first_day, last_day, due_day, reviews, lapses) VALUES (?1, ?2, ?3, ?4, 5.0, "
                     "?5, ?5, ?6, 1, 0)",
                     -1, &state, nullptr);
  sqlite3_prepare_v2(db,
                     "INSERT INTO review_log (learner, phrase, direction, reviewed_at, grade, "
                     "answer, duration_ms, kind) VALUES (?1, ?2, ?3, ?4, 3, 'an answer', 4000, 0)",
                     -1, &log, nullptr);
  std::mt19937 random(7);
  std::uniform_int_distribution<int> offset(-60, 60);
  for (int learner = 1; learner <= kLearnerCount; ++learner) {
    for (int phrase = 1; phrase <= kPhrases; ++phrase) {
      for (int direction = 0; direction < 2; ++direction) {
        const std::int64_t due = kToday + offset(random);
        // Keeps the last review at least ten days before today and the interval positive. With an
        // offset of +30 the last review is 10 days ago and the stability 40; with -30 it is 40
        // days ago and the stability 10.
        const std::int64_t last = std::min(due, kToday) - 10;
        for (sqlite3_stmt* stmt : {state, log}) {
          // A statement that has been stepped must be reset before it takes new bindings.
          sqlite3_reset(stmt);
          sqlite3_bind_int(stmt, 1, learner);
          sqlite3_bind_int(stmt, 2, phrase);
          sqlite3_bind_int(stmt, 3, direction);
        }
        sqlite3_bind_double(state, 4, static_cast<double>(due - last));
        sqlite3_bind_int64(state, 5, last);
        sqlite3_bind_int64(state, 6, due);
        // Nine o'clock on the card's last day, so the log row agrees with last_day in card_state.
        sqlite3_bind_int64(log, 4, last * 86400 + 9 * 3600);
        if (sqlite3_step(state) != SQLITE_DONE || sqlite3_step(log) != SQLITE_DONE) {
          Fail(sqlite3_errmsg(db));
        }
      }
    }
  }
  sqlite3_finalize(state);
  sqlite3_finalize(log);
  Exec(db, "COMMIT");
  sqlite3_close(db);
}

bool MeasurePicks(const std::string& path) {
  ReviewHistory history(path);
  std::vector<int> live(kPhrases);
  std::iota(live.begin(), live.end(), 1);
  const std::int64_t now = kToday * 86400 + 9 * 3600;
  QueueOptions options;
  // One more than the loop will grade, so the goal is still above the number of reviews at the
  // last pick.
  options.goal = kPicks + 1;
  // An optional lets the construction be timed inside the lambda while the queue lives on for the
  // loop.
  std::optional<ReviewQueue> queue;
  const double open_s = SecondsOf([&] { queue.emplace(history, 3, live, now, options); });
  double pick_total = 0;
  double pick_max = 0;
  double grade_total = 0;
  for (int i = 0; i < kPicks; ++i) {
    std::optional<CardKey> card;
    // The clock advances one second a card, and picking is timed apart from grading, since only
    // picking has a goal here.
    const double pick = SecondsOf([&] { card = queue->Next(now + i); });
    if (!card) Fail("nothing to pick");
    pick_total += pick;
    pick_max = std::max(pick_max, pick);
    grade_total += SecondsOf([&] {
      // Grades 0, 7, 14 and so on are kAgain, 286 of the 2000, so the queue also has to handle
      // failed cards.
      queue->Grade(*card, now + i, i % 7 == 0 ? Grade::kAgain : Grade::kGood, "answer", 3000);
    });
  }
  const double pick_mean_ms = pick_total / kPicks * 1e3;
  // The slowest pick decides, not the mean; one pick of 6 ms misses the goal however fast the
  // others are.
  const bool met = pick_max * 1e3 <= 5;
  std::printf("  open the queue of one learner (%d cards):  %8.1f ms   goal <= 100 ms %s\n",
              kPhrases * 2, open_s * 1e3, open_s * 1e3 <= 100 ? "met" : "MISSED");
  std::printf("  pick the next card:  mean %.3f ms, max %.3f ms   goal <= 5 ms %s\n", pick_mean_ms,
              pick_max * 1e3, met ? "met" : "MISSED");
  std::printf("  record a grade (one transaction):  mean %.3f ms\n", grade_total / kPicks * 1e3);
  // Keeping fitted weights replays the learner's card states: what leaving a review costs
  // after a background refit.
  LearnerWeights fitted{history.FsrsFor(3).parameters().w, 0, 0, 0, now};
  // Sets one weight by hand on top of the learner's present ones, so SetWeights can be timed
  // without running a fit first.
  fitted.w[20] = 0.2;
  const double keep_s = SecondsOf([&] { history.SetWeights(3, fitted); });
  std::printf(
      "  keep fitted weights and replay the learner's %d cards:  %8.1f ms (on the worker)\n",
      kPhrases * 2, keep_s * 1e3);
  // What leaving a review costs the learner: the fit and the keeping go on on its worker.
  // Learner 4 is made due a fit: answers on a later day than its cards' last.
  for (int phrase = 1; phrase <= kFirstRefitReviews; ++phrase) {
    history.Record({4, phrase, Direction::kRussianToEnglish}, now + 86400,
                   phrase % 5 == 0 ? Grade::kAgain : Grade::kGood, "answer", 3000);
  }
  std::optional<BackgroundRefit> refit;
  refit.emplace(history, 4, now + 86400);
  // Without a running fit the two timings below would measure nothing.
  if (!refit->running()) Fail("learner 4 is not due a fit");
  const double leave_s = SecondsOf([&] { refit->KeepWhenDone(); });
  // Destroying the refit is timed as the wait for its worker to finish. It must come before
  // history goes, since the refit was given that history.
  const double worker_s = SecondsOf([&] { refit.reset(); });
  std::printf(
      "  leave a review while its fit runs:  %.3f ms (goal <= 50 ms %s); the worker then took "
      "%.0f ms more to fit and keep\n",
      leave_s * 1e3, leave_s * 1e3 <= 50 ? "met" : "MISSED", worker_s * 1e3);
  return met;
}

void MeasureSize(const veska::bench::TempDir& dir) {
  const std::string path = dir.path() + "/log-only.db";
  std::mt19937 random(11);
  std::uniform_int_distribution<int> phrase(1, 414);
  std::uniform_int_distribution<int> grade(1, 4);
  double seconds = 0;
  {
    // The inner block closes the history before FileSize looks at the file.
    ReviewHistory history(path);
    seconds = SecondsOf([&] {
      for (int i = 0; i < kLoggedReviews; ++i) {
        // Five learners and two directions share no factor, so all ten pairs occur: i = 0 gives
        // learner 1 in direction 0, i = 5 learner 1 in direction 1.
        const CardKey key{1 + i % kLearnerCount, phrase(random), static_cast<Direction>(i % 2)};
        // 400 reviews a day, one second apart from nine o'clock: i = 399 falls at 9:06:39 on the
        // first day, i = 400 at 9:00:00 on the next. Times therefore rise strictly over 250 days.
        const std::int64_t time = (kToday + i / 400) * 86400 + 9 * 3600 + i % 400;
        history.Record(key, time, static_cast<Grade>(grade(random)), "I live on the third floor.",
                       4000);
      }
    });
  }
  std::printf(
      "  database per 100 000 reviews (answers of 26 characters, %d cards): %.1f MB "
      "(%.0f bytes a review), written at %.3f ms a review\n",
      kLearnerCount * 414 * 2, FileSize(path) / 1e6 * 100000 / kLoggedReviews,
      static_cast<double>(FileSize(path)) / kLoggedReviews, seconds / kLoggedReviews * 1e3);
}

// The refit of the weights: one learner whose log holds 100 000 memory-moving reviews
// (simulated, memory by FSRS-6 with weights away from the defaults, on the scheduler's
// intervals and around them), fitted from the default weights on this one thread. Goal:
// at most 2 s for each learner.
bool MeasureRefit() {
  constexpr int kRefitReviews = 100000;
  std::printf("refit of the FSRS-6 weights to a learner's log of %d reviews\n", kRefitReviews);
  bool met = true;
  for (std::uint64_t seed : {1, 2, 3}) {
    testing::SimulatedLearner learner;
    learner.truth = testing::ScaledWeights(seed, 0.4);
    learner.cards = 9000;
    learner.first_grades = {0.7, 0.1, 0.15, 0.05};
    learner.seed = seed;
    std::vector<CardHistory> cards = testing::GenerateLog(learner);
    int reviews = 0;
    std::size_t kept = 0;
    // Takes whole cards while they fit. The first that does not is cut to the remainder, giving
    // exactly 100 000 reviews: with 99 990 taken and a next card of 15, that card keeps 10.
    while (kept < cards.size() && reviews + static_cast<int>(cards[kept].size()) <= kRefitReviews) {
      reviews += static_cast<int>(cards[kept++].size());
    }
    // The loop may also stop because the cards ran out, and then cards[kept] below would not
    // exist.
    if (kept == cards.size()) Fail("the simulated log is too short");
    cards[kept].resize(kRefitReviews - reviews);
    cards.resize(kept + 1);
    LogQuality quality;
    const double evaluate_s = SecondsOf([&] { quality = Evaluate(cards, FsrsParameters{}.w); });
    FitResult fit;
    // Starts from the default weights, not from learner.truth, so the fit has a real distance to
    // cover.
    const double fit_s = SecondsOf([&] { fit = Fit(cards, FsrsParameters{}.w); });
    const bool learner_met = fit_s <= 2;
    // One slow learner is enough to miss the goal, yet the remaining seeds still run and print.
    met = met && learner_met;
    std::printf(
        "  learner %d: %zu cards, %d reviews predicted; evaluate %.1f ms; fit %.3f s in %d "
        "steps, log loss %.4f -> %.4f, RMSE(bins) %.4f -> %.4f   goal <= 2 s %s\n",
        static_cast<int>(seed), cards.size(), quality.reviews, evaluate_s * 1e3, fit_s,
        fit.iterations, fit.before.log_loss, fit.after.log_loss, fit.before.rmse_bins,
        fit.after.rmse_bins, learner_met ? "met" : "MISSED");
  }
  std::printf("refit goal %s\n", met ? "met" : "MISSED");
  return met;
}

}  // namespace

int main() {
  veska::bench::TempDir dir("veska-pick-");
  const std::string path = dir.path() + "/veska-review.db";
  std::printf("review queue on %d learners x %d phrases x 2 directions of history\n", kLearnerCount,
              kPhrases);
  const double fill_s = SecondsOf([&] { FillFullHistory(path); });
  std::printf("  history written in %.1f s: %.1f MB for %d cards and as many reviews\n", fill_s,
              FileSize(path) / 1e6, kLearnerCount * kPhrases * 2);
  const bool met = MeasurePicks(path);
  MeasureSize(dir);
  // Speaks for the picks alone; MeasureRefit prints its own verdict.
  std::printf("review pick goals %s\n", met ? "met" : "MISSED");
  MeasureRefit();
  return 0;
}
