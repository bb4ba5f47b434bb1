// The class database on a private PostgreSQL server (tests/support/postgres_server.h):
// the schema from empty, run again, upgraded; and who may do what, as the server itself
// enforces it for a pupil's role logged in with the password add-pupil wrote.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <tuple>

#include "class_commands.h"
#include "learning/review_history.h"
#include "platform/clock.h"
#include "platform/cp866.h"
#include "platform/file_system.h"
#include "platform/postgres.h"
#include "review_commands.h"
#include "tests/support/postgres_server.h"
#include "veska_data.h"

namespace veska::tools {
namespace {

using postgres::PostgresError;
using postgres::Value;
using ::testing::HasSubstr;
using ::testing::Not;

// Local time as seconds, 09:00 unless told otherwise, so that tests can name only the day when the
// hour does not matter.
std::int64_t At(int year, int month, int day, int hour = 9, int minute = 0) {
  return LocalSeconds(LocalDateTime{year, month, day, hour, minute, 0, 0});
}

// Gives each test an empty database on a server shared by its suite. Unlike a fixture that makes
// the class itself, it leaves Init to the tests, since some check what happens before it.
// ClassPushTest and ClassPullTest inherit the suite functions, so each of these suites starts and
// deletes a server of its own; a test that stops the server must start it again for the tests
// after it.
class ClassTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = testing::PostgresServer::Start(&why_not_).release(); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  void SetUp() override {
    // This leaves only this SetUp; the derived ones check IsSkipped() before they go on.
    if (server_ == nullptr) GTEST_SKIP() << "skipped: " << why_not_;
    database_ = server_->CreateDatabase();
    class_.url = server_->Url(database_, "teacher");
    class_.password_file = server_->directory() + "/" + database_ + ".pgpass";
  }

  // Brings the class to version `up_to`; 0 stands for the newest.
  int Init(int up_to = 0) {
    out_.str("");
    err_.str("");
    return ClassInit(class_, out_, err_, up_to);
  }

  // A new connection at each call, which follows class_.url when a test changes it and still works
  // after the server was stopped and started, when an older connection would be dead.
  std::unique_ptr<postgres::Connection> Teacher() { return postgres::Connect(class_.url); }

  // Adds the pupil `name`; its class_server= URL.
  std::string AddPupil(const std::string& name) {
    // Cleared first, so the search below finds the URL of this pupil and not that of the one
    // before.
    out_.str("");
    err_.str("");
    EXPECT_EQ(ClassAddPupil(class_, name, out_, err_), exit_code::kOk) << err_.str();
    std::smatch match;
    const std::string printed = out_.str();
    EXPECT_TRUE(std::regex_search(printed, match, std::regex("class_server=(\\S+)"))) << printed;
    // On a failed match the URL is empty; the EXPECT above has already reported it with the text
    // that was printed.
    return match.size() > 1 ? match[1].str() : "";
  }

  static testing::PostgresServer* server_;
  static std::string why_not_;
  std::string database_;
  ClassServer class_;
  std::ostringstream out_, err_;
};

testing::PostgresServer* ClassTest::server_ = nullptr;
std::string ClassTest::why_not_;

// The class tables, with their columns and indexes, as the catalogue lists them.
std::string SchemaText(postgres::Connection& db) {
  // Both queries are sorted, so equal schemas give equal text and one comparison shows whether a
  // second Init changed anything. Column types are not part of it.
  std::string text;
  for (const auto& row :
       db.Exec("SELECT table_name || '.' || column_name FROM information_schema.columns "
               "WHERE table_schema = 'public' ORDER BY 1")
           .rows) {
    text += *row[0] + "\n";
  }
  for (const auto& row :
       db.Exec("SELECT indexname FROM pg_indexes WHERE schemaname = 'public' ORDER BY 1").rows) {
    text += *row[0] + "\n";
  }
  return text;
}

TEST_F(ClassTest, InitCreatesTheSchemaOnceAndUpgradesAnOlderOne) {
  // Stops at version 1 to have an older class to upgrade.
  ASSERT_EQ(Init(1), exit_code::kOk) << err_.str();
  EXPECT_THAT(out_.str(), HasSubstr("at version 1 (created)"));
  const auto db = Teacher();
  EXPECT_EQ(ClassSchemaVersion(*db), 1);
  // This index comes with a later migration; its absence here and presence below show that the
  // upgrade really ran the steps in between.
  EXPECT_THAT(SchemaText(*db), Not(HasSubstr("reviews_by_time")));

  // A class is at version n once the first n migrations have run, so the newest version is their
  // count.
  const std::string newest = std::to_string(ClassMigrations().size());
  ASSERT_EQ(Init(), exit_code::kOk) << err_.str();
  EXPECT_THAT(out_.str(), HasSubstr("at version " + newest + " (upgraded from 1)"));
  EXPECT_EQ(std::to_string(ClassSchemaVersion(*db)), newest);
  const std::string schema = SchemaText(*db);
  EXPECT_THAT(schema, HasSubstr("reviews_by_time"));
  EXPECT_THAT(schema, HasSubstr("reviews.seq"));
  EXPECT_THAT(schema, HasSubstr("reviews.affect"));
  EXPECT_THAT(schema, HasSubstr("review_changes.of_seq"));
  EXPECT_THAT(schema, HasSubstr("deck_phrases.english"));

  ASSERT_EQ(Init(), exit_code::kOk) << err_.str();
  EXPECT_THAT(out_.str(), HasSubstr("at version " + newest + " already; nothing to do"));
  // Running Init again must leave the columns and indexes as they were, not only report that there
  // was nothing to do.
  EXPECT_EQ(SchemaText(*db), schema);
}

TEST_F(ClassTest, InitFromEmptyGoesToTheNewestVersionAndRefusesAForeignDatabase) {
  ASSERT_EQ(Init(), exit_code::kOk) << err_.str();
  EXPECT_THAT(out_.str(),
              HasSubstr("at version " + std::to_string(ClassMigrations().size()) + " (created)"));

  // Another application's database is not taken over.
  class_.url = server_->Url(server_->CreateDatabase(), "teacher");
  Teacher()->ExecScript("CREATE TABLE marks (pupil text)");
  EXPECT_EQ(Init(), exit_code::kProblems);
  EXPECT_THAT(err_.str(), HasSubstr("holds other tables"));
  // Version 0 means there is no class: the refused Init left no version behind.
  EXPECT_EQ(ClassSchemaVersion(*Teacher()), 0);
}

// Adds the device pc1 of `pupil` through `db`.
void AddDevice(postgres::Connection& db, const std::string& pupil) {
  db.Exec("INSERT INTO devices (pupil_id, device) VALUES ($1, 'pc1')", {pupil});
}

// Adds one review of `pupil` made on pc1 through `db`.
void AddReview(postgres::Connection& db, const std::string& pupil, const std::string& seq,
               const std::string& answer) {
  // Only the pupil, the number and the answer vary. The grade is 3 in each row, which the last
  // check of the role test relies on.
  db.Exec(
      "INSERT INTO reviews (pupil_id, device, seq, phrase, english, russian, direction, "
      "reviewed_at, grade, answer, duration_ms, kind) "
      "VALUES ($1, 'pc1', $2, 7, 'hello', 'привет', 0, 1800000000, 3, $3, 900, 1)",
      {pupil, seq, answer});
}

// The SQLSTATE of what `statement` throws; "" when it does not.
template <typename Statement>
std::string Refusal(Statement statement) {
  // An exception of another type is not caught and fails the test, so a wrong kind of error is not
  // taken for a refusal.
  try {
    statement();
  } catch (const PostgresError& error) {
    return error.sqlstate();
  }
  return "";
}

TEST_F(ClassTest, APupilsRoleAddsAndReadsOnlyItsOwnRows) {
  ASSERT_EQ(Init(), exit_code::kOk) << err_.str();
  const std::string url_a = AddPupil("Аня");
  const std::string printed = out_.str();
  // A hostile name is a name: stored as it is, no statement of its own.
  const std::string hostile = "Bob'); DROP TABLE reviews; -- \\ \"x\"";
  AddPupil(hostile);

  // The password file holds both pupils' lines, mode 0600; nothing printed holds one.
  struct stat st {};
  ASSERT_EQ(::stat(class_.password_file.c_str(), &st), 0);
  // The mask keeps the permission bits only, as st_mode also holds the file type.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::ifstream file(class_.password_file);
  std::string line_a, line_b;
  std::getline(file, line_a);
  std::getline(file, line_b);
  // The password is the last field of a password file line, after the last colon. Lines are added
  // in the order of the pupils, so the first is that of Аня.
  const std::string password_a = line_a.substr(line_a.rfind(':') + 1);
  EXPECT_EQ(password_a.size(), 24u);
  EXPECT_THAT(printed, Not(HasSubstr(password_a)));
  // Roles belong to the whole PostgreSQL server, not to one database, so the name carries the
  // database to keep the pupils of two classes apart.
  EXPECT_THAT(url_a, HasSubstr("user=" + database_ + "_pupil_1"));

  const auto teacher = Teacher();
  const auto pupils = teacher->Exec("SELECT id, name FROM pupils ORDER BY id").rows;
  ASSERT_EQ(pupils.size(), 2u);
  EXPECT_EQ(pupils[1][1], hostile);
  // Ids rise in the order the pupils were added, so `a` is Аня and `b` the pupil with the hostile
  // name.
  const std::string a = *pupils[0][0], b = *pupils[1][0];
  AddDevice(*teacher, b);
  // Put in by the teacher, so that there is a row the pupil must not see.
  AddReview(*teacher, b, "1", "b's answer");

  // Without the password file the server lets no pupil in.
  EXPECT_THROW(postgres::Connect(url_a, server_->directory() + "/none"), PostgresError);
  const auto pupil = postgres::Connect(url_a, class_.password_file);
  AddDevice(*pupil, a);
  AddReview(*pupil, a, "1", "a's answer");
  // Asked without a WHERE: two answers are stored, and the server shows this role only its own.
  const auto seen = pupil->Exec("SELECT pupil_id, answer FROM reviews").rows;
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0][1], "a's answer");
  // Asking for the other pupil by id is no error; the rows are simply not there for this role.
  EXPECT_TRUE(pupil->Exec("SELECT * FROM reviews WHERE pupil_id = $1", {b}).rows.empty());
  EXPECT_EQ(pupil->Exec("SELECT name FROM pupils").rows.size(), 1u);

  // Refused by the server: another pupil's rows, a deck, changing an answer.
  const std::string denied = postgres::kInsufficientPrivilege;
  // Number 2, because number 1 of this pupil and device exists already: a refusal must come from
  // the role's rights and not from a duplicate key.
  EXPECT_EQ(Refusal([&] { AddReview(*pupil, b, "2", "forged"); }), denied);
  EXPECT_EQ(Refusal([&] {
              pupil->Exec("INSERT INTO devices (pupil_id, device) VALUES ($1, 'pc2')", {b});
            }),
            denied);
  EXPECT_EQ(Refusal([&] {
              pupil->Exec("INSERT INTO pupils (name, role) VALUES ($1, current_user)", {"me"});
            }),
            denied);
  EXPECT_EQ(
      Refusal([&] { pupil->Exec("INSERT INTO decks (name, version) VALUES ($1, 1)", {"mine"}); }),
      denied);
  EXPECT_EQ(Refusal([&] { pupil->Exec("SELECT class_add_pupil($1, $2)", {"Eve", "x"}); }), denied);
  // The pupil does have a row here, so the refusal covers its own answers too: what has been sent
  // cannot be changed by the role that sent it.
  EXPECT_EQ(Refusal([&] { pupil->Exec("UPDATE reviews SET grade = 4"); }), denied);
  EXPECT_EQ(Refusal([&] { pupil->Exec("DELETE FROM reviews"); }), denied);
  // The same statement is run for both pupils: refused for `b`, accepted for `a`. That shows the
  // refusal depends on whose row it is and not on a mistake in the statement.
  const std::string change =
      "INSERT INTO review_changes (pupil_id, device, seq, change, of_device, of_seq, "
      "changed_at) VALUES ($1, 'pc1', 2, 2, 'pc1', 1, 0)";
  EXPECT_EQ(Refusal([&] { pupil->Exec(change, {b}); }), denied);
  pupil->Exec(change, {a});
  EXPECT_EQ(pupil->Exec("SELECT * FROM review_changes").rows.size(), 1u);
  EXPECT_TRUE(pupil->Exec("SELECT * FROM decks").rows.empty());  // reading them is allowed

  // The teacher reads everything, but the log only grows, for the teacher too.
  EXPECT_EQ(teacher->Exec("SELECT * FROM reviews").rows.size(), 2u);
  // Any SQLSTATE will do here: the teacher is stopped by a rule of the log, whose code need not be
  // that of a lacking privilege.
  EXPECT_NE(Refusal([&] { teacher->Exec("UPDATE reviews SET grade = 4"); }), "");
  EXPECT_NE(Refusal([&] { teacher->Exec("DELETE FROM reviews"); }), "");
  // Tried apart from DELETE, because in PostgreSQL a TRUNCATE does not fire the triggers for
  // deleted rows.
  EXPECT_NE(Refusal([&] { teacher->ExecScript("TRUNCATE reviews"); }), "");
  EXPECT_NE(Refusal([&] { teacher->Exec("DELETE FROM review_changes"); }), "");
  // Both rows are still there with their first grade, so none of the refused statements changed a
  // part of them.
  EXPECT_EQ(teacher->Exec("SELECT * FROM reviews WHERE grade = 3").rows.size(), 2u);
}

TEST_F(ClassTest, AddPupilRefusesATakenNameAndAClassNotMadeYet) {
  // Run before Init, on an empty database: the command says that there is no class instead of
  // failing on a table that does not exist.
  EXPECT_EQ(ClassAddPupil(class_, "Аня", out_, err_), exit_code::kProblems);
  EXPECT_THAT(err_.str(), HasSubstr("holds no class yet"));
  ASSERT_EQ(Init(), exit_code::kOk) << err_.str();
  AddPupil("Аня");
  err_.str("");
  EXPECT_EQ(ClassAddPupil(class_, "Аня", out_, err_), exit_code::kProblems);
  EXPECT_THAT(err_.str(), HasSubstr("has a pupil Аня already"));
  EXPECT_EQ(Teacher()->Exec("SELECT count(*) FROM pupils").rows[0][0], "1");
  // The refused pupil left no line in the password file.
  std::ifstream file(class_.password_file);
  // One line, for the pupil who was added first. A second would be a password for a role that the
  // class does not know.
  int lines = 0;
  for (std::string line; std::getline(file, line);) ++lines;
  EXPECT_EQ(lines, 1);
}

// Usage errors are answered before any connection is tried.
TEST(ClassCommandLineTest, UsageErrorsSayWhatIsWrong) {
  // `args` is what follows "veska-data class", and `problem` a part of the expected message. The
  // first case has no words at all, so the command itself is the last argument there.
  const struct {
    std::vector<std::string> args;
    std::string problem;
  } cases[] = {
      {{}, "name what to do"},
      {{"frob"}, "unknown class command 'frob'"},
      {{"init", "extra"}, "unexpected argument 'extra'"},
      {{"init", "--server"}, "--server takes one URL"},
      {{"add-pupil"}, "add-pupil takes the pupil's NAME"},
      {{"add-pupil", "a\x1b[2J"}, "control character U+001B"},
      {{"link", "--learner", "6", "--pupil", "A"}, "a learner from 1 to 5"},
      {{"link", "--learner", "3"}, "--pupil names the pupil"},
      {{"push", "--learner", "3", "--pupil", "A"}, "push takes no --pupil"},
      {{"status"}, "a learner from 1 to 5"},
      {{"init", "--learner", "3"}, "go with link, push, pull, status and pull-decks"},
      {{"pull", "--learner", "3", "--pupil", "A"}, "pull takes no --pupil"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"veska-data", "class"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // The pointers lead into args, which therefore stays unchanged until Main returns.
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    std::ostringstream out, err;
    EXPECT_EQ(Main(static_cast<int>(argv.size()), argv.data(), out, err), exit_code::kUsage)
        << args.back();
    EXPECT_THAT(err.str(), HasSubstr(c.problem));
    EXPECT_THAT(err.str(), HasSubstr("Usage: veska-data class init"));
  }
}

// A pupil's machine: a working directory whose review log holds learner 3's answers.
class ClassPushTest : public ClassTest {
 protected:
  // Makes the class and two pupils with logins. Both share one password file; the role in each URL
  // picks the line. Learner 3 is not linked yet, since the link is part of what the tests check.
  void SetUp() override {
    ClassTest::SetUp();
    if (IsSkipped()) return;
    home_ = server_->directory() + "/home-" + database_;
    std::filesystem::create_directories(home_);
    options_.working_directory = home_;
    ASSERT_EQ(Init(), exit_code::kOk) << err_.str();
    anya_ = {AddPupil("Аня"), class_.password_file};
    boris_ = {AddPupil("Борис"), class_.password_file};
  }

  // Records `count` answers of `learner`, the first at `time`.
  void Answer(int learner, int count, std::int64_t time, const std::string& answer) {
    // Opened for the length of this call, so the push that follows finds the log closed. The
    // wording goes in as CP866, which is how the log keeps text, and the class is expected to hold
    // it as UTF-8.
    learning::ReviewHistory history(learning::HistoryPath(home_));
    const learning::PhraseWording wording{7, Cp("it's \\ \"so\""), Cp("вот; так")};
    // One minute apart, so 3000 answers stretch over 50 hours.
    for (int i = 0; i < count; ++i) {
      history.Record({learner, 7, learning::Direction::kRussianToEnglish}, time + 60 * i,
                     learning::Grade::kGood, Cp(answer), 1500, &wording);
    }
  }

  // Runs one command for learner 3 with the login `as`. `args` needs a second word, the pupil's
  // name, only for "link"; a first word other than link or status pushes.
  int Run(const std::vector<std::string>& args, const ClassServer& as) {
    out_.str("");
    err_.str("");
    if (args[0] == "link") return ClassLink(options_, as, 3, args[1], out_, err_);
    if (args[0] == "status") return ClassStatus(options_, as, 3, out_, err_);
    return ClassPush(options_, as, 3, out_, err_);
  }

  // Counts through the teacher's login, which sees the answers of all pupils.
  std::string Count() { return *Teacher()->Exec("SELECT count(*) FROM reviews").rows[0][0]; }

  std::string home_;
  Options options_{HostFileSystem()};
  ClassServer anya_, boris_;
};

TEST_F(ClassPushTest, APushSendsEachAnswerOnceAsTextOfTheLinkedPupil) {
  const std::string hostile = "it's'); DELETE FROM reviews; -- \\";
  Answer(3, 3, 1'800'000'000, hostile);
  // Answers of another learner in the same log; the counts below stay at those of learner 3.
  Answer(1, 2, 1'800'000'000, "another learner");

  EXPECT_EQ(Run({"push"}, anya_), exit_code::kProblems);
  EXPECT_THAT(err_.str(), HasSubstr("learner 3 is linked to no pupil"));
  // The name given must be that of the pupil who logs in, so a learner is not tied to the wrong
  // child by a mixed-up URL.
  EXPECT_EQ(Run({"link", "Борис"}, anya_), exit_code::kProblems);
  EXPECT_THAT(err_.str(), HasSubstr("is the pupil Аня, not Борис"));
  ASSERT_EQ(Run({"link", "Аня"}, anya_), exit_code::kOk) << err_.str();
  // Another pupil's login does not send Аня's answers.
  EXPECT_EQ(Run({"push"}, boris_), exit_code::kProblems);
  EXPECT_THAT(err_.str(), HasSubstr("linked to the pupil Аня"));

  ASSERT_EQ(Run({"push"}, anya_), exit_code::kOk) << err_.str();
  EXPECT_THAT(out_.str(), HasSubstr("3 answers of learner 3 sent"));
  const auto rows = Teacher()
                        ->Exec(
                            "SELECT p.name, r.seq, r.answer, r.english, r.russian, r.grade "
                            "FROM reviews r JOIN pupils p ON p.id = r.pupil_id ORDER BY seq")
                        .rows;
  ASSERT_EQ(rows.size(), 3u);
  // The Cyrillic and the quotes come out in UTF-8 exactly as they went in, and the DELETE inside
  // the answer stayed text: the three rows are there.
  EXPECT_EQ(rows[0], (std::vector<Value>{"Аня", "1", hostile, "it's \\ \"so\"", "вот; так", "3"}));

  // Sent twice, stored once; then only what is new goes, and a link made again keeps the
  // device, so its rows are not sent a second time.
  ASSERT_EQ(Run({"push"}, anya_), exit_code::kOk) << err_.str();
  EXPECT_THAT(out_.str(), HasSubstr("0 answers"));
  Answer(3, 2, 1'800'100'000, "later");
  // Status compares both sides without sending: 3 + 2 = 5 in the log, 3 on the server, so 2 wait.
  ASSERT_EQ(Run({"status"}, anya_), exit_code::kOk) << err_.str();
  EXPECT_THAT(out_.str(), HasSubstr("the pupil Аня, device "));
  EXPECT_THAT(out_.str(), HasSubstr("5 answers here"));
  EXPECT_THAT(out_.str(), HasSubstr(": 3 answers of this device; 2 wait to be sent"));
  ASSERT_EQ(Run({"link", "Аня"}, anya_), exit_code::kOk) << err_.str();
  ASSERT_EQ(Run({"push"}, anya_), exit_code::kOk) << err_.str();
  EXPECT_THAT(out_.str(), HasSubstr("2 answers"));
  EXPECT_EQ(Count(), "5");
  // A second device id would give the old rows a new identity, and the server could not tell that
  // it has them already.
  EXPECT_EQ(*Teacher()->Exec("SELECT count(DISTINCT device) FROM reviews").rows[0][0], "1");
}

TEST_F(ClassPushTest, APushTheServerRefusesSendsNothingAndTheNextOneSendsAll) {
  // Rows 1201 to 1500 are the ones refused below; by then the first batch has gone through.
  Answer(3, 1500, 1'800'000'000, "yes");  // two batches
  ASSERT_EQ(Run({"link", "Аня"}, anya_), exit_code::kOk) << err_.str();
  // The second batch is refused halfway through the push (a row of the first breaks
  // nothing): the transaction leaves the server as it was.
  Teacher()->ExecScript(
      "CREATE FUNCTION refuse_late() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
      "IF NEW.seq > 1200 THEN RAISE EXCEPTION 'the line went down'; END IF; RETURN NEW; END $$;"
      "CREATE TRIGGER refuse_late BEFORE INSERT ON reviews FOR EACH ROW "
      "EXECUTE FUNCTION refuse_late()");
  EXPECT_EQ(Run({"push"}, anya_), exit_code::kProblems);
  EXPECT_THAT(err_.str(), HasSubstr("the line went down"));
  // The first batch was accepted but not committed, so it is gone as well.
  EXPECT_EQ(Count(), "0");
  Teacher()->ExecScript("DROP TRIGGER refuse_late ON reviews");
  ASSERT_EQ(Run({"push"}, anya_), exit_code::kOk) << err_.str();
  // The whole 1500 go again: a push that fails must not mark the rows of its first batch as sent.
  EXPECT_THAT(out_.str(), HasSubstr("1500 answers"));
  EXPECT_EQ(Count(), "1500");
}

TEST_F(ClassPushTest, APushKilledMidwayStoresNothingAndTheNextStoresEachOnce) {
  // Enough for more than two batches. At 0.3 seconds each, the push is still busy when the 0.7
  // seconds of waiting are over.
  Answer(3, 3000, 1'800'000'000, "yes");
  ASSERT_EQ(Run({"link", "Аня"}, anya_), exit_code::kOk) << err_.str();
  // Each batch waits on the server, so that the kill lands inside the transaction.
  Teacher()->ExecScript(
      "CREATE FUNCTION slow() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
      "PERFORM pg_sleep(0.3); RETURN NULL; END $$;"
      "CREATE TRIGGER slow BEFORE INSERT ON reviews FOR EACH STATEMENT EXECUTE FUNCTION slow()");
  // The push runs in a process of its own, so it can be killed without ending the test.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child leaves through _exit, which skips destructors and exit handlers: otherwise it
    // would go on as a second test runner and could stop the server the parent still needs.
    std::ostringstream out, err;
    ::_exit(ClassPush(options_, anya_, 3, out, err));
  }
  ::usleep(700'000);  // past the first batches, before the last
  // SIGKILL cannot be caught, so the push has no chance to roll back; the server does so when it
  // finds the connection gone.
  ASSERT_EQ(::kill(child, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // Had the push finished in time, the checks below would prove nothing about a kill.
  ASSERT_TRUE(WIFSIGNALED(status)) << "the push ended before the kill";
  EXPECT_EQ(Count(), "0");
  // Dropping the trigger needs a lock on the table, so this also waits until the server has ended
  // the transaction of the killed push.
  Teacher()->ExecScript("DROP TRIGGER slow ON reviews");
  ASSERT_EQ(Run({"push"}, anya_), exit_code::kOk) << err_.str();
  ASSERT_EQ(Run({"push"}, anya_), exit_code::kOk) << err_.str();
  EXPECT_EQ(Count(), "3000");
  // The count alone could hide a row stored twice in place of another; 3000 different numbers rule
  // that out.
  EXPECT_EQ(*Teacher()->Exec("SELECT count(DISTINCT seq) FROM reviews").rows[0][0], "3000");
}

TEST_F(ClassPushTest, TheServerStoppedDuringAPushLosesNothing) {
  // Again long enough for several batches, so that the server stops while the transaction is open.
  Answer(3, 3000, 1'800'000'000, "yes");
  ASSERT_EQ(Run({"link", "Аня"}, anya_), exit_code::kOk) << err_.str();
  Teacher()->ExecScript(
      "CREATE FUNCTION slow() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
      "PERFORM pg_sleep(0.3); RETURN NULL; END $$;"
      "CREATE TRIGGER slow BEFORE INSERT ON reviews FOR EACH STATEMENT EXECUTE FUNCTION slow()");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::ostringstream out, err;
    ::_exit(ClassPush(options_, anya_, 3, out, err));
  }
  ::usleep(700'000);
  // This time the push survives and the server goes away, so the push has to notice the broken
  // connection and end by itself.
  ASSERT_TRUE(server_->Stop());
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // A connection lost halfway ends in kProblems, while a server that cannot be reached at all
  // gives kBusy below.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == exit_code::kProblems) << status;
  // While it is down the answers wait here.
  EXPECT_EQ(Run({"push"}, anya_), exit_code::kBusy);
  EXPECT_THAT(err_.str(), HasSubstr("cannot connect to the class server"));
  ASSERT_TRUE(server_->Restart());
  // The trigger is part of the database and is still there after the restart; left in place it
  // would slow the last push.
  Teacher()->ExecScript("DROP TRIGGER slow ON reviews");
  EXPECT_EQ(Count(), "0");
  ASSERT_EQ(Run({"push"}, anya_), exit_code::kOk) << err_.str();
  // The full number is sent, so neither the broken push nor the refused one marked a row as sent.
  EXPECT_THAT(out_.str(), HasSubstr("3000 answers"));
  EXPECT_EQ(Count(), "3000");
}

// The trainer's side of the link: Waiting reads only the review database, so the header
// counts the waiting rows with the server down too; Send leaves them waiting then.
TEST_F(ClassPushTest, TheLinkCountsWaitingRowsHereAndSendsThemWhenTheServerIsBack) {
  // Opened before the learner is linked and kept to the end: the same object must see the link and
  // the answers made later by other code.
  const std::unique_ptr<learning::ClassSync> sync = learning::OpenClassSync(home_, anya_);
  Answer(3, 2, 1'800'000'000, "yes");
  // No number instead of 0, which keeps a learner without a link apart from one with nothing to
  // send.
  EXPECT_EQ(sync->Waiting(3), std::nullopt);
  EXPECT_EQ(sync->Send(3).trouble, learning::ClassTrouble::kNotLinked);
  ASSERT_EQ(Run({"link", "Аня"}, anya_), exit_code::kOk) << err_.str();
  EXPECT_EQ(sync->Waiting(3), 2);

  // The test server commits without waiting for the disk: what the pupil's login needs is
  // written out before the server is stopped as a crash would.
  server_->Superuser().ExecScript("CHECKPOINT");
  ASSERT_TRUE(server_->Stop());
  // A server that is down is reported in the result and not thrown, with `trouble` as the kind and
  // `problem` as the text to show.
  const learning::ClassExchange down = sync->Send(3);
  EXPECT_FALSE(down.reached);
  EXPECT_EQ(down.trouble, learning::ClassTrouble::kUnreachable);
  EXPECT_THAT(down.problem, HasSubstr("cannot connect to the class server"));
  // The failed Send must not count its rows as gone.
  EXPECT_EQ(sync->Waiting(3), 2);
  ASSERT_TRUE(server_->Restart());

  // Sent through the same object, which makes a new connection after the restart.
  const learning::ClassExchange sent = sync->Send(3);
  ASSERT_TRUE(sent.reached) << sent.problem;
  EXPECT_EQ(sent.rows, 2);
  EXPECT_EQ(sync->Waiting(3), 0);
  Answer(3, 1, 1'800'100'000, "more");
  EXPECT_EQ(sync->Waiting(3), 1);
  // The answer recorded last only waits; counting it has sent nothing.
  EXPECT_EQ(Count(), "2");
}

// Two machines of one pupil, each with a dictionary of its own and learner 3 linked to
// Аня, each with a device id of its own.
class ClassPullTest : public ClassTest {
 protected:
  // A directory with its own dictionary and review log, and the options that make the commands
  // work in it.
  struct Machine {
    std::string home;
    Options options{HostFileSystem()};
  };
  struct Phrase {
    int number;
    std::string english, russian, affect;  // UTF-8
  };

  void SetUp() override {
    ClassTest::SetUp();
    if (IsSkipped()) return;
    ASSERT_EQ(Init(), exit_code::kOk) << err_.str();
    anya_ = {AddPupil("Аня"), class_.password_file};
    // Pointers to the members themselves, so the loop fills a_ and b_ and not copies. The
    // comparison with &a_ gives each its own directory.
    for (Machine* m : {&a_, &b_}) {
      m->home = server_->directory() + "/" + database_ + (m == &a_ ? "-a" : "-b");
      std::filesystem::create_directories(m->home + "/DAT");
      m->options.working_directory = m->home;
      m->options.owner = "TestOwner123";
    }
  }

  // Imports the phrases under the numbers given, through the same command a user would run. The
  // tests give one phrase different numbers on the two machines, as separate dictionaries would.
  void Dictionary(Machine& m, const std::vector<Phrase>& phrases) {
    std::string table;
    for (const Phrase& p : phrases) {
      table +=
          std::to_string(p.number) + "\t" + p.english + "\t" + p.russian + "\t" + p.affect + "\n";
    }
    const std::string file = m.home + "/phrases.tsv";
    std::ofstream(file) << table;
    std::ostringstream out, err;
    ASSERT_EQ(Import(m.options, file, out, err), exit_code::kOk) << err.str();
  }

  // The phrases now in the dictionary, read anew at each call, so one added by a pull is found.
  // Their wordings are in CP866.
  std::vector<learning::LivePhrase> Live(Machine& m) {
    std::vector<learning::LivePhrase> phrases;
    std::ostringstream err;
    EXPECT_EQ(LivePhrases(m.options, phrases, err), exit_code::kOk) << err.str();
    return phrases;
  }

  // A review of learner 3 on `m` of the phrase whose English wording is `english`.
  learning::ReviewEntry Review(Machine& m, const std::string& english, learning::Direction d,
                               std::int64_t time, learning::Grade grade) {
    // The number is looked up by wording because it may differ between the machines. What is
    // recorded is the number and wording this machine has, already in CP866.
    for (const learning::LivePhrase& p : Live(m)) {
      if (p.english != Cp(english)) continue;
      const learning::PhraseWording wording{p.number, p.english, p.russian};
      learning::ReviewHistory history(learning::HistoryPath(m.home));
      return history.Record({3, p.number, d}, time, grade, Cp("answer"), 1000, &wording);
    }
    // Reached only when no phrase matches. The test is marked as failed here, and the empty entry
    // is just a value to return.
    ADD_FAILURE() << "no phrase " << english;
    return {};
  }

  int Run(const std::string& what, Machine& m) {
    out_.str("");
    err_.str("");
    if (what == "link") return ClassLink(m.options, anya_, 3, "Аня", out_, err_);
    if (what == "push") return ClassPush(m.options, anya_, 3, out_, err_);
    return ClassPull(m.options, anya_, 3, out_, err_);
  }

  // Learner 3's cards, each by its English wording instead of its number here.
  using Card = std::tuple<std::string, learning::Direction, double, double, std::int64_t,
                          std::int64_t, std::int64_t, int, int>;
  // The cards as stored, or with `from_log` worked out anew from the answers. Comparing the two
  // shows whether a pull brought the stored states up to date.
  std::vector<Card> Cards(Machine& m, bool from_log = false) {
    std::map<int, std::string> english;
    for (const learning::LivePhrase& p : Live(m)) english[p.number] = p.english;
    const learning::ReviewHistory history(learning::HistoryPath(m.home));
    std::vector<Card> cards;
    for (const learning::CardState& c :
         from_log ? history.ComputeStatesFromLog(3) : history.Cards(3)) {
      cards.emplace_back(english[c.key.phrase], c.key.direction, c.memory.stability,
                         c.memory.difficulty, c.first_day, c.last_day, c.due_day, c.reviews,
                         c.lapses);
    }
    // Sorted by wording, since an order by phrase number would differ between the machines.
    std::sort(cards.begin(), cards.end());
    return cards;
  }

  // The first value of the first row, for queries that give exactly one. No row raises an
  // exception instead of reading past the end.
  std::string Server(const std::string& sql) { return *Teacher()->Exec(sql).rows.at(0).at(0); }

  Machine a_, b_;
  ClassServer anya_;
};

constexpr auto kRuEn = learning::Direction::kRussianToEnglish;
constexpr auto kEnRu = learning::Direction::kEnglishToRussian;
const std::string kHostile = "it's \"so\"; DROP TABLE reviews; -- \\";

TEST_F(ClassPullTest, TwoMachinesReviewingOnOneDayShowTheSameScheduleAfterBothPull) {
  // "hello" is number 1 on one machine and 5 on the other, where 1 is another phrase; the
  // hostile phrase is on the first machine only.
  Dictionary(a_, {{1, "hello", "привет", "01"}, {2, kHostile, "вот; так \\ \"да\"", "02"}});
  Dictionary(b_, {{1, "good night", "спокойной ночи", "03"}, {5, "hello", "привет", "01"}});
  ASSERT_EQ(Run("link", a_), exit_code::kOk) << err_.str();
  ASSERT_EQ(Run("link", b_), exit_code::kOk) << err_.str();
  using learning::Grade;
  Review(a_, "hello", kRuEn, At(2027, 3, 1, 9, 0), Grade::kGood);
  Review(a_, kHostile, kEnRu, At(2027, 3, 1, 9, 5), Grade::kGood);
  // The answer on the second machine falls between the two on the first. Each machine must
  // therefore place answers from the other before some it has already counted; adding them at the
  // end would give another schedule.
  Review(b_, "hello", kRuEn, At(2027, 3, 2, 12, 0), Grade::kHard);
  Review(b_, "good night", kRuEn, At(2027, 3, 1, 12, 5), Grade::kEasy);
  Review(a_, "hello", kRuEn, At(2027, 3, 3, 10, 0), Grade::kAgain);

  ASSERT_EQ(Run("push", a_), exit_code::kOk) << err_.str();
  ASSERT_EQ(Run("push", b_), exit_code::kOk) << err_.str();
  // The affect is stored with the answer, which is what lets another machine add the phrase
  // complete.
  EXPECT_EQ(Server("SELECT english FROM reviews WHERE affect = '02'"), kHostile);
  ASSERT_EQ(Run("pull", a_), exit_code::kOk) << err_.str();
  // The machine receives the 2 answers of the other one only, not its own 3 that are on the server
  // too.
  EXPECT_THAT(out_.str(), HasSubstr("2 answers of learner 3 received"));
  ASSERT_EQ(Run("pull", b_), exit_code::kOk) << err_.str();
  EXPECT_THAT(out_.str(), HasSubstr("added the phrase \"" + kHostile + "\""));
  EXPECT_THAT(out_.str(), HasSubstr("3 answers of learner 3 received"));

  // The phrase came with its rows, under its own number, which was free there.
  const auto live = Live(b_);
  const auto added = std::find_if(live.begin(), live.end(), [](const learning::LivePhrase& p) {
    return p.english == Cp(kHostile);
  });
  ASSERT_NE(added, live.end());
  // Numbers 1 and 5 are in use on the second machine, so the phrase can keep its 2.
  EXPECT_EQ(added->number, 2);
  EXPECT_EQ(added->russian, Cp("вот; так \\ \"да\""));
  EXPECT_EQ(added->affect, "02");

  const std::vector<Card> cards = Cards(a_);
  EXPECT_EQ(cards.size(), 3u);
  // The stability and difficulty are compared exactly, which holds only if both machines run the
  // same answers through the formula in the same order.
  EXPECT_EQ(Cards(b_), cards);
  EXPECT_EQ(Cards(a_, true), cards);
  EXPECT_EQ(Cards(b_, true), cards);
  EXPECT_EQ(std::get<0>(cards[1]), "hello");
  // Sorted by wording, "good night" comes first and "hello" second. Its three reviews are two of
  // the first machine and one of the second.
  EXPECT_EQ(std::get<7>(cards[1]), 3) << "hello ru-en: the reviews of both machines";

  // Nothing goes twice: not pulled again, nor sent back.
  ASSERT_EQ(Run("pull", a_), exit_code::kOk) << err_.str();
  EXPECT_THAT(out_.str(), HasSubstr(" 0 answers"));
  // The answers pulled from the first machine are in this log now, but they belong to the other
  // device and must not be sent as new ones.
  ASSERT_EQ(Run("push", b_), exit_code::kOk) << err_.str();
  EXPECT_THAT(out_.str(), HasSubstr(" 0 answers"));
  EXPECT_EQ(Server("SELECT count(*) FROM reviews"), "5");
}

// A machine whose dictionary is not made yet (only DAT/): the pull makes it from the
// phrases of the rows.
TEST_F(ClassPullTest, APullIntoAnEmptyDirectoryMakesTheDictionary) {
  Dictionary(a_, {{1, "hello", "привет", "01"}});
  ASSERT_EQ(Run("link", a_), exit_code::kOk) << err_.str();
  // The link needs no dictionary, so it can be made before the pull.
  ASSERT_EQ(Run("link", b_), exit_code::kOk) << err_.str();
  Review(a_, "hello", kRuEn, At(2027, 3, 1, 9, 0), learning::Grade::kGood);
  ASSERT_EQ(Run("push", a_), exit_code::kOk) << err_.str();
  ASSERT_EQ(Run("pull", b_), exit_code::kOk) << err_.str();
  EXPECT_THAT(out_.str(), HasSubstr("1 answers of learner 3 received"));
  // The cards are named by their wording in the dictionary, so they are equal only if the phrase
  // was added and not just its answers.
  EXPECT_EQ(Cards(b_), Cards(a_));
}

TEST_F(ClassPullTest, AnUndoAndARetirementAfterASendReachTheClassAsRowsAndBothMachinesAgree) {
  Dictionary(a_, {{1, "hello", "привет", "01"}, {2, "bye", "пока", "01"}});
  Dictionary(b_, {{1, "hello", "привет", "01"}, {2, "bye", "пока", "01"}});
  ASSERT_EQ(Run("link", a_), exit_code::kOk) << err_.str();
  ASSERT_EQ(Run("link", b_), exit_code::kOk) << err_.str();
  using learning::Grade;
  Review(a_, "hello", kRuEn, At(2027, 3, 1), Grade::kGood);
  // Kept for its id, which is also the number under which the class stores the answer.
  const auto taken = Review(a_, "hello", kRuEn, At(2027, 3, 4), Grade::kAgain);
  Review(b_, "bye", kEnRu, At(2027, 3, 2), Grade::kGood);
  ASSERT_EQ(Run("push", a_), exit_code::kOk) << err_.str();
  ASSERT_EQ(Run("push", b_), exit_code::kOk) << err_.str();
  // Brings the answer on "bye" to the first machine, so that the retirement below concerns a row
  // of another device.
  ASSERT_EQ(Run("pull", a_), exit_code::kOk) << err_.str();
  {
    // In a block of its own, so the log is closed before Review opens it again.
    learning::ReviewHistory history(learning::HistoryPath(a_.home));
    ASSERT_TRUE(history.Undo(taken.id));
    history.Retire(2);  // "bye" deleted on the first machine, with the row it brought in
  }
  const auto again = Review(a_, "hello", kRuEn, At(2027, 3, 4, 9, 30), Grade::kEasy);
  // The class keeps the row taken back under its number. A new answer with the same number would
  // look like one already stored and would not get in.
  EXPECT_GT(again.id, taken.id) << "the number taken back is not given again";
  ASSERT_EQ(Run("push", a_), exit_code::kOk) << err_.str();
  EXPECT_THAT(out_.str(), HasSubstr("3 answers"));  // the new review and the two changes

  // Two of the first machine, one of the second and the new one: 4. An undo adds a change row and
  // removes nothing.
  EXPECT_EQ(Server("SELECT count(*) FROM reviews"), "4") << "the review taken back stays there";
  // The changes a device made to its own answers: just the undo, with change 1 and the number of
  // the answer taken back.
  EXPECT_EQ(Server("SELECT string_agg(change || ':' || of_seq, ' ' ORDER BY seq) FROM "
                   "review_changes WHERE of_device = device"),
            "1:" + std::to_string(taken.id));
  // The retirement of "bye" has change 2 and names the answer by the second machine's device, so
  // that machine can find it in its own log.
  EXPECT_EQ(Server("SELECT count(*) FROM review_changes WHERE change = 2 AND of_device <> device"),
            "1");

  ASSERT_EQ(Run("pull", b_), exit_code::kOk) << err_.str();
  EXPECT_EQ(Cards(b_), Cards(a_));
  EXPECT_EQ(Cards(b_, true), Cards(a_));
  ASSERT_EQ(Cards(a_).size(), 1u) << "hello ru-en only: bye's card was retired on both";
  // The first answer and the one given again; the one taken back counts no more.
  EXPECT_EQ(std::get<7>(Cards(a_)[0]), 2);
  // The retirement that came to the second machine is not sent back by it.
  ASSERT_EQ(Run("push", b_), exit_code::kOk) << err_.str();
  EXPECT_THAT(out_.str(), HasSubstr(" 0 answers"));
}

// A wording corrected on one machine keeps the phrase: it is the one that shares the
// other wording, whatever its number.
TEST_F(ClassPullTest, APhraseWithAWordingCorrectedOnOneMachineIsTheSamePhrase) {
  Dictionary(a_, {{1, "hello", "привет", "01"}});
  // Number 1 is another phrase here, so matching by number would give the answer to "good night".
  // The Russian wording of "hello" differs, and the English alone has to do.
  Dictionary(b_, {{1, "good night", "спокойной ночи", "01"}, {3, "hello", "здравствуй", "01"}});
  ASSERT_EQ(Run("link", a_), exit_code::kOk) << err_.str();
  ASSERT_EQ(Run("link", b_), exit_code::kOk) << err_.str();
  Review(a_, "hello", kRuEn, At(2027, 3, 1), learning::Grade::kGood);
  ASSERT_EQ(Run("push", a_), exit_code::kOk) << err_.str();
  ASSERT_EQ(Run("pull", b_), exit_code::kOk) << err_.str();
  EXPECT_THAT(out_.str(), Not(HasSubstr("added the phrase")));
  // Still the two phrases it had: the answer went to number 3 and no third phrase was made.
  EXPECT_EQ(Live(b_).size(), 2u);
  EXPECT_EQ(Cards(b_), Cards(a_));
}

// A device id is any text another device wrote: the marks of what was taken in carry it
// as text, so that its rows come once.
TEST_F(ClassPullTest, ADeviceOfAnyNameIsPulledOnce) {
  Dictionary(b_, {{1, "hello", "привет", "01"}});
  ASSERT_EQ(Run("link", b_), exit_code::kOk) << err_.str();
  const std::string pupil = Server("SELECT id FROM pupils");
  // The first name holds the characters that have a meaning in a PostgreSQL array literal; the
  // second reads as a null there when it is not quoted.
  for (const std::string device : {"a\"b\\c,{}", "NULL"}) {
    Teacher()->Exec("INSERT INTO devices (pupil_id, device) VALUES ($1, $2)", {pupil, device});
    Teacher()->Exec(
        "INSERT INTO reviews (pupil_id, device, seq, phrase, english, russian, direction, "
        "reviewed_at, grade, answer, duration_ms, kind) VALUES ($1, $2, 1, 9, 'hello', "
        "'привет', 0, $3, 3, 'hi', 900, 0)",
        {pupil, device, std::to_string(At(2027, 3, 1))});
  }
  ASSERT_EQ(Run("pull", b_), exit_code::kOk) << err_.str();
  // One answer of each device. Both call the phrase 9, while it is 1 here, so it is found by its
  // wording.
  EXPECT_THAT(out_.str(), HasSubstr(" 2 answers"));
  ASSERT_EQ(Run("pull", b_), exit_code::kOk) << err_.str();
  // A name changed on its way into the marks would no longer match its device, and the answer
  // would come again.
  EXPECT_THAT(out_.str(), HasSubstr(" 0 answers"));
}

TEST_F(ClassPullTest, APullKilledMidwayTakesNothingAndTheNextTakesEachRowOnce) {
  Dictionary(a_, {{1, "hello", "привет", "01"}});
  Dictionary(b_, {{7, "hello", "привет", "01"}});
  ASSERT_EQ(Run("link", a_), exit_code::kOk) << err_.str();
  ASSERT_EQ(Run("link", b_), exit_code::kOk) << err_.str();
  {
    // One open log for the 2000 answers; Review would list the dictionary and open the log anew
    // for each. They lie an hour apart and so spread over some 83 days.
    learning::ReviewHistory history(learning::HistoryPath(a_.home));
    const learning::PhraseWording wording{1, "hello", Cp("привет")};
    for (int i = 0; i < 2000; ++i) {
      history.Record({3, 1, kRuEn}, At(2027, 3, 1) + 3600 * i, learning::Grade::kGood, "y", 900,
                     &wording);
    }
  }
  ASSERT_EQ(Run("push", a_), exit_code::kOk) << err_.str();
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::ostringstream out, err;
    // The callback is told how many rows are stored and kills the process at 1200 of 2000, so the
    // kill does not hang on timing. Should that count never come, the child leaves normally and
    // the check on WIFSIGNALED fails.
    ClassPull(b_.options, anya_, 3, out, err, [](long stored) {
      if (stored == 1200) ::kill(::getpid(), SIGKILL);
    });
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the pull ended before the kill";
  // The 1200 rows already written are gone too: the pull stores its rows in one transaction, so
  // the log never holds a part of it.
  EXPECT_TRUE(Cards(b_).empty());
  ASSERT_EQ(Run("pull", b_), exit_code::kOk) << err_.str();
  // Had the killed pull left its marks of what was taken in, fewer than 2000 would come now.
  EXPECT_THAT(out_.str(), HasSubstr("2000 answers"));
  ASSERT_EQ(Run("pull", b_), exit_code::kOk) << err_.str();
  EXPECT_THAT(out_.str(), HasSubstr(" 0 answers"));
  EXPECT_EQ(Cards(b_), Cards(a_));
  // The states worked out anew from the pulled answers match as well, so the log itself is whole,
  // not only the stored cards.
  EXPECT_EQ(Cards(b_, true), Cards(a_));
}

}  // namespace
}  // namespace veska::tools
