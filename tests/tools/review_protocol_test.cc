// The review sitting's line protocol where the input or the review database is not as
// wanted: every line is answered, a database that cannot be written refuses the line and
// the sitting goes on, a clock out of range is refused, and a damaged trial copy is made
// again and said.
#include "review_protocol.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "learning/review_history.h"
#include "platform/clock.h"
#include "platform/cp866.h"
#include "tests/tools/tool_home_fixture.h"

namespace veska::tools {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;

class ReviewProtocolTest : public ToolHomeTest {
 protected:
  void SetUp() override {
    ToolHomeTest::SetUp();
    Seed("affects.tsv", "01\tБЕЗ ЭМОЦИЙ\n");
    Seed("phrases.tsv", "1\tGood morning\tДоброе утро\t01\n2\tThank you\tСпасибо\t01\n");
    ::setenv("VESKA_HOME", home_.c_str(), 1);
    ::setenv("VESKA_OWNER", options_.owner.c_str(), 1);
    ::setenv("VESKA_NOW", "2027-01-10T12:00", 1);
  }
  void TearDown() override {
    for (const char* name : {"VESKA_HOME", "VESKA_OWNER", "VESKA_NOW"}) ::unsetenv(name);
    ToolHomeTest::TearDown();
  }
  void Seed(const std::string& name, const std::string& text) {
    std::ofstream(home_ / name, std::ios::binary) << text;
    std::ostringstream out, err;
    ASSERT_EQ(Import(options_, (home_ / name).string(), out, err), 0) << err.str();
  }

  struct Result {
    int code;
    std::vector<json> lines;  // standard output, a JSON object a line
    std::string err;
  };
  // veska-data review --learner 1 with `input` on standard input.
  Result Review(const std::string& input) {
    std::vector<std::string> args{"veska-data", "review", "--learner", "1"};
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    std::istringstream in(input);
    std::streambuf* cin = std::cin.rdbuf(in.rdbuf());
    std::ostringstream out, err;
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(home_);  // the working directory goes unnamed
    const int code = Main(static_cast<int>(argv.size()), argv.data(), out, err);
    std::filesystem::current_path(before);
    std::cin.rdbuf(cin);
    Result result{code, {}, err.str()};
    std::istringstream lines(out.str());
    for (std::string line; std::getline(lines, line);) result.lines.push_back(json::parse(line));
    return result;
  }
};

std::string Kind(const json& line) { return line.begin().key(); }

// A front end waits for one line back for each line it sends: a blank one is answered
// as any line that is not a message, and changes nothing.
TEST_F(ReviewProtocolTest, EveryLineIsAnswered) {
  const Result result = Review("   \n\n\t\n{\"answer\":\"x\"}\n  \r\n{\"grade\":3}\n");
  EXPECT_EQ(result.code, 0) << result.err;
  std::vector<std::string> kinds;
  for (const json& line : result.lines) kinds.push_back(Kind(line));
  EXPECT_EQ(kinds, (std::vector<std::string>{"card", "error", "error", "error", "check", "error",
                                             "card", "done"}));
  EXPECT_THAT(result.lines[1]["error"].get<std::string>(), HasSubstr("expected one JSON object"));
}

// The clock is set within 2000 to 2999, by $VESKA_NOW and by a "now" line alike.
TEST_F(ReviewProtocolTest, AClockOutOfRangeIsRefused) {
  for (const char* now : {"1969-12-31T23:00", "0001-01-01T00:00", "3000-01-01T00:00"}) {
    SCOPED_TRACE(now);
    ::setenv("VESKA_NOW", now, 1);
    const Result result = Review("");
    EXPECT_EQ(result.code, 2);
    EXPECT_TRUE(result.lines.empty());
    EXPECT_EQ(result.err, std::string("veska-data: VESKA_NOW ") + now +
                              " is outside 2000-01-01T00:00 to 2999-12-31T23:59\n");
  }
  ::setenv("VESKA_NOW", "2027-01-10T12:00", 1);
  const Result moved = Review(
      "{\"now\":\"3000-01-01T00:00\"}\n{\"now\":\"2999-12-31T23:59\"}\n"
      "{\"answer\":\"x\"}\n{\"grade\":3}\n");
  ASSERT_GE(moved.lines.size(), 5u) << moved.lines.back();
  EXPECT_EQ(moved.lines[1],
            json({{"error", "now is within 2000-01-01T00:00 to 2999-12-31T23:59"}}));
  EXPECT_EQ(Kind(moved.lines[2]), "card");
  const learning::ReviewHistory trial(learning::HistoryPath(home_.string(), true));
  const auto log = trial.Reviews(1, 0, LocalSeconds({3000, 1, 1, 0, 0, 0, 0}));
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(FormatLocalSeconds(log[0].time), "2999-12-31T23:59:00");
}

// A review database that cannot be written (here opened read-only; a lock held by another
// program ends the same way after the wait) refuses the line that would change it: an
// error, nothing kept, and the sitting waits as before, to its end.
TEST_F(ReviewProtocolTest, ADatabaseThatCannotBeWrittenRefusesTheLineAndTheSittingGoesOn) {
  const std::string path = learning::HistoryPath(home_.string());
  learning::ReviewHistory(path).Record({1, 2, learning::Direction::kRussianToEnglish},
                                       LocalSeconds({2027, 1, 9, 9, 0, 0, 0}),
                                       learning::Grade::kGood, "", 0);
  learning::ReviewHistory history(path, {}, learning::HistoryAccess::kReadOnly);
  std::map<int, SittingPhrase> phrases = {
      {1, {"Good morning", Cp("Доброе утро"), "01"}},
      {2, {"Thank you", Cp("Спасибо"), "01"}},
  };
  const settings::EffectiveSettings start =
      settings::ReadStartSettings(home_.string(), [](const char*) { return nullptr; });
  ProtocolSitting sitting(
      history, 1, phrases, start, {},
      [] {
        return LocalSeconds({2027, 1, 10, 12, 0, 0, 0});
      },
      true);
  ASSERT_EQ(Kind(json::parse(sitting.Start().at(0))), "card");
  ASSERT_EQ(Kind(json::parse(sitting.Handle("{\"answer\":\"x\"}").at(0))), "check");
  for (const char* line : {"{\"grade\":3}", "{\"accept\":true}", "{\"grade\":3}",
                           "{\"suspend\":true}", "{\"settings\":{\"reviews_per_day\":50}}"}) {
    SCOPED_TRACE(line);
    const std::vector<std::string> answer = sitting.Handle(line);
    ASSERT_EQ(answer.size(), 1u);
    EXPECT_THAT(json::parse(answer[0]).value("error", ""),
                HasSubstr("not kept, the review database cannot be written: " + path));
  }
  EXPECT_EQ(json::parse(sitting.Handle("{\"grade\":5}").at(0)),
            json({{"error", "a grade is 1, 2, 3 or 4"}}))
      << "still waiting for the grade";
  EXPECT_EQ(sitting.End(), std::vector<std::string>{R"({"done":{"reason":"end","reviewed":0}})"});
  EXPECT_EQ(history.Reviews(1, 0, LocalSeconds({2030, 1, 1, 0, 0, 0, 0})).size(), 1u);
  EXPECT_TRUE(history.LearnerSettings(1).empty());
}

// A trial copy left damaged is made again from the real history, and the sitting says so.
TEST_F(ReviewProtocolTest, ADamagedTrialIsMadeAgainAndSaid) {
  learning::ReviewHistory(learning::HistoryPath(home_.string()))
      .Record({1, 2, learning::Direction::kRussianToEnglish},
              LocalSeconds({2027, 1, 9, 9, 0, 0, 0}), learning::Grade::kGood, "", 0);
  std::ofstream(learning::HistoryPath(home_.string(), true)) << "a partial copy";
  const Result result = Review("");
  EXPECT_EQ(result.code, 0);
  EXPECT_EQ(result.err,
            "veska-data review: the trial history veska-review-trial.db was damaged (file is not "
            "a database) and is made again from veska-review.db\n");
  const learning::ReviewHistory trial(learning::HistoryPath(home_.string(), true));
  EXPECT_EQ(trial.Reviews(1, 0, LocalSeconds({2030, 1, 1, 0, 0, 0, 0})).size(), 1u);
  EXPECT_EQ(Review("").err, "") << "a sound trial is kept without a word";
}

}  // namespace
}  // namespace veska::tools
