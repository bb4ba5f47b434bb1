// The scopes of veska-data review and stats over one small dictionary: which cards the
// sitting asks (through the JSON lines of the command), that a scope given is kept as the
// learner's, and the names a scope must find; the learner's settings read and written
// by the sitting's settings line, refused out of range, and taken by the queue and stats.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "learning/review_history.h"
#include "learning/review_scope.h"
#include "review_commands.h"
#include "tests/tools/tool_home_fixture.h"

namespace veska::tools {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

// Runs the tool's Main inside the test process. The fixture imports six phrases, Run puts a script
// on standard input and calls Main, and the tests judge the exit code, the printed text and the
// cards named in the JSON lines. Home, owner and time reach Main through environment variables, so
// SetUp sets them and TearDown clears them. Scopes, answers and settings outlive a Run in the
// database files, so a test calls FreshHistory before it relies on a known past. Decks are put
// into the database of HistoryPath(home), while what the reviews keep is read back from the trial
// one.
class ReviewScopeCommandsTest : public ToolHomeTest {
 protected:
  void SetUp() override {
    // The base makes home_ and fills options_, which Seed and the variables below use.
    ToolHomeTest::SetUp();
    // The affect scopes are checked against this catalogue: affect=07 is found in it, affect=99 is
    // refused.
    Seed("affects.tsv", "01\tБЕЗ ЭМОЦИЙ\n02\tрадость, удача\n07\tдружба\n");
    // Each affect has two phrases (07: 1 and 415; 01: 2 and 418; 02: 416 and 417), and the gap
    // after 2 keeps the ranges used below apart.
    Seed("phrases.tsv",
         "1\tGood morning\tДоброе утро\t07\n"
         "2\tThank you\tСпасибо\t01\n"
         "415\tI am hungry\tЯ голоден\t07\n"
         "416\tWhere is it?\tГде это?\t02\n"
         "417\tSee you\tДо встречи\t02\n"
         "418\tFine\tХорошо\t01\n");
    ::setenv("VESKA_HOME", home_.c_str(), 1);
    ::setenv("VESKA_OWNER", options_.owner.c_str(), 1);
    ::setenv("VESKA_NOW", "2027-01-10T12:00", 1);
  }
  void TearDown() override {
    // The environment belongs to the whole process: left set, these would point later tests at a
    // removed folder and a fixed time.
    for (const char* name : {"VESKA_HOME", "VESKA_OWNER", "VESKA_NOW"}) ::unsetenv(name);
    ToolHomeTest::TearDown();
  }
  void Seed(const std::string& name, const std::string& text) {
    // The temporary stream is closed at the end of this statement, so the import below reads the
    // complete text.
    std::ofstream(home_ / name, std::ios::binary) << text;
    std::ostringstream out, err;
    ASSERT_EQ(Import(options_, (home_ / name).string(), out, err), 0) << err.str();
  }
  // A review database holding only the deck "travel" (phrases 2 and 416).
  void FreshHistory() {
    // The trial database goes too, since it holds the scopes, answers and settings that earlier
    // reviews kept.
    for (bool trial : {false, true}) {
      const std::string path = learning::HistoryPath(home_.string(), trial);
      // SQLite may keep recent changes in -wal and its index in -shm; all three names go together
      // so that no old log meets a new database. Removing a file that is absent is no error.
      for (const char* end : {"", "-wal", "-shm"}) fs::remove(path + end);
    }
    // A temporary, so this object is gone before Main opens the database.
    learning::ReviewHistory(learning::HistoryPath(home_.string()))
        .AddToDecks({{"travel", {2, 416}}});
  }

  struct Result {
    int code;
    std::string out, err;
    std::vector<std::string> cards;  // "416 en-ru", as the sitting asked them
  };
  // veska-data ARGS with `input` on standard input.
  Result Run(std::vector<std::string> args, const std::string& input = "") {
    // Main expects the program's name in argv[0]. It is inserted before the pointers are taken,
    // because growing the vector later could move the strings they point into.
    args.insert(args.begin(), "veska-data");
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    std::istringstream in(input);
    // The sitting reads std::cin itself, so the script has to be slipped in under it.
    std::streambuf* cin = std::cin.rdbuf(in.rdbuf());
    std::ostringstream out, err;
    const int code = Main(static_cast<int>(argv.size()), argv.data(), out, err);
    // Put back before `in` goes out of scope; otherwise std::cin would keep a pointer to a
    // destroyed buffer.
    std::cin.rdbuf(cin);
    Result result{code, out.str(), err.str(), {}};
    std::istringstream lines(result.out);
    for (std::string line; std::getline(lines, line);) {
      // With exceptions off, a line that is not JSON gives a discarded value, which is no object.
      // Plain text such as that of stats therefore passes through here without adding cards.
      const auto json = nlohmann::json::parse(line, nullptr, false);
      if (json.is_object() && json.contains("card")) {
        // {"card":{"phrase":416,"direction":"en-ru"}} becomes "416 en-ru"; the order of the output
        // is kept.
        result.cards.push_back(std::to_string(json["card"]["phrase"].get<int>()) + " " +
                               json["card"]["direction"].get<std::string>());
      }
    }
    return result;
  }
  // A review of learner 1 that answers and grades every card it asks, up to ten.
  Result Review(const std::vector<std::string>& options) {
    std::vector<std::string> args{"review", "--learner", "1"};
    args.insert(args.end(), options.begin(), options.end());
    std::string input;
    // Ten pairs outlast the longest sitting expected here, six cards, so the list of cards ends
    // because of the scope and not for want of input.
    for (int i = 0; i < 10; ++i) input += "{\"answer\":\"x\"}\n{\"grade\":3}\n";
    return Run(args, input);
  }
};

TEST_F(ReviewScopeCommandsTest, TheScopeChoosesTheCardsAsked) {
  using Cards = std::vector<std::string>;
  // Both directions are open, yet a sitting asks each phrase once, from Russian: six questions out
  // of twelve cards. The en-ru cards come up when --direction asks for them.
  const Cards everything = {"1 ru-en",   "2 ru-en",   "415 ru-en",
                            "416 ru-en", "417 ru-en", "418 ru-en"};
  // Inside this test the name hides the fixture's Run, which is reached through Review.
  struct Run {
    std::vector<std::string> options;
    Cards cards;
  };
  struct Case {
    const char* name;
    std::vector<Run> runs;  // one after another, on one review database
  } cases[] = {
      {"no scope: everything", {{{}, everything}}},
      {"one affect", {{{"--scope", "affect=07"}, {"1 ru-en", "415 ru-en"}}}},
      {"an affect's single digit", {{{"--scope", "affect=7"}, {"1 ru-en", "415 ru-en"}}}},
      {"a deck", {{{"--scope", "deck=travel"}, {"2 ru-en", "416 ru-en"}}}},
      {"a range of numbers",
       {{{"--scope", "numbers=415-417"}, {"415 ru-en", "416 ru-en", "417 ru-en"}}}},
      {"one number", {{{"--scope", "numbers=2"}, {"2 ru-en"}}}},
      {"one direction",
       {{{"--direction", "en-ru"},
         {"1 en-ru", "2 en-ru", "415 en-ru", "416 en-ru", "417 en-ru", "418 en-ru"}}}},
      {"a deck in one direction",
       {{{"--scope", "deck=travel", "--direction", "en-ru"}, {"2 en-ru", "416 en-ru"}}}},
      {"the scope is kept until changed",
       {{{"--scope", "numbers=416-417", "--direction", "en-ru"}, {"416 en-ru", "417 en-ru"}},
        {{}, {}},  // the same scope: its cards are done for today
        {{"--scope", "all", "--direction", "both"},
         {"1 ru-en", "2 ru-en", "415 ru-en", "418 ru-en"}}}},  // 416 and 417 wait a day
      {"a small scope after a day's answers still offers its new cards",
       {{{"--scope", "numbers=1-2"}, {"1 ru-en", "2 ru-en"}},
        {{"--scope", "numbers=415-418", "--direction", "en-ru"},
         {"415 en-ru", "416 en-ru", "417 en-ru", "418 en-ru"}}}},
      {"a direction alone keeps the stored scope",
       {{{"--scope", "deck=travel", "--order", "new-first"}, {"2 ru-en", "416 ru-en"}},
        {{"--direction", "ru-en"}, {}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Once for each case, not for each run: later runs must meet what earlier ones left. In the
    // last case the first run answers 2 and 416 ru-en; the second gives only --direction ru-en and
    // gets no card because deck=travel still holds. Had the scope been dropped, phrase 1 and
    // others would be asked.
    FreshHistory();
    for (const auto& run : c.runs) {
      const Result result = Review(run.options);
      EXPECT_EQ(result.code, 0) << result.err;
      // Vectors compare element by element, so the order of asking is checked as well as the
      // choice.
      EXPECT_EQ(result.cards, run.cards);
    }
  }
  // The last case left learner 1 with its scope; the review database says so.
  const learning::ReviewHistory trial(learning::HistoryPath(home_.string(), true));
  // The deck and new-first (true) come from the first run, ru-en from the second: an option given
  // alone replaces its own part and leaves the others.
  EXPECT_EQ(trial.Scope(1), (learning::LearnerScope{"deck=travel", "ru-en", true}));
  // Scopes are kept by learner, and learner 2 has had no review.
  EXPECT_FALSE(trial.Scope(2));
}

TEST_F(ReviewScopeCommandsTest, AScopeMustNameAnAffectOrDeckThatExists) {
  FreshHistory();
  // `said` is looked for as a part of the message, so a case may give only its beginning. The
  // cases cover unknown names, a range that runs backwards, unknown words, a repeated option, a
  // missing value, and options that stats or schedule do not take.
  struct Case {
    std::vector<std::string> args;
    int code;
    const char* said;
  } cases[] = {
      {{"review", "--learner", "1", "--scope", "deck=nope"},
       2,
       "veska-data: there is no deck 'nope' (veska-data decks lists them)\n"},
      {{"review", "--learner", "1", "--scope", "affect=99"},
       2,
       "veska-data: the catalogue holds no affect '99'\n"},
      {{"review", "--learner", "1", "--scope", "numbers=9-1"},
       2,
       "veska-data review: numbers= takes FIRST-LAST"},
      {{"review", "--learner", "1", "--scope", "everything"},
       2,
       "veska-data review: a scope is all, affect=CODE, deck=NAME or numbers=FIRST-LAST, not "
       "'everything'\n"},
      {{"review", "--learner", "1", "--direction", "up"},
       2,
       "veska-data review: --direction takes ru-en, en-ru or both, not 'up'\n"},
      {{"review", "--learner", "1", "--order", "random"},
       2,
       "veska-data review: --order takes new-first or picker, not 'random'\n"},
      {{"review", "--learner", "1", "--scope", "all", "--scope", "all"},
       2,
       "veska-data review: --scope is given twice\n"},
      {{"stats", "--scope"}, 2, "veska-data stats: --scope takes all, affect=CODE"},
      {{"stats", "--order", "new-first"}, 2, "Usage: veska-data stats"},
      {{"schedule", "--learner", "1", "--scope", "all"}, 2, "Usage: veska-data schedule"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    const Result result = Run(c.args);
    EXPECT_EQ(result.code, c.code);
    EXPECT_THAT(result.err, HasSubstr(c.said));
    // The refusal comes before the sitting shows a card.
    EXPECT_TRUE(result.cards.empty());
  }
  // The cases share one database, so a single look at the end shows whether any of them stored a
  // scope. Even the repeated "--scope all", a valid value, must leave none.
  const learning::ReviewHistory trial(learning::HistoryPath(home_.string(), true));
  EXPECT_FALSE(trial.Scope(1)) << "a refused scope is not kept";
}

TEST_F(ReviewScopeCommandsTest, StatsGiveTheFiguresOfTheScope) {
  FreshHistory();
  Review({"--scope", "deck=travel"});  // 2 and 416 ru-en learnt; the scope is learner 1's
  const Result all = Run({"stats", "--learner", "1"});
  EXPECT_EQ(all.code, 0) << all.err;
  // Six phrases both ways are 12 cards; the two answered ones are learning and 10 are new. The
  // deck scope that the review stored for learner 1 does not narrow this.
  EXPECT_THAT(all.out, HasSubstr("Cards: 10 new, 2 learning"));
  EXPECT_THAT(all.out, Not(HasSubstr("Scope:"))) << "stats without a scope: everything";
  // The figures follow from 2 ru-en and 416 ru-en being learnt. affect=01 holds phrases 2 and 418,
  // four cards, one learnt, so 3 new. numbers=415-418 in ru-en is four cards with 416 learnt, and
  // its reviews today are 1, not 2, since the answer to phrase 2 lies outside the range.
  struct Case {
    std::vector<std::string> options;
    const char* said;
  } cases[] = {
      {{"--scope", "deck=travel"},
       "Scope: deck=travel, both\nLearner 1, 2027-01-10\nCards: 2 new, 2 learning"},
      {{"--scope", "deck=travel", "--direction", "ru-en"}, "Cards: 0 new, 2 learning"},
      {{"--direction", "en-ru"},
       "Scope: all, en-ru\nLearner 1, 2027-01-10\nCards: 6 new, 0 learning"},
      {{"--scope", "affect=01"}, "Cards: 3 new, 1 learning"},
      {{"--scope", "numbers=415-418", "--direction", "ru-en"},
       "Cards: 3 new, 1 learning, 0 known, 0 suspended\nReviews today (every answer): 1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    std::vector<std::string> args{"stats", "--learner", "1"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const Result result = Run(args);
    EXPECT_EQ(result.code, 0) << result.err;
    EXPECT_THAT(result.out, HasSubstr(c.said));
  }
}

// A phrase deleted outside the review stays in its deck until the review retires it; the
// deck list counts the deck's phrases as its scope takes them: those of the dictionary.
TEST_F(ReviewScopeCommandsTest, DecksCountTheirPhrasesAsTheScopeTakesThem) {
  FreshHistory();
  // This adds to the deck that FreshHistory made, so it now lists 2, 416 and 9, and the dictionary
  // has no phrase 9. The list must say 2, not 3, and stats must agree with 4 cards, not 6.
  learning::ReviewHistory(learning::HistoryPath(home_.string())).AddToDecks({{"travel", {9}}});
  const Result decks = Run({"decks"});
  EXPECT_EQ(decks.code, 0) << decks.err;
  EXPECT_EQ(decks.out, "deck\tphrases\ntravel\t2\n");
  EXPECT_THAT(Run({"stats", "--learner", "1", "--scope", "deck=travel"}).out,
              HasSubstr("Cards: 4 new, 0 learning"))
      << "2 phrases, both ways";
}

// The lines of `out` that hold `key`, parsed.
std::vector<nlohmann::json> Answers(const std::string& out, const std::string& key) {
  // Values keep the order of the output, so element 0 belongs to the first reply that has the key.
  std::vector<nlohmann::json> found;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    const auto json = nlohmann::json::parse(line, nullptr, false);
    // The key is tested first because operator[] on a constant JSON object must not be given a
    // missing key.
    if (json.is_object() && json.contains(key)) found.push_back(json[key]);
  }
  return found;
}

TEST_F(ReviewScopeCommandsTest, TheSettingsLineReadsAndKeepsTheLearnersSettings) {
  FreshHistory();
  // An empty settings object only asks for the values; the second line changes three of them.
  // "AUTO" in capitals is to come back, and to be stored, as "auto".
  std::string input =
      "{\"settings\":{}}\n"
      "{\"settings\":{\"reviews_per_day\":2,\"new_cards_per_day\":\"AUTO\",\"speech\":\"off\"}}\n";
  // Four answers are offered against a goal of two, so a sitting that overlooked the new goal
  // could go on to a third card.
  for (int i = 0; i < 4; ++i) input += "{\"answer\":\"x\"}\n{\"grade\":3}\n";
  const Result result = Run({"review", "--learner", "1"}, input);
  EXPECT_EQ(result.code, 0) << result.err;
  const std::vector<nlohmann::json> settings = Answers(result.out, "settings");
  ASSERT_EQ(settings.size(), 2u) << result.out;
  EXPECT_EQ(settings[0]["reviews_per_day"], (nlohmann::json{{"value", 80}, {"from", "default"}}));
  EXPECT_EQ(settings[0]["new_cards_per_day"]["value"], 20);
  EXPECT_EQ(settings[0]["speech_voice"]["value"], "en-gb");
  // The reply lists every setting, six in all, not just those that were changed.
  EXPECT_EQ(settings[0].size(), 6u) << settings[0];
  EXPECT_EQ(settings[1]["reviews_per_day"], (nlohmann::json{{"value", 2}, {"from", "learner"}}));
  EXPECT_EQ(settings[1]["new_cards_per_day"]["value"], "auto");
  EXPECT_EQ(settings[1]["speech"]["value"], "off");
  // The card shown stays; the new goal ends the sitting after two answers.
  EXPECT_EQ(result.cards.size(), 2u);
  const std::vector<nlohmann::json> done = Answers(result.out, "done");
  // Fatal, because the next line reads the first element.
  ASSERT_FALSE(done.empty());
  EXPECT_EQ(done[0]["reason"], "goal");
  const learning::ReviewHistory trial(learning::HistoryPath(home_.string(), true));
  EXPECT_EQ(trial.LearnerSettings(1).at("new_cards_per_day"), "auto");
  EXPECT_TRUE(trial.LearnerSettings(2).empty());
  // stats counts the learner's own goal.
  EXPECT_THAT(Run({"stats", "--learner", "1"}).out, HasSubstr("Day's goal: 2"));
  // Learner 2 still has the default of 80: the change went to learner 1 alone.
  EXPECT_THAT(Run({"stats", "--learner", "2"}).out, HasSubstr("Day's goal: 80"));
}

TEST_F(ReviewScopeCommandsTest, ASettingOutOfRangeOrOfTheEnvironmentIsRefusedAndNoneIsKept) {
  ::setenv("VESKA_SPEECH", "off", 1);
  // 79 is one below the lowest speech rate. In that case reviews_per_day 50 is acceptable by
  // itself, but one bad value refuses the whole line, so the 50 must not be stored either.
  struct Case {
    const char* line;
    const char* error;
  } cases[] = {
      {R"({"settings":{"speech_rate":1000}})", "speech_rate is a number from 80 to 450"},
      {R"({"settings":{"new_cards_per_day":"abc"}})",
       "new_cards_per_day is a number from 0 to 9999 or auto"},
      {R"({"settings":{"reviews_per_day":50,"speech_rate":79}})", "from 80 to 450"},
      {R"({"settings":{"colour":"red"}})", "unknown setting colour"},
      {R"({"settings":{"desired_retention":0.8}})", "unknown setting desired_retention"},
      {R"({"settings":{"speech":"on"}})", "speech is set by VESKA_SPEECH"},
      {R"({"settings":{"repeat_failed":"yes"}})", "repeat_failed is on or off"},
  };
  FreshHistory();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // The script holds nothing but the settings line; input then ends with no card answered.
    const Result result = Run({"review", "--learner", "1"}, std::string(c.line) + "\n");
    const std::vector<nlohmann::json> errors = Answers(result.out, "error");
    ASSERT_EQ(errors.size(), 1u) << result.out;
    EXPECT_THAT(errors[0].get<std::string>(), HasSubstr(c.error));
  }
  // Run while VESKA_SPEECH is still set, so that the reply shows the environment as the source and
  // names the variable.
  const Result shown = Run({"review", "--learner", "1"}, "{\"settings\":{}}\n");
  ::unsetenv("VESKA_SPEECH");
  const std::vector<nlohmann::json> settings = Answers(shown.out, "settings");
  ASSERT_EQ(settings.size(), 1u) << shown.out;
  EXPECT_EQ(
      settings[0]["speech"],
      (nlohmann::json{{"value", "off"}, {"from", "environment"}, {"variable", "VESKA_SPEECH"}}));
  const learning::ReviewHistory trial(learning::HistoryPath(home_.string(), true));
  // All the refused lines went to this one database, so an empty map here covers each of them.
  EXPECT_TRUE(trial.LearnerSettings(1).empty());
}

}  // namespace
}  // namespace veska::tools
