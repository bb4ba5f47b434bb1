// The class link's local side on a long log: 100 000 reviews of a linked learner, 10 of
// them waiting. Printed: Waiting as the review header calls it (its own read-only
// connection each time; goal <= 5 ms), a grade recorded (goal <= 5 ms), the replay of
// the learner's card states in time order, a pull's intake of 10 000 later reviews of
// another device with the replay that ends it, and the first grade after that intake.
#include <sqlite3.h>

#include <cstdio>
#include <string>

#include "bench_util.h"
#include "learning/class_sync_server.h"
#include "learning/review_history.h"
#include "platform/clock.h"

namespace {

using namespace veska::learning;
using veska::bench::SecondsOf;

constexpr int kLogged = 100000;
constexpr int kPulled = 10000;
constexpr int kCards = 2000;
const std::int64_t kStart = veska::LocalSeconds({2027, 1, 1, 9, 0, 0, 0});

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "class_log_bench: %s\n", what.c_str());
  std::exit(1);
}

// The reviews of learner 3 written straight into the log, one a minute over 2 000 cards.
void FillLog(const std::string& path) {
  { ReviewHistory create(path); }
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) Fail("open " + path);
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db,
                     "INSERT INTO review_log (id, learner, phrase, direction, reviewed_at, grade, "
                     "answer, duration_ms, kind) VALUES (?1, 3, ?2, 0, ?3, 3, 'yes', 900, 1)",
                     -1, &insert, nullptr);
  for (int i = 1; i <= kLogged; ++i) {
    sqlite3_bind_int(insert, 1, i);
    sqlite3_bind_int(insert, 2, 1 + i % kCards);
    sqlite3_bind_int64(insert, 3, kStart + 60LL * i);
    if (sqlite3_step(insert) != SQLITE_DONE) Fail(sqlite3_errmsg(db));
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) Fail(sqlite3_errmsg(db));
  sqlite3_close(db);
}

}  // namespace

int main() {
  veska::bench::TempDir dir("veska-class-log-");
  const std::string path = HistoryPath(dir.path());
  FillLog(path);
  ReviewHistory history(path);
  history.RebuildStates();
  history.SetLearnerSettings(3, {{kClassPupilSetting, "Аня"}, {kClassDeviceSetting, "pc1"}});
  history.SetClassSent(3, "pc1", kLogged - 10);

  ClassSyncServer sync(dir.path(), ClassServer{});
  constexpr int kCalls = 200;
  long waiting = 0;
  const double waiting_s = SecondsOf([&] {
    for (int i = 0; i < kCalls; ++i) waiting += sync.Waiting(3).value_or(-1);
  });
  if (waiting != 10L * kCalls) Fail("Waiting counted " + std::to_string(waiting / kCalls));
  std::printf("Waiting (own connection):      %8.3f ms per call  (goal <= 5 ms)\n",
              1000 * waiting_s / kCalls);

  constexpr int kGrades = 200;
  const double record_s = SecondsOf([&] {
    for (int i = 0; i < kGrades; ++i) {
      history.Record({3, 1 + i, Direction::kRussianToEnglish}, kStart + 60LL * (kLogged + i),
                     Grade::kGood, "yes", 900);
    }
  });
  std::printf("a grade recorded:              %8.3f ms per grade (goal <= 5 ms)\n",
              1000 * record_s / kGrades);

  std::size_t states = 0;
  const double replay_s = SecondsOf([&] { states = history.ComputeStatesFromLog(3).size(); });
  std::printf("replay of %d reviews:      %8.1f ms (%zu cards)\n", kLogged + kGrades,
              1000 * replay_s, states);

  ClassIntake intake;
  for (int i = 1; i <= kPulled; ++i) {
    PulledReview pulled;
    pulled.entry.key = {3, 1 + i % kCards, Direction::kEnglishToRussian};
    pulled.entry.time = kStart + 60LL * (kLogged + kGrades + i);  // after all made here
    pulled.entry.grade = Grade::kGood;
    pulled.entry.origin = "pc2";
    pulled.entry.origin_seq = i;
    pulled.wording = {pulled.entry.key.phrase, "hello", "privet"};
    intake.reviews.push_back(std::move(pulled));
  }
  intake.received["pc2"] = kPulled;
  long stored = 0;
  const double intake_s = SecondsOf([&] { stored = history.TakeIn(3, "pc1", intake); });
  if (stored != kPulled) Fail("stored " + std::to_string(stored));
  std::printf("intake of %d pulled reviews: %8.1f ms, the replay included\n", kPulled,
              1000 * intake_s);
  // The first grade after it reads this device's latest time past every review brought in.
  const double first_s = SecondsOf([&] {
    history.Record({3, 1, Direction::kRussianToEnglish}, kStart + 60LL * (kLogged + kGrades),
                   Grade::kGood, "yes", 900);
  });
  std::printf("the first grade after it:      %8.3f ms           (goal <= 5 ms)\n", 1000 * first_s);
  return 0;
}
