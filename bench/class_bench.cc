// The class database at the size of a school: 200 pupils with 20,000 answers each (4
// million review rows, loaded on the server with generate_series) and their card states,
// on a private server of its own (tests/support/postgres_server.h). Measured against
// their goals: one `class push` of 10,000 new local rows (through the tool's own push,
// with its card states), and the teacher's report; the plans of the report's statements
// name the indexes they use.
//
//   build-bench/class_bench [PUPILS [REVIEWS]]     (default 200 20000)
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <regex>
#include <sstream>
#include <string>

#include "bench_util.h"
#include "class_commands.h"
#include "class_report.h"
#include "learning/class_cards.h"
#include "learning/class_sync_server.h"
#include "learning/review_history.h"
#include "platform/clock.h"
#include "platform/postgres.h"
#include "platform/real_clock.h"
#include "tests/support/postgres_server.h"
#include "veska_data.h"

namespace {

using namespace veska;

bool PrintGoal(const char* what, double seconds, double goal) {
  const bool met = seconds <= goal;
  std::printf("  %-44s %8.3f s  goal <= %.1f s %s\n", what, seconds, goal, met ? "met" : "MISSED");
  return met;
}

// Every review row of a pupil: `reviews` answers spread over the 250 days before today,
// a tenth of them repeats, the first of each card a first showing, about 12 % graded 1.
void LoadClass(postgres::Connection& db, int pupils, int reviews, std::int64_t today) {
  db.Exec(
      "INSERT INTO pupils (name, role) SELECT 'pupil ' || lpad(i::text, 3, '0'), "
      "'bench_pupil_' || i FROM generate_series(1, $1) i",
      {std::to_string(pupils)});
  db.ExecScript("INSERT INTO devices (pupil_id, device) SELECT id, 'pc' FROM pupils");
  const std::string first_second = std::to_string((today - 250) * 86400);
  const std::string step = std::to_string(250 * 86400 / reviews);
  db.Exec(
      "INSERT INTO reviews (pupil_id, device, seq, phrase, english, russian, direction, "
      "reviewed_at, grade, answer, duration_ms, kind, retired, affect, spoken) "
      "SELECT p.id, 'pc', s, s % 1000, 'english phrase ' || (s % 1000), "
      "'русская фраза ' || (s % 1000), (s / 1000) % 2, $2::bigint + (s - 1) * $3::bigint, "
      "CASE WHEN h < 12 THEN 1 WHEN h < 20 THEN 2 WHEN h < 85 THEN 3 ELSE 4 END, 'answer', 900, "
      "CASE WHEN s <= 2000 THEN 0 WHEN s % 10 = 0 THEN 2 ELSE 1 END, false, "
      "lpad((s % 80 + 1)::text, 2, '0'), false "
      "FROM pupils p CROSS JOIN generate_series(1, $1) s "
      "CROSS JOIN LATERAL (SELECT (s * 7919 + p.id * 104729) % 100 AS h) g",
      {std::to_string(reviews), first_second, step});
  db.Exec(
      "INSERT INTO class_cards (pupil_id, english, russian, direction, device, stability, "
      "difficulty, decay, last_day, due_day, lapses) "
      "SELECT p.id, 'english phrase ' || c, 'русская фраза ' || c, d, 'pc', 1 + c % 60, 5, "
      "-0.1542, $1::integer - c % 30, $1::integer - c % 30 + 1 + c % 60, c % 7 "
      "FROM pupils p CROSS JOIN generate_series(0, 999) c CROSS JOIN generate_series(0, 1) d",
      {std::to_string(today)});
  // What autovacuum does on a server that runs for a while: statistics and the visibility
  // map that lets the report's scans stay in the indexes.
  db.ExecScript("VACUUM ANALYZE");
}

// The pupil's machine: `rows` answers of learner 1 in its review log, not sent yet.
void AnswerLocally(const std::string& home, int rows, std::int64_t today) {
  learning::ReviewHistory history(learning::HistoryPath(home));
  for (int i = 0; i < rows; ++i) {
    const int phrase = 1 + i % 2000;
    const learning::PhraseWording wording{phrase, "local phrase " + std::to_string(phrase),
                                          "\xe4\xe0 " + std::to_string(phrase)};
    const std::int64_t time = (today - 60 + i * 60 / rows) * 86400 + 8 * 3600 + i;
    history.Record({1, phrase, learning::Direction::kRussianToEnglish}, time,
                   i % 9 == 0 ? learning::Grade::kAgain : learning::Grade::kGood, "answer", 1200,
                   &wording);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int pupils = argc > 1 ? std::atoi(argv[1]) : 200;
  const int reviews = argc > 2 ? std::atoi(argv[2]) : 20000;
  std::string why_not;
  const auto server = testing::PostgresServer::Start(&why_not);
  if (!server) {
    std::printf("class_bench: skipped: %s\n", why_not.c_str());
    return 0;
  }
  const std::string database = server->CreateDatabase();
  tools::ClassServer teacher{server->Url(database, "teacher"),
                             server->directory() + "/bench.pgpass"};
  std::ostringstream said, problems;
  if (tools::ClassInit(teacher, said, problems) != tools::exit_code::kOk) {
    std::printf("class_bench: init failed: %s\n", problems.str().c_str());
    return 1;
  }
  RealClock clock;
  const std::int64_t now = LocalSecondsNow(clock);
  const std::int64_t today = LocalDay(now);
  const auto db = postgres::Connect(teacher.url);
  std::printf("class_bench: %d pupils x %d reviews\n", pupils, reviews);
  const double load = bench::SecondsOf([&] { LoadClass(*db, pupils, reviews, today); });
  std::printf("  loaded %s review rows and %s card states in %.1f s (server-side)\n",
              db->Exec("SELECT count(*) FROM reviews").rows[0][0]->c_str(),
              db->Exec("SELECT count(*) FROM class_cards").rows[0][0]->c_str(), load);

  bool met = true;
  // --- one push of 10,000 new local rows, through the tool.
  {
    bench::TempDir home("veska-class-bench-");
    if (tools::ClassAddPupil(teacher, "Аня", said, problems) != tools::exit_code::kOk) {
      std::printf("class_bench: add-pupil failed: %s\n", problems.str().c_str());
      return 1;
    }
    std::smatch match;
    const std::string printed = said.str();
    std::regex_search(printed, match, std::regex("class_server=(\\S+)"));
    const tools::ClassServer pupil{match[1].str(), teacher.password_file};
    const double local = bench::SecondsOf([&] { AnswerLocally(home.path(), 10000, today); });
    std::printf("  10000 answers recorded in the local review log in %.1f s\n", local);
    tools::Options options(HostFileSystem());
    options.working_directory = home.path();
    if (tools::ClassLink(options, pupil, 1, "Аня", said, problems) != tools::exit_code::kOk) {
      std::printf("class_bench: link failed: %s\n", problems.str().c_str());
      return 1;
    }
    int pushed = 0;
    const double push =
        bench::SecondsOf([&] { pushed = tools::ClassPush(options, pupil, 1, said, problems); });
    if (pushed != tools::exit_code::kOk) std::printf("  push failed: %s\n", problems.str().c_str());
    met &= PrintGoal("class push of 10000 rows (with card states)", push, 1.0);
    // The card states' share of it: the same states stored again in a transaction.
    const learning::ReviewHistory history(learning::HistoryPath(home.path()));
    std::vector<learning::ReviewEntry> rows;
    history.ForEachReview(1, [&](const learning::ReviewEntry& entry) { rows.push_back(entry); });
    const std::string id = *db->Exec("SELECT id FROM pupils WHERE name = 'Аня'").rows[0][0];
    std::size_t cards = 0;
    const double states = bench::SecondsOf([&] {
      const auto states = learning::CardsOfReviews(history, 1, rows, history.CardWordings(1));
      cards = states.size();
      db->ExecScript("BEGIN");
      learning::StoreCardStates(*db, id, "bench", states);
      db->ExecScript("COMMIT");
    });
    std::printf("    of which the %zu card states (read and stored again)  %8.3f s\n", cards,
                states);
  }

  // --- the teacher's report.
  tools::ClassReportOptions report;
  report.now = now;
  std::string text;
  for (int run = 1; run <= 3; ++run) {
    std::ostringstream out;
    const double seconds =
        bench::SecondsOf([&] { tools::ClassReport(teacher, report, out, problems); });
    text = out.str();
    const std::string what = "class report, run " + std::to_string(run);
    met &= PrintGoal(what.c_str(), seconds, 1.0);
  }
  report.since_day = today - 249;
  {
    std::ostringstream out;
    const double seconds =
        bench::SecondsOf([&] { tools::ClassReport(teacher, report, out, problems); });
    std::printf("  %-44s %8.3f s  (no goal: the whole log)\n", "class report --since 250 days back",
                seconds);
  }
  report.since_day.reset();
  std::printf("  the report: %zu bytes; its first lines:\n", text.size());
  std::istringstream lines(text);
  std::string line;
  for (int i = 0; i < 6 && std::getline(lines, line); ++i) std::printf("    %s\n", line.c_str());

  std::printf("  the report's statements and the indexes their plans use:\n");
  for (const auto& [sql, params] : tools::ClassReportStatements(report)) {
    std::printf("    %.70s...\n", sql.c_str());
    const postgres::Rows plan = db->Exec("EXPLAIN (ANALYZE, COSTS OFF) " + sql, params);
    for (const auto& row : plan.rows) {
      const std::string& step = *row[0];
      if (step.find("Scan") != std::string::npos ||
          step.find("Execution Time") != std::string::npos) {
        std::printf("      %s\n", step.c_str());
      }
    }
  }

  // --- the pupil's second machine: a pull of the 20,000 answers the first one sent, and
  // the replay of its card states from them.
  {
    bench::TempDir first("veska-class-bench-");
    bench::TempDir second("veska-class-bench-");
    if (tools::ClassAddPupil(teacher, "Борис", said, problems) != tools::exit_code::kOk) {
      std::printf("class_bench: add-pupil failed: %s\n", problems.str().c_str());
      return 1;
    }
    // The last settings line printed is Борис's.
    const std::string printed = said.str();
    const std::regex settings_line("class_server=(\\S+)");
    std::string line_of_boris;
    for (std::sregex_iterator it(printed.begin(), printed.end(), settings_line), end; it != end;
         ++it) {
      line_of_boris = (*it)[1].str();
    }
    const tools::ClassServer pupil{line_of_boris, teacher.password_file};
    AnswerLocally(first.path(), 20000, today);
    for (const bench::TempDir* machine : {&first, &second}) {
      tools::Options options(HostFileSystem());
      options.working_directory = machine->path();
      if (tools::ClassLink(options, pupil, 1, "Борис", said, problems) != tools::exit_code::kOk) {
        std::printf("class_bench: link failed: %s\n", problems.str().c_str());
        return 1;
      }
      if (machine == &first &&
          tools::ClassPush(options, pupil, 1, said, problems) != tools::exit_code::kOk) {
        std::printf("class_bench: push failed: %s\n", problems.str().c_str());
        return 1;
      }
    }
    // The second machine's dictionary holds the same phrases.
    std::vector<learning::LivePhrase> dictionary;
    for (int phrase = 1; phrase <= 2000; ++phrase) {
      dictionary.push_back({phrase, "01", "local phrase " + std::to_string(phrase),
                            "\xe4\xe0 " + std::to_string(phrase)});
    }
    learning::ClassSyncServer link(second.path(), pupil, [&] { return dictionary; });
    learning::ClassExchange pulled;
    const double pull = bench::SecondsOf([&] { pulled = link.Pull(1); });
    if (!pulled.reached) std::printf("  pull failed: %s\n", pulled.problem.c_str());
    std::printf("  %ld answers pulled, %zu phrases missing\n", pulled.rows, pulled.missing.size());
    met &= PrintGoal("class pull of 20000 rows + replay", pull, 2.0);
  }

  std::printf("class_bench: %s\n", met ? "all goals met" : "a goal MISSED");
  return met ? 0 : 1;
}
