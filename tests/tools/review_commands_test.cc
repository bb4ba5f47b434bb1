// veska-data's review commands on a small dictionary and a review history written with
// fixed times: the log, the schedules of two learners apart, the statistics, and the
// commands run before any review, which must not create the database.
#include "review_commands.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "learning/review_history.h"
#include "platform/clock.h"
#include "platform/cp866.h"
#include "tests/tools/tool_home_fixture.h"

namespace veska::tools {
namespace {

namespace fs = std::filesystem;
using learning::CardKey;
using learning::Direction;
using learning::Grade;
using ::testing::HasSubstr;
using ::testing::Not;

// Seconds for a day of January 2027 in local time, the same clock the commands print: At(1)
// appears in the exported log as 2027-01-01T09:00:00.
std::int64_t At(int day, int hour = 9) {
  return LocalSeconds(LocalDateTime{2027, 1, day, hour, 0, 0, 0});
}

// Maps each entry's name to its bytes, so comparing two snapshots shows a file added, removed or
// changed. It does not go down into subdirectories, which is why the DAT directory is given by its
// own path when its files matter.
std::map<std::string, std::string> Snapshot(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(dir)) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    files[entry.path().filename().string()] = bytes.str();
  }
  return files;
}

class ReviewCommandsTest : public ToolHomeTest {
 protected:
  void SetUp() override {
    ToolHomeTest::SetUp();
    // The affects go in before the phrases that refer to them by number. The three phrases make
    // six cards for each learner, one per direction; the figures expected below count on that, and
    // phrase -3 covers a negative number and an empty affect.
    Seed("affects.tsv", "code\tname\n01\tБЕЗ ЭМОЦИЙ\n02\tрадость, удача\n");
    Seed("phrases.tsv",
         "number\tenglish\trussian\taffect\n"
         "7\tGood morning!\tДоброе утро!\t02\n"
         "8\tThank you\tСпасибо\t01\n"
         "-3\tNo affect\tБез аффекта\t\n");
  }

  void Seed(const std::string& name, const std::string& text) {
    std::ofstream(home_ / name, std::ios::binary) << text;
    std::ostringstream out, err;
    // A failed ASSERT returns only from Seed, not from SetUp, but GoogleTest then skips the test
    // body, so no test runs on a half-filled dictionary.
    ASSERT_EQ(Import(options_, (home_ / name).string(), out, err), 0) << err.str();
  }

  // Learner 1 learns phrase 7 ru-en (a lapse on day 5, a repeat and a pass on day 10);
  // learner 2 reviews phrase 8 en-ru once.
  void WriteHistory() {
    // The history is a local, so the database is closed again before a command under test opens
    // it.
    learning::ReviewHistory history(learning::HistoryPath(options_.working_directory));
    const CardKey card{1, 7, Direction::kRussianToEnglish};
    // The Russian answer is stored as CP866 bytes, and the export is expected to give it back as
    // UTF-8. The English answers are plain ASCII, which is the same in both.
    history.Record(card, At(1), Grade::kGood, Utf8ToCp866("доброе утро").value(), 1500);
    history.Record(card, At(5), Grade::kAgain, "good day", 900);
    history.Record(card, At(10), Grade::kGood, "good morning", 800);
    history.Record(card, At(10, 10), Grade::kEasy, "good morning", 700);
    // Recorded last, so it gets id 5 in the log although its day 2 lies before days 5 and 10: ids
    // follow the order of recording, not the time.
    history.Record({2, 8, Direction::kEnglishToRussian}, At(2), Grade::kHard, "", 2000);
  }
};

TEST_F(ReviewCommandsTest, ExportWritesTheLogOfEveryLearnerOrOfOne) {
  WriteHistory();
  const std::string header =
      "id\tlearner\tphrase\tdirection\ttime\tgrade\tanswer\tduration_ms\tkind\tdeleted\n";
  const std::string first = "1\t1\t7\tru-en\t2027-01-01T09:00:00\t3\tдоброе утро\t1500\tfirst\t\n";
  const std::string repeat =
      "4\t1\t7\tru-en\t2027-01-10T10:00:00\t4\tgood morning\t700\trepeat\t\n";
  const std::string learner2 = "5\t2\t8\ten-ru\t2027-01-02T09:00:00\t2\t\t2000\tfirst\t\n";
  // Learner 0 stands for all learners. The line counts include the header: 1 + 5 reviews for
  // everyone, 1 + 4 for learner 1, 1 + 1 for learner 2. Learner 3 has no reviews and still gets
  // the header and a success code.
  struct Case {
    int learner;
    int lines;
    std::vector<std::string> present, absent;
  } cases[] = {
      {0, 6, {first, repeat, learner2}, {}},
      {1, 5, {first, repeat}, {learner2}},
      {2, 2, {learner2}, {first}},
      {3, 1, {}, {first, learner2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.learner);
    std::ostringstream out, err;
    ASSERT_EQ(ExportReviews(options_, c.learner, "-", out, err), 0) << err.str();
    const std::string tsv = out.str();
    EXPECT_TRUE(tsv.starts_with(header));
    EXPECT_EQ(std::count(tsv.begin(), tsv.end(), '\n'), c.lines);
    for (const std::string& row : c.present) EXPECT_THAT(tsv, HasSubstr(row));
    for (const std::string& row : c.absent) EXPECT_THAT(tsv, Not(HasSubstr(row)));
  }
  std::ostringstream out, err;
  // The name "-" above sent the table to the output stream; a real path writes it to that file and
  // leaves the stream empty.
  ASSERT_EQ(ExportReviews(options_, 0, (home_ / "log.tsv").string(), out, err), 0);
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(Snapshot(home_)["log.tsv"].substr(0, header.size()), header);
}

TEST_F(ReviewCommandsTest, ScheduleKeepsTheLearnersApart) {
  WriteHistory();
  struct Case {
    int learner;
    std::string reviewed_prefix;  // the line of the reviewed card up to its figures
    // A card never reviewed has its last four columns empty, hence the run of tabs. Each learner's
    // list includes the card that the other one reviewed, still new here, which would fail if the
    // two schedules were mixed.
    std::vector<std::string> new_cards;
  } cases[] = {
      {1, "7\tru-en\tlearning\t", {"7\ten-ru\tnew\t\t\t\t\n", "8\ten-ru\tnew\t\t\t\t\n"}},
      {2, "8\ten-ru\tlearning\t", {"7\tru-en\tnew\t\t\t\t\n", "8\tru-en\tnew\t\t\t\t\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.learner);
    std::ostringstream out, err;
    ASSERT_EQ(Schedule(options_, c.learner, At(10, 12), out, err), 0) << err.str();
    const std::string tsv = out.str();
    EXPECT_TRUE(tsv.starts_with(
        "phrase\tdirection\tstate\tdue\tstability\tdifficulty\tretrievability\n-3\tru-en\tnew\t"));
    EXPECT_EQ(std::count(tsv.begin(), tsv.end(), '\n'), 7);  // header, 3 phrases x 2
    // The leading newline ties the match to the start of a line. Only the year and month of the
    // due time are compared, since the exact day and the figures after it come from the scheduling
    // model.
    EXPECT_THAT(tsv, HasSubstr("\n" + c.reviewed_prefix + "2027-01-"));
    for (const std::string& line : c.new_cards) EXPECT_THAT(tsv, HasSubstr("\n" + line));
  }
}

TEST_F(ReviewCommandsTest, StatsGiveTheFiguresAndTheAffectNames) {
  WriteHistory();
  const auto dat_before = Snapshot(home_ / "DAT");
  std::ostringstream one, all, err;
  ASSERT_EQ(Stats(options_, 1, At(10, 12), one, err), 0) << err.str();
  // Of learner 1's six cards only phrase 7 ru-en has been reviewed, which leaves 5 new. Retention
  // counts two of the four answers: day 5, a lapse, and day 10 at 09:00, a pass, so 1 of 2 is 50.0
  // %. The first answer on day 1 has nothing before it, and the one at 10:00 repeats a card
  // already seen that day. Phrase 7 carries affect 02, so that affect shows the same figure.
  for (const char* figure : {
           "Learner 1, 2027-01-10\n",
           "Cards: 5 new, 1 learning, 0 known, 0 suspended\n",
           "Reviews today (every answer): 2\n",
           "Memorized now (the model's recall summed over the cards): 1.0\n",
           "Retention (reviews on a later day than the card's last), last 30 days: 50.0 % of 2 "
           "reviews\n",
           "  02 радость, удача  50.0 % of 2\n",
       }) {
    EXPECT_THAT(one.str(), HasSubstr(figure));
  }
  ASSERT_EQ(Stats(options_, 0, At(10, 12), all, err), 0) << err.str();
  // With learner 0 the reports follow one another, parted by an empty line, and a learner without
  // reviews is left out.
  EXPECT_THAT(all.str(), HasSubstr(one.str() + "\nLearner 2, 2027-01-10\n"));
  EXPECT_THAT(all.str(), Not(HasSubstr("Learner 3")));
  EXPECT_EQ(Snapshot(home_ / "DAT"), dat_before);
}

// The command line through Main with the settings in the environment.
class ReviewCommandLineTest : public ReviewCommandsTest {
 protected:
  void SetUp() override {
    ReviewCommandsTest::SetUp();
    ::setenv("VESKA_HOME", home_.c_str(), 1);
    ::setenv("VESKA_OWNER", options_.owner.c_str(), 1);
    ::setenv("VESKA_NOW", "2027-01-10T12:00", 1);
  }
  void TearDown() override {
    // The environment belongs to the whole process, so values left set would reach the tests that
    // run afterwards.
    for (const char* name : {"VESKA_HOME", "VESKA_OWNER", "VESKA_NOW"}) ::unsetenv(name);
    ReviewCommandsTest::TearDown();
  }
  struct Result {
    int code;
    std::string out, err;
  };
  // Takes the arguments by value because argv points into these strings: they must stay alive and
  // unmoved until Main returns.
  Result Run(std::vector<std::string> args) {
    args.insert(args.begin(), "veska-data");
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    std::ostringstream out, err;
    const int code = Main(static_cast<int>(argv.size()), argv.data(), out, err);
    return {code, out.str(), err.str()};
  }
};

TEST_F(ReviewCommandLineTest, WithoutADatabaseNothingIsCreated) {
  struct Case {
    std::vector<std::string> args;
    std::string out_start;
  } cases[] = {
      {{"stats"}, "no reviews yet\n"},
      {{"export", "--reviews"}, "id\tlearner\tphrase"},
      {{"schedule", "--learner", "1"}, "phrase\tdirection\tstate\tdue\tstability"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front());
    const Result result = Run(c.args);
    EXPECT_EQ(result.code, 0) << result.err;
    EXPECT_TRUE(result.out.starts_with(c.out_start)) << result.out;
    // Checked after every command in the same home directory, so the trace names the first one
    // that creates the file.
    EXPECT_FALSE(fs::exists(home_ / learning::kHistoryFileName));
  }
}

TEST_F(ReviewCommandLineTest, UsesVeskaNowAndRefusesBadArguments) {
  WriteHistory();
  const Result stats = Run({"stats", "--learner", "1"});
  EXPECT_EQ(stats.code, 0) << stats.err;
  EXPECT_THAT(stats.out, HasSubstr("Learner 1, 2027-01-10\nCards: 5 new, 1 learning"));
  EXPECT_THAT(stats.out, HasSubstr("Day's goal: 80 answers; reached today: no;"));
  // The day's goal is the review's setting: two answers today reach a goal of 2.
  ::setenv("VESKA_REVIEWS_PER_DAY", "2", 1);
  const Result goal = Run({"stats", "--learner", "1"});
  ::unsetenv("VESKA_REVIEWS_PER_DAY");
  // Only January 10 has two answers; days 1 and 5 have one each. With a goal of 2 the current run
  // and the longest are therefore both one day.
  EXPECT_THAT(goal.out, HasSubstr("Day's goal: 2 answers; reached today: yes; days in a row with "
                                  "the goal reached: 1 (longest 1)\n"));
  EXPECT_THAT(goal.out, HasSubstr("  2027-01-10  2  0\n"));

  // Help ends with code 0, wrong arguments with 2. Learners 0 and 6 lie just outside the range 1
  // to 5, and "1x" shows that the whole argument must be a number. The text is looked for in both
  // streams joined, so these cases do not pin down which one carries it.
  struct Case {
    std::vector<std::string> args;
    int code;
    const char* text;
  } cases[] = {
      {{"stats", "--help"}, 0, "Usage: veska-data stats"},
      {{"export", "--reviews", "--help"}, 0, "Usage: veska-data export --reviews"},
      {{"--help"}, 0, "schedule --learner N"},
      {{"schedule"}, 2, "Usage: veska-data schedule --learner N"},
      {{"schedule", "--learner", "0"}, 2, "Usage: veska-data schedule"},
      {{"stats", "--learner", "6"}, 2, "Usage: veska-data stats"},
      {{"stats", "--learner", "1x"}, 2, "Usage: veska-data stats"},
      {{"stats", "--learner"}, 2, "Usage: veska-data stats"},
      // What is wrong with the learner comes first.
      {{"stats", "--learner", "9"},
       2,
       "veska-data stats: there is no learner '9'; learners are numbered 1 to 5\nUsage:"},
      {{"schedule"}, 2, "veska-data schedule: schedule needs --learner N; learners are numbered"},
      {{"stats", "--learner"}, 2, "veska-data stats: --learner takes a learner number; learners"},
      {{"stats", "extra"}, 2, "Usage: veska-data stats"},
      {{"export", "--reviews", "--learner", "-1"}, 2, "Usage: veska-data export --reviews"},
      {{"export", "--reviews", "--affects"}, 2, "Usage: veska-data export --reviews"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    const Result result = Run(c.args);
    EXPECT_EQ(result.code, c.code);
    EXPECT_THAT(result.out + result.err, HasSubstr(c.text));
  }
  ::setenv("VESKA_NOW", "tomorrow", 1);
  const Result bad_now = Run({"stats"});
  EXPECT_EQ(bad_now.code, 2);
  EXPECT_THAT(bad_now.err, HasSubstr("VESKA_NOW"));
}

// Run from another directory, every command names the working directory it used on
// standard error (the tables on standard output stay as they are); --help names it too.
TEST_F(ReviewCommandLineTest, NamesTheWorkingDirectoryWhenItIsNotTheCurrentOne) {
  const std::string named =
      "veska-data: working directory " + home_.string() + " (from $VESKA_HOME)\n";
  const fs::path before = fs::current_path();
  // The test means nothing if it is started from the home directory itself. Canonical paths are
  // compared so that a symbolic link cannot hide that.
  ASSERT_NE(fs::canonical(before), fs::canonical(home_));
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"stats"}, {"export"}, {"check"}}) {
    const Result elsewhere = Run(args);
    EXPECT_EQ(elsewhere.code, 0) << elsewhere.err;
    EXPECT_EQ(elsewhere.err, named) << args.front();
  }
  fs::current_path(home_);
  const Result here = Run({"export"});
  // The current directory is shared by the whole process, so it is put back before the results are
  // checked.
  fs::current_path(before);
  EXPECT_EQ(here.code, 0);
  EXPECT_EQ(here.err, "");
  EXPECT_TRUE(here.out.starts_with("number\tenglish")) << here.out;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--help"}, {"import", "--help"}, {"stats", "--help"}}) {
    EXPECT_THAT(Run(args).out,
                HasSubstr("\nWorking directory: " + home_.string() + " (from $VESKA_HOME).\n"))
        << args.front();
  }
}

}  // namespace
}  // namespace veska::tools
