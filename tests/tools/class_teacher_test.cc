// The teacher's side of the class database on a private PostgreSQL server: the report's
// figures on a small class made by hand, its CSV form and --since; decks published and
// pulled into a pupil's dictionary; and the server refusing a pupil's role the report's
// tables of another pupil and the decks.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>

#include "class_commands.h"
#include "class_decks.h"
#include "class_report.h"
#include "decks.h"
#include "learning/class_cards.h"
#include "learning/fsrs.h"
#include "learning/review_history.h"
#include "platform/clock.h"
#include "platform/postgres.h"
#include "tests/support/postgres_server.h"
#include "veska_data.h"

namespace veska::tools {
namespace {

using learning::ClassCard;
using learning::StoreCardStates;
using postgres::PostgresError;
using postgres::Value;
using ::testing::HasSubstr;

// Runs one PostgreSQL server per test suite and gives each test a database of its own on it, so
// rows left by one test are not seen by the next. SetUp makes the class schema through ClassInit
// first and only then opens teacher_, the connection the tests use to put rows in and read them
// back. The derived fixtures inherit the suite functions, and since suites run one after another
// they can share the same static pointer.
class ClassTeacherTest : public ::testing::Test {
 protected:
  // The pointer is released from its owner into the static, so TearDownTestSuite has to delete it.
  // When the server cannot start, the pointer is null and why_not_ holds the reason for the skip
  // message.
  static void SetUpTestSuite() { server_ = testing::PostgresServer::Start(&why_not_).release(); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  void SetUp() override {
    // GTEST_SKIP returns from this function only. A derived SetUp goes on after calling it, which
    // is why those ask IsSkipped() before they use teacher_, still null then.
    if (server_ == nullptr) GTEST_SKIP() << "skipped: " << why_not_;
    database_ = server_->CreateDatabase();
    class_.url = server_->Url(database_, "teacher");
    // Named after the database, so the passwords of one test's pupils stay apart from those of
    // another.
    class_.password_file = server_->directory() + "/" + database_ + ".pgpass";
    std::ostringstream out, err;
    // If this fails, teacher_ stays null; GoogleTest does not run a test body after a fatal
    // failure in SetUp.
    ASSERT_EQ(ClassInit(class_, out, err), exit_code::kOk) << err.str();
    teacher_ = postgres::Connect(class_.url);
  }

  // A pupil with a login of its own: its id and its ClassServer.
  std::pair<std::string, ClassServer> AddPupil(const std::string& name) {
    std::ostringstream out, err;
    EXPECT_EQ(ClassAddPupil(class_, name, out, err), exit_code::kOk) << err.str();
    std::smatch match;
    // The match holds iterators into this string, so it needs a name and must outlive the use of
    // match below.
    const std::string printed = out.str();
    // An EXPECT, because ASSERT works only in functions that return void. Without a match the URL
    // comes back empty and the test is already marked as failed.
    EXPECT_TRUE(std::regex_search(printed, match, std::regex("class_server=(\\S+)")));
    const auto id = teacher_->Exec("SELECT id FROM pupils WHERE name = $1", {name});
    // The printed URL carries no password, so the pupil's ClassServer names the password file of
    // the class too; the role in the URL picks the line.
    return {*id.rows.at(0).at(0), {match[1].str(), class_.password_file}};
  }

  static testing::PostgresServer* server_;
  static std::string why_not_;
  std::string database_;
  ClassServer class_;
  std::unique_ptr<postgres::Connection> teacher_;
};

testing::PostgresServer* ClassTeacherTest::server_ = nullptr;
std::string ClassTeacherTest::why_not_;

// 2027-01-10, the report's today.
const std::int64_t kToday = LocalDay(LocalSeconds({2027, 1, 10, 12, 0, 0, 0}));

// `count` answers of a pupil on day kToday + `day`, inserted as a pupil's device sends them.
struct Answers {
  std::string pupil;
  // Relative to kToday: 0 is today, -1 yesterday.
  int day;
  std::string english, russian;
  // As the expected figures show, only kind 1 enters the retention, while a grade of 1 is a lapse
  // for kinds 0 and 1 alike. Grades 2 and up count as remembered.
  int kind, grade;
  std::string affect;
  int count;
  bool retired = false;
  bool undone = false;  // then taken back on the device: a change row names each
};

// Writes the rows through `db` as device 'pc' and numbers them from 1 across the whole call. The
// numbering starts again with the next call, so the answers of one pupil belong in one call; a
// second would reuse the numbers already taken by its first.
void Insert(postgres::Connection& db, const std::vector<Answers>& answers,
            const std::map<std::string, std::string>& ids) {
  int seq = 0;
  for (const Answers& a : answers) {
    const std::string& id = ids.at(a.pupil);
    // Several entries name the same pupil, so the device is usually there already; the conflict
    // clause lets the later ones pass.
    db.Exec("INSERT INTO devices (pupil_id, device) VALUES ($1, 'pc') ON CONFLICT DO NOTHING",
            {id});
    for (int i = 0; i < a.count; ++i) {
      // The phrase number is 1 in each row, so the report can tell cat from dog only by the
      // wording. The row's number also sets its minute after 08:00, so the 23 numbers used for Аня
      // end at 08:23, well inside the intended day and before the report's 15:00.
      db.Exec(
          "INSERT INTO reviews (pupil_id, device, seq, phrase, english, russian, direction, "
          "reviewed_at, grade, answer, duration_ms, kind, retired, affect) "
          "VALUES ($1, 'pc', $2, 1, $3, $4, 0, $5, $6, '', 1000, $7, $8, $9)",
          {id, std::to_string(++seq), a.english, a.russian,
           std::to_string((kToday + a.day) * 86400 + 8 * 3600 + 60 * seq), std::to_string(a.grade),
           std::to_string(a.kind), a.retired ? "true" : "false", a.affect});
      if (a.undone) {
        // Taken before the counter moves on, since the change row uses a number from the same
        // sequence: the first undone answer of Аня is row 5, its change is row 6 and points back
        // to 5.
        const std::string of_seq = std::to_string(seq);
        db.Exec(
            "INSERT INTO review_changes (pupil_id, device, seq, change, of_device, of_seq, "
            "changed_at) VALUES ($1, 'pc', $2, 1, 'pc', $3, 0)",
            {id, std::to_string(++seq), of_seq});
      }
    }
  }
}

// A class of three: Аня reaches a goal of 3 today and the two days before, Борис the two
// days before today only, Вера never answered.
class ClassReportTest : public ClassTeacherTest {
 protected:
  void SetUp() override {
    ClassTeacherTest::SetUp();
    if (IsSkipped()) return;
    // Not in alphabetical order, while the report is expected to list Аня, Борис, Вера: the order
    // must come from the report, not from the ids.
    for (const char* name : {"Вера", "Аня", "Борис"}) {
      // ids_ grows by one in each pass, which makes the roles role_0, role_1 and role_2. They are
      // only texts in the table here; the tests of this fixture log in as the teacher.
      teacher_->Exec("INSERT INTO pupils (name, role) VALUES ($1, $2)",
                     {name, std::string("role_") + std::to_string(ids_.size())});
      ids_[name] = *teacher_->Exec("SELECT id FROM pupils WHERE name = $1", {name}).rows[0][0];
    }
    // With the retired and undone rows left out, today has 2 + 1 = 3 answers, yesterday 3, the day
    // before 4, and day -4 has 3: 13 in the last 7 days. Day -3 is empty, so the streak ends at 3
    // although day -4 reaches the goal. Of the 11 answers of kind 1 in the last 30 days, 8 have a
    // grade above 1, which is 72.7 %.
    Insert(*teacher_,
           {
               {"Аня", 0, "cat", "кошка", 1, 1, "05", 2},
               {"Аня", 0, "dog", "собака", 1, 3, "05", 1},
               {"Аня", 0, "cat", "кошка", 1, 1, "05", 1, true},  // retired: counts nowhere
               {"Аня", 0, "sun", "солнце", 1, 1, "07", 2, false, true},  // undone: nor these
               {"Аня", -1, "cat", "кошка", 1, 1, "05", 1},
               {"Аня", -1, "sun", "солнце", 0, 1, "07", 1},
               {"Аня", -1, "sun", "солнце", 2, 3, "07", 1},
               {"Аня", -2, "dog", "собака", 1, 3, "05", 3},
               {"Аня", -2, "sun", "солнце", 1, 2, "07", 1},
               {"Аня", -4, "dog", "собака", 1, 4, "05", 3},
               {"Аня", -40, "cat", "кошка", 1, 1, "05", 5},
           },
           ids_);
    // Today's single answer is short of the goal but does not break the streak, since the day is
    // not over: the two days before give 2. The tree rows have kinds 0 and 2, so they add a lapse
    // but no retention, and affect 09 does not show among the weakest.
    Insert(*teacher_,
           {
               {"Борис", 0, "cat", "кошка", 1, 1, "05", 1},
               {"Борис", -1, "cat", "кошка", 1, 3, "05", 3},
               {"Борис", -2, "tree", "дерево", 0, 1, "09", 1},
               {"Борис", -2, "tree", "дерево", 2, 3, "09", 2},
           },
           ids_);
    const learning::Fsrs fsrs;
    // Builds a card with a difficulty of 5. Only the stability and the last day differ between the
    // cards, as these are what the expected value of memorized_ depends on.
    const auto card = [&](const char* english, const char* russian, double stability,
                          std::int64_t last_day) {
      learning::CardState state;
      state.memory = {stability, 5};
      state.last_day = last_day;
      state.due_day = last_day + 3;
      return ClassCard{english, russian, state, fsrs.decay()};
    };
    StoreCardStates(*teacher_, ids_["Аня"], "pc",
                    {card("cat", "кошка", 2, kToday - 1), card("dog", "собака", 10, kToday - 2),
                     // the same card from an older state of the log: the later one stays
                     card("dog", "собака", 50, kToday - 9)});
    // Stored again from another device that reviewed it before: not taken.
    StoreCardStates(*teacher_, ids_["Аня"], "pc2", {card("cat", "кошка", 90, kToday - 6)});
    // The sum of the chances to recall each stored card today: cat was last seen 1 day ago with
    // stability 2, dog 2 days ago with stability 10. Had one of the older states won, with
    // stability 50 or 90, the report would give another sum.
    memorized_ = fsrs.Retrievability({2, 5}, 1) + fsrs.Retrievability({10, 5}, 2);
  }

  // Computes the report for a fixed moment, 15:00 on kToday, so the figures do not depend on the
  // day the test is run. Without `since` the report picks its own period of 30 days.
  ClassFigures Figures(std::optional<std::int64_t> since = std::nullopt) {
    ClassReportOptions options;
    options.now = kToday * 86400 + 15 * 3600;
    options.goal = 3;
    options.since_day = since;
    return ComputeClassReport(*teacher_, options);
  }

  std::map<std::string, std::string> ids_;
  // The figure expected for Аня, worked out in SetUp with the same Fsrs formula instead of being
  // written down as a number.
  double memorized_ = 0;
};

using Affects = std::vector<std::pair<std::string, int>>;  // affect, retention in 0.1 %
using Phrases = std::vector<std::pair<std::string, int>>;  // english, lapses

// One pupil's figures in whole numbers, so that they can be compared exactly; ExpectPupils rounds
// the report's fractions to tenths of a percent first.
struct Expected {
  std::string name;
  int recent, streak, retention_reviews;
  int retention_tenths;  // -1: none
  Phrases hardest;
  Affects weakest;
};

// Compares by position, so the order of the pupils is checked along with their figures.
void ExpectPupils(const ClassFigures& figures, const std::vector<Expected>& expected) {
  // Fatal, because the loop indexes figures.pupils by the expected count. It leaves this helper
  // only; the calling test goes on.
  ASSERT_EQ(figures.pupils.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const PupilFigures& got = figures.pupils[i];
    const Expected& want = expected[i];
    SCOPED_TRACE(want.name);
    EXPECT_EQ(got.name, want.name);
    EXPECT_EQ(got.answers_recent, want.recent);
    EXPECT_EQ(got.streak, want.streak);
    EXPECT_EQ(got.retention_reviews, want.retention_reviews);
    // 8 of 11 is 0.72727, which becomes 727. A pupil without reviews has no retention at all, and
    // -1 keeps that apart from a real 0 %.
    EXPECT_EQ(got.retention ? std::lround(*got.retention * 1000) : -1, want.retention_tenths);
    Phrases hardest;
    // Only the English wording and the count are kept; the Russian one is checked in the class
    // list and in the printed forms.
    for (const PhraseLapses& p : got.hardest) hardest.push_back({p.english, p.lapses});
    EXPECT_EQ(hardest, want.hardest);
    Affects weakest;
    for (const auto& a : got.weakest_affects) {
      weakest.push_back({a.affect, static_cast<int>(std::lround(a.retention * 1000))});
    }
    EXPECT_EQ(weakest, want.weakest);
  }
}

TEST_F(ClassReportTest, TheFiguresOfEachPupilAndOfTheClass) {
  const ClassFigures figures = Figures();
  // Thirty days with today as the last, hence 29 back.
  EXPECT_EQ(figures.first_day, kToday - 29);
  ExpectPupils(figures,
               {
                   {"Аня", 13, 3, 11, 727, {{"cat", 3}, {"sun", 1}}, {{"05", 700}, {"07", 1000}}},
                   {"Борис", 7, 2, 4, 750, {{"cat", 1}, {"tree", 1}}, {{"05", 750}}},
                   {"Вера", 0, 0, 0, -1, {}, {}},
               });
  EXPECT_NEAR(figures.pupils[0].memorized, memorized_, 1e-6);
  // Борис has answers but no stored card states: this figure is read from the states, not worked
  // out from the answers.
  EXPECT_EQ(figures.pupils[1].memorized, 0);
  // The number after the wordings is the lapses, the last one the pupils who lapsed: cat has 3
  // from Аня and 1 from Борис, so 4 lapses by 2 pupils.
  EXPECT_EQ(figures.class_phrases,
            (std::vector<PhraseLapses>{
                {"cat", "кошка", 4, 2}, {"sun", "солнце", 1, 1}, {"tree", "дерево", 1, 1}}));
}

TEST_F(ClassReportTest, SinceMovesThePeriodOfEveryFigure) {
  // Further back: the answers of 40 days ago count, the streak stays the days in a row.
  ExpectPupils(Figures(kToday - 45),
               {
                   {"Аня", 13, 3, 16, 500, {{"cat", 8}, {"sun", 1}}, {{"05", 467}, {"07", 1000}}},
                   {"Борис", 7, 2, 4, 750, {{"cat", 1}, {"tree", 1}}, {{"05", 750}}},
                   {"Вера", 0, 0, 0, -1, {}, {}},
               });
  // Since yesterday: the last 7 days, the days in a row and the retention start there.
  ExpectPupils(Figures(kToday - 1),
               {
                   {"Аня", 6, 2, 4, 250, {{"cat", 3}, {"sun", 1}}, {{"05", 250}}},
                   {"Борис", 4, 1, 4, 750, {{"cat", 1}}, {{"05", 750}}},
                   {"Вера", 0, 0, 0, -1, {}, {}},
               });
}

TEST_F(ClassReportTest, TheTextAndTheCsvForms) {
  const ClassFigures figures = Figures();
  const std::string text = FormatClassReport(figures, false);
  EXPECT_THAT(text, HasSubstr("; the period 2026-12-12 to 2027-01-10; the goal 3 answers a day\n"));
  // The padding has to count characters: Cyrillic letters take two bytes each in UTF-8, and
  // padding by bytes would shift the figures of these rows against the header.
  EXPECT_THAT(text,
              HasSubstr("Pupil  Last 7 days  Days in a row  Memorized  Retention (later days)\n"
                        "Аня             13              3        1.9  72.7 % of 11\n"
                        "Борис            7              2        0.0  75.0 % of 4\n"
                        "Вера             0              0        0.0  no reviews\n"));
  EXPECT_THAT(text, HasSubstr("Аня\n"
                              "  Hardest phrases:   3 lapses  cat — кошка\n"
                              "                      1 lapse  sun — солнце\n"
                              "  Weakest affects: 05 70.0 % of 10, 07 100.0 % of 1\n"));
  EXPECT_THAT(text, HasSubstr("The phrases most pupils lapsed on:\n"
                              "    2 pupils,   4 lapses  cat — кошка\n"));

  const std::string csv = FormatClassReport(figures, true);
  // Lines end in CRLF. The lists inside one field are joined with semicolons, so they need no
  // quotes; a comma there would split the field.
  EXPECT_THAT(csv, HasSubstr("pupil,answers_last_7_days,days_in_a_row,memorized,"
                             "retention_percent,retention_reviews,hardest_phrases,"
                             "weakest_affects\r\n"
                             "Аня,13,3,1.9,72.7,11,cat — кошка (3); sun — солнце (1),"
                             "05 70.0 % of 10; 07 100.0 % of 1\r\n"));
  // No reviews gives an empty percentage, not 0.0, so a spreadsheet does not take the pupil for
  // one who forgot everything.
  EXPECT_THAT(csv, HasSubstr("Вера,0,0,0.0,,0,,\r\n"));
  EXPECT_THAT(csv, HasSubstr("\r\nenglish,russian,pupils_lapsed,lapses\r\ncat,кошка,2,4\r\n"));
}

TEST_F(ClassReportTest, TheCommandLineReachesTheReport) {
  std::vector<std::string> args{"veska-data", "class",      "report", "--server", class_.url,
                                "--since",    "2027-01-09", "--goal", "3",        "--csv"};
  // argv points into the strings of args, so args must not change or go away until Main returns.
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  std::ostringstream out, err;
  ASSERT_EQ(Main(static_cast<int>(argv.size()), argv.data(), out, err), exit_code::kOk)
      << err.str();
  // Nothing here sets the moment the report takes as now, so no figures are checked, only the
  // header and that a pupil is listed.
  EXPECT_THAT(out.str(), ::testing::StartsWith("pupil,answers_last_7_days,"));
  EXPECT_THAT(out.str(), HasSubstr("\r\nБорис,"));
}

TEST_F(ClassReportTest, TextsAPupilCouldStoreAreShownAsText) {
  // A pupil's role stores its own wordings: a formula, quotes, commas, a terminal's escape.
  teacher_->Exec("UPDATE pupils SET name = $1 WHERE name = 'Вера'", {"Вера \"В\", 3Б"});
  // ids_ still has the pupil under the old name; the rename leaves the id as it is, so the lookup
  // works.
  Insert(*teacher_, {{"Вера", 0, "=HYPERLINK(\"x\")", "a,b\x1b[2J", 1, 1, "", 1}}, ids_);
  const ClassFigures figures = Figures();
  const std::string csv = FormatClassReport(figures, true);
  // The name holds quotes and a comma, so the field is quoted and its quotes doubled. The phrase
  // starts with =, which a spreadsheet would run as a formula, and gets an apostrophe in front;
  // the escape character becomes a question mark. An empty affect is shown as (none).
  EXPECT_THAT(csv, HasSubstr("\r\n\"Вера \"\"В\"\", 3Б\",1,0,0.0,0.0,1,"
                             "\"'=HYPERLINK(\"\"x\"\") — a,b?[2J (1)\",(none) 0.0 % of 1\r\n"));
  EXPECT_THAT(csv, HasSubstr("\r\n\"'=HYPERLINK(\"\"x\"\")\",\"a,b?[2J\",1,1\r\n"));
  // The plain text needs no apostrophe or quotes, but the escape character is replaced here too,
  // as a terminal would act on it.
  EXPECT_THAT(FormatClassReport(figures, false), HasSubstr("=HYPERLINK(\"x\") — a,b?[2J\n"));
}

TEST_F(ClassTeacherTest, APupilsRoleIsRefusedTheOthersRowsAndTheDecks) {
  const auto [anya_id, anya_server] = AddPupil("Аня");
  // Plain variables instead of the structured binding, which a lambda cannot capture before C++20;
  // the refusals below capture both ids.
  const std::string anya = anya_id, boris = AddPupil("Борис").first;
  const ClassServer anya_login = anya_server;
  // Stored by the teacher, so that the table has a row of another pupil that the pupil's queries
  // could wrongly show.
  StoreCardStates(*teacher_, boris, "pc",
                  {{"cat", "кошка", {{}, {3, 5}, 0, 100, 103, 1, 0}, -0.15}});
  const auto pupil = postgres::Connect(anya_login.url, anya_login.password_file);
  // Its own answers are counted by day although it cannot write the counts itself.
  pupil->Exec("INSERT INTO devices (pupil_id, device) VALUES ($1, 'pc')", {anya});
  pupil->Exec(
      "INSERT INTO reviews (pupil_id, device, seq, phrase, english, russian, direction, "
      "reviewed_at, grade, answer, duration_ms, kind) "
      "VALUES ($1, 'pc', 1, 7, 'dog', 'собака', 0, 86400 * 100 + 5, 3, 'dog', 900, 0)",
      {anya});
  // The time sent is 5 seconds into day 100, so the server has counted one answer under day 100.
  EXPECT_EQ(pupil->Exec("SELECT pupil_id, day, answers FROM class_days").rows,
            (std::vector<std::vector<Value>>{{anya, "100", "1"}}));
  StoreCardStates(*pupil, anya, "pc",
                  {{"dog", "собака", {{}, {3, 5}, 100, 100, 103, 1, 0}, -0.15}});
  // There is no WHERE, and Борис's cat is in the table; the server itself leaves it out for this
  // role.
  EXPECT_EQ(pupil->Exec("SELECT pupil_id, english FROM class_cards").rows,
            (std::vector<std::vector<Value>>{{anya, "dog"}}));

  // Gives the SQLSTATE of the refusal, or an empty text when the statement goes through. The empty
  // text differs from the expected code, so a statement that was let through fails the check.
  const auto refusal = [](auto statement) -> std::string {
    try {
      statement();
    } catch (const PostgresError& error) {
      return error.sqlstate();
    }
    return "";
  };
  const std::string denied = postgres::kInsufficientPrivilege;
  EXPECT_EQ(refusal([&] {
              StoreCardStates(*pupil, boris, "pc",
                              {{"cat", "кошка", {{}, {99, 1}, 0, 200, 203, 0, 0}, -0.15}});
            }),
            denied);
  EXPECT_EQ(refusal([&] { pupil->Exec("INSERT INTO class_days VALUES ($1, 1, 1000)", {anya}); }),
            denied);
  EXPECT_EQ(refusal([&] { pupil->Exec("UPDATE class_days SET answers = 1000"); }), denied);
  // Refused outright although the pupil has a row of its own there, so this is a lack of the
  // privilege and not a filter that finds nothing to delete.
  EXPECT_EQ(refusal([&] { pupil->Exec("DELETE FROM class_cards"); }), denied);
  EXPECT_EQ(refusal([&] { pupil->Exec("INSERT INTO decks (name, version) VALUES ('mine', 1)"); }),
            denied);
  // No deck has been published, yet the code expected is the one for the privilege: PostgreSQL
  // checks that before it looks at the row.
  EXPECT_EQ(refusal([&] { pupil->Exec("INSERT INTO deck_phrases VALUES (1, 1, 'a', 'b', '01')"); }),
            denied);
  // Another pupil's rows are not there for it, and the report is not its to read.
  EXPECT_TRUE(pupil->Exec("SELECT * FROM class_cards WHERE pupil_id = $1", {boris}).rows.empty());
  // Still the 3 the teacher stored, not the 99 of the refused call.
  EXPECT_EQ(
      *teacher_->Exec("SELECT stability FROM class_cards WHERE pupil_id = $1", {boris}).rows[0][0],
      "3");
  std::ostringstream out, err;
  EXPECT_EQ(ClassReport(anya_login, {}, out, err), exit_code::kProblems);
  EXPECT_THAT(err.str(), HasSubstr("the report is the teacher's"));
}

TEST_F(ClassTeacherTest, APushStoresTheStatesOfTheCardsItsAnswersMoved) {
  const auto [anya, login] = AddPupil("Аня");
  const std::string home = server_->directory() + "/push-" + database_;
  std::filesystem::create_directories(home);
  Options options(HostFileSystem());
  options.working_directory = home;
  const std::int64_t day = kToday;
  // The card states travel as arrays: quotes, backslashes, commas and braces stay text.
  const auto english = [](int phrase) {
    // These are the characters PostgreSQL gives a meaning inside an array literal, and the word it
    // reads as a null when unquoted. The number at the end of "phrase" keeps the wordings apart
    // and in the order of the phrases.
    return "phrase " + std::to_string(phrase) + " \"q\", \\ {x} NULL";
  };
  const auto answer = [&](int phrase, std::int64_t on, learning::Grade grade) {
    // Opened and closed for each answer, so nothing holds the log open when the push reads it.
    learning::ReviewHistory history(learning::HistoryPath(home));
    // The log keeps its wordings in CP866, so the Russian is given as bytes; the class is expected
    // to hold it as "да" in UTF-8.
    const learning::PhraseWording wording{phrase, english(phrase),
                                          "\xa4\xa0 " + std::to_string(phrase)};
    history.Record({2, phrase, learning::Direction::kEnglishToRussian}, on * 86400 + 36000, grade,
                   "x", 900, &wording);
  };
  answer(1, day - 3, learning::Grade::kGood);
  answer(2, day - 3, learning::Grade::kAgain);
  answer(1, day, learning::Grade::kAgain);
  std::ostringstream out, err;
  ASSERT_EQ(ClassLink(options, login, 2, "Аня", out, err), exit_code::kOk) << err.str();
  ASSERT_EQ(ClassPush(options, login, 2, out, err), exit_code::kOk) << err.str();

  const auto rows = teacher_
                        ->Exec(
                            "SELECT english, russian, direction, last_day, due_day, lapses, "
                            "decay, stability FROM class_cards ORDER BY english")
                        .rows;
  const std::vector<learning::CardState> cards =
      learning::ReviewHistory(learning::HistoryPath(home)).Cards(2);
  // Both lists must have two entries before the loop indexes them side by side.
  ASSERT_EQ(rows.size(), 2u);
  ASSERT_EQ(cards.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    const learning::CardState& card = cards[i];
    const std::string phrase = std::to_string(card.key.phrase);
    // The columns up to the stability are compared as text. The stability comes last and is
    // compared as a number below, where EXPECT_DOUBLE_EQ accepts only a few units in the last
    // place, so it must travel with its full precision.
    EXPECT_EQ(std::vector<Value>(rows[i].begin(), rows[i].end() - 1),
              (std::vector<Value>{english(card.key.phrase), "да " + phrase, "1",
                                  std::to_string(card.last_day), std::to_string(card.due_day),
                                  std::to_string(card.lapses), "-0.1542"}));
    EXPECT_DOUBLE_EQ(std::stod(*rows[i].back()), card.memory.stability);
  }
  // Three answers on two days: both phrases three days ago, phrase 1 again today.
  EXPECT_EQ(
      teacher_->Exec("SELECT day - $1, answers FROM class_days ORDER BY day", {std::to_string(day)})
          .rows,
      (std::vector<std::vector<Value>>{{"-3", "2"}, {"0", "1"}}));
  // A later answer moves phrase 2 only; the next push stores that, and phrase 1 stays.
  answer(2, day, learning::Grade::kGood);
  ASSERT_EQ(ClassPush(options, login, 2, out, err), exit_code::kOk) << err.str();
  EXPECT_EQ(*teacher_
                 ->Exec("SELECT last_day - $1 FROM class_cards WHERE english = $2",
                        {std::to_string(day), english(2)})
                 .rows[0][0],
            "0");
  // Asks the server again at each call, so the two checks below compare the count before and after
  // the repeated insert.
  const auto today_answers = [&] {
    return *teacher_->Exec("SELECT answers FROM class_days WHERE day = $1", {std::to_string(day)})
                .rows[0][0];
  };
  EXPECT_EQ(today_answers(), "2");
  // A row sent again is stored once, and counted once.
  teacher_->Exec(
      "INSERT INTO reviews SELECT * FROM reviews WHERE reviewed_at / 86400 = $1 "
      "ON CONFLICT DO NOTHING",
      {std::to_string(day)});
  // The conflicting rows are skipped by the insert, and the count must follow the rows stored, not
  // the rows sent.
  EXPECT_EQ(today_answers(), "2");
}

// A pupil's working directory, whose dictionary the decks go into.
class ClassDecksTest : public ClassTeacherTest {
 protected:
  // The affects are imported before any deck, since the phrases of the decks refer to them by
  // their two-digit codes. The working directory carries the database's name, so no test finds the
  // dictionary of another.
  void SetUp() override {
    ClassTeacherTest::SetUp();
    if (IsSkipped()) return;
    home_ = server_->directory() + "/home-" + database_;
    std::filesystem::create_directories(home_ + "/DAT");
    options_.working_directory = home_;
    options_.owner = "TestOwner123";
    // The temporary stream is closed at the end of this statement, so the import below reads a
    // finished file.
    std::ofstream(home_ + "/affects.tsv") << "01\tБЕЗ ЭМОЦИЙ\n05\tрадость\n";
    std::ostringstream out, err;
    ASSERT_EQ(Import(options_, home_ + "/affects.tsv", out, err), exit_code::kOk) << err.str();
    pupil_ = AddPupil("Аня").second;
  }

  // Writes `text` over the last deck file and publishes it as the teacher. The output streams are
  // cleared first, so a check sees the messages of this call alone.
  int Publish(const std::string& text, const std::string& deck) {
    std::ofstream(home_ + "/deck.tsv", std::ios::trunc) << text;
    out_.str("");
    err_.str("");
    return ClassPublish(class_, home_ + "/deck.tsv", deck, std::nullopt, out_, err_);
  }
  // Pulls with the pupil's login. The tests never link the learner first, so pulling decks works
  // without a link.
  int Pull(int learner = 2) {
    out_.str("");
    err_.str("");
    return ClassPullDecks(options_, pupil_, learner, out_, err_);
  }
  // The whole dictionary as exported text, which lets a test compare numbers, wordings and affects
  // in one step.
  std::string Dictionary() {
    std::ostringstream out, err;
    EXPECT_EQ(Export(options_, false, "", out, err), exit_code::kOk) << err.str();
    return out.str();
  }
  std::vector<int> DeckPhrases(const std::string& deck) {
    return learning::ReviewHistory(learning::HistoryPath(home_)).DeckPhrases(deck);
  }

  std::string home_;
  Options options_{HostFileSystem()};
  ClassServer pupil_;
  std::ostringstream out_, err_;
};

TEST_F(ClassDecksTest, APublishedDeckIsStoredAsTextAndAVersionOnlyWhenItChanged) {
  // The name and the wording carry quotes, a backslash and a statement of their own; reading them
  // back unchanged shows that they went to the server as values.
  const std::string deck = "x'); DROP TABLE decks; -- \\ \"q\"; y";
  const std::string english = "it's \"so\"; \\n";
  ASSERT_EQ(Publish("number\tenglish\trussian\taffect\n"
                    "1\t" +
                        english +
                        "\tвот; 'так'\t05\n"
                        "2\thello\tпривет\t\n",
                    deck),
            exit_code::kOk)
      << err_.str();
  EXPECT_THAT(out_.str(), HasSubstr("version 1, 2 phrases"));
  // The empty affect of phrase 2 is stored as empty; a code is filled in only when a pupil imports
  // it.
  EXPECT_EQ(teacher_
                ->Exec("SELECT d.name, d.version, p.number, p.english, p.russian, p.affect "
                       "FROM decks d JOIN deck_phrases p ON p.deck_id = d.id ORDER BY number")
                .rows,
            (std::vector<std::vector<Value>>{{deck, "1", "1", english, "вот; 'так'", "05"},
                                             {deck, "1", "2", "hello", "привет", ""}}));
  // The same phrases again, in another order: no new version.
  ASSERT_EQ(Publish("2\thello\tпривет\t\n1\t" + english + "\tвот; 'так'\t05\n", deck),
            exit_code::kOk);
  EXPECT_THAT(out_.str(), HasSubstr("at version 1 with these 2 phrases already; nothing to do"));
  // Fewer phrases are a change as well, so this becomes version 2.
  ASSERT_EQ(Publish("1\thello\tпривет\t\n", deck), exit_code::kOk);
  EXPECT_THAT(out_.str(), HasSubstr("version 2, 1 phrases"));
  // A file the import would refuse is refused, and nothing is stored.
  EXPECT_EQ(Publish("1\thello\tпривет\t123\n", deck), exit_code::kProblems);
  EXPECT_THAT(err_.str(), HasSubstr("nothing was published"));
  // Each version has its own row in decks, so the two published versions give 2 and the refused
  // file added none.
  EXPECT_EQ(*teacher_->Exec("SELECT count(*) FROM decks").rows[0][0], "2");
}

TEST_F(ClassDecksTest, APulledVersionIsImportedOnceWithItsDeck) {
  const std::string deck = "Урок 1; \"travel\"";
  // The wording starts with a quote and has another inside: in these tables quotes are text and
  // not a way to enclose a field.
  ASSERT_EQ(Publish("1\t\"Quoted,\" he said\tон сказал\t05\n2\thello\tпривет\t\n", deck),
            exit_code::kOk)
      << err_.str();
  ASSERT_EQ(Pull(), exit_code::kOk) << err_.str();
  EXPECT_THAT(out_.str(), HasSubstr("the deck " + deck + " version 1 is in the dictionary"));
  // The phrase published without an affect gets 01 on import.
  EXPECT_EQ(Dictionary(),
            "number\tenglish\trussian\taffect\n"
            "1\t\"Quoted,\" he said\tон сказал\t05\n"
            "2\thello\tпривет\t01\n");
  EXPECT_EQ(DeckPhrases(deck), (std::vector<int>{1, 2}));
  // The version taken is kept as a setting of the learner. It is what the next pull compares with,
  // and why learner 3, who has none yet, takes version 1 again below.
  EXPECT_EQ(learning::ReviewHistory(learning::HistoryPath(home_))
                .LearnerSettings(2)
                .at(DeckVersionSetting(deck)),
            "1");

  // Nothing new: nothing imported. Another learner of the directory adds no phrase twice.
  ASSERT_EQ(Pull(), exit_code::kOk) << err_.str();
  EXPECT_THAT(out_.str(), HasSubstr("no deck newer"));
  ASSERT_EQ(Pull(3), exit_code::kOk) << err_.str();
  EXPECT_THAT(out_.str(), HasSubstr("version 1 is in the dictionary"));

  // Version 2 adds a phrase: only that one comes, and the deck holds all three.
  ASSERT_EQ(Publish("1\t\"Quoted,\" he said\tон сказал\t05\n2\thello\tпривет\t\n"
                    "3\tbye\tпока\t05\n",
                    deck),
            exit_code::kOk);
  ASSERT_EQ(Pull(), exit_code::kOk) << err_.str();
  // Phrases 1 and 2 are there once, although learners 2 and 3 both took version 1 and learner 2
  // now took version 2, which repeats them.
  EXPECT_EQ(Dictionary(),
            "number\tenglish\trussian\taffect\n"
            "1\t\"Quoted,\" he said\tон сказал\t05\n"
            "2\thello\tпривет\t01\n"
            "3\tbye\tпока\t05\n");
  EXPECT_EQ(DeckPhrases(deck), (std::vector<int>{1, 2, 3}));
}

// Usage errors of the teacher's commands are answered before any connection is tried.
TEST(ClassTeacherCommandLineTest, UsageErrorsSayWhatIsWrong) {
  // `problem` is only a part of the message, enough to show which check answered.
  const struct {
    std::vector<std::string> args;
    std::string problem;
  } cases[] = {
      {{"report", "--since", "2027-13-01"}, "--since takes a date YYYY-MM-DD"},
      {{"report", "--since", "2027-01-01T10:00"}, "--since takes a date YYYY-MM-DD"},
      {{"report", "--goal", "-1"}, "--goal takes the day's goal"},
      {{"report", "extra"}, "unexpected argument 'extra'"},
      {{"publish", "--deck", "d"}, "publish takes the FILE"},
      {{"publish", "f.tsv"}, "publish names the deck"},
      {{"publish", "f.tsv", "--deck", "a\x1b"}, "control character U+001B"},
      {{"publish", "f.tsv", "--deck", "d", "--phrases", "en"}, "english,russian or"},
      {{"publish", "f.tsv", "--deck", "d", "--affect", "05"}, "--affect goes with --phrases"},
      {{"pull-decks"}, "a learner from 1 to 5"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"veska-data", "class"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    std::ostringstream out, err;
    // No case names a server, so an attempt to connect would end with another exit code or
    // message.
    EXPECT_EQ(Main(static_cast<int>(argv.size()), argv.data(), out, err), exit_code::kUsage)
        << args.back();
    EXPECT_THAT(err.str(), HasSubstr(c.problem)) << args.back();
  }
}

}  // namespace
}  // namespace veska::tools
