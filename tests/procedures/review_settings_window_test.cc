// "Настройки", F9 in the review: a changed value is kept for the learner and the queue
// and the speech take it; a value out of range is refused with its range and asked
// again; a setting of the environment is shown with its variable and not changed; F9
// works while typing, at the grade choice and on a stop screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>

#include "platform/settings.h"
#include "tests/procedures/review_fixture.h"
#include "tests/support/fake_speech.h"

namespace veska::testing {
namespace {

using key::kCtrlHome;
using key::kDown;
using key::kEnter;
using key::kEsc;

constexpr key::Code kF9 = key::F(9);
constexpr key::Code kF10 = key::F(10);
using Values = std::map<std::string, std::string>;

class ReviewSettingsWindowTest : public ReviewTest {
 protected:
  ReviewSettingsWindowTest() {
    AddNumbers(1, 3);
    program.retune_speech = [this](const SpeechSettings& s) { retuned = s; };
  }
  // Types a new value into the prompt of the row under the bar.
  void NewValue(const std::string& text) {
    Press({kEnter, kCtrlHome});
    TypeAnswer(text);
    Press({kEnter});
  }
  // The window's row `row` (0-5) and its message line.
  std::string Row(int row) { return At(8 + row, 5, 72); }
  std::string WindowMessage() { return At(15, 5, 72); }

  std::optional<SpeechSettings> retuned;
};

TEST_F(ReviewSettingsWindowTest, ANewGoalIsKeptForTheLearnerAndTheQueueTakesIt) {
  TypeAnswer("english");
  Press({kF9});
  NewValue("2");
  Press({kF10});
  TypeAnswer(" 1");  // the answer typed before F9 stays
  Press({kEnter, kEnter});
  Press({kEsc, kEnter});  // phrase 2 given up
  EXPECT_FALSE(RunReview());
  EXPECT_NE(Line(6).find("Цель дня достигнута: ответов 2, верно 1"), std::string::npos) << Line(6);
  EXPECT_EQ(History()->LearnerSettings(1), (Values{{"reviews_per_day", "2"}}));
  EXPECT_EQ(Grades(1), (std::vector<int>{3, 1}));
  // Another learner keeps the goal of veska.conf.
  program.LEARNER_NUMB.Assign("2");
  EXPECT_FALSE(RunReview());
  EXPECT_EQ(At(2, 57, 16), "0 из 80, новых 0");
}

TEST_F(ReviewSettingsWindowTest, AValueOutOfRangeIsRefusedWithItsRangeAndAskedAgain) {
  const auto to_the_rate_refused = [this] {
    TypeAnswer("english 1");
    Press({kEnter});  // the check: the grade is chosen now
    Press({kF9, kDown, kDown, kDown, kDown, kDown});
    NewValue("50");
  };
  to_the_rate_refused();
  EXPECT_FALSE(RunReview());
  EXPECT_NE(WindowMessage().find("Скорость речи, слов в минуту: от 80 до 450"), std::string::npos)
      << WindowMessage();
  EXPECT_EQ(At(13, 37, 3), "50 ") << "the prompt asks again with the value typed";
  to_the_rate_refused();
  Press({kCtrlHome});
  TypeAnswer("300");
  Press({kEnter, key::kUp, key::kUp, kEnter, kEnter});  // speech: auto, on, off
  EXPECT_FALSE(RunReview());
  EXPECT_NE(Row(3).find("Произношение                    off         изменено"), std::string::npos)
      << Row(3);
  EXPECT_NE(Row(5).find("Скорость речи, слов в минуту    300         изменено"), std::string::npos)
      << Row(5);
  EXPECT_NE(Row(4).find("Голос espeak-ng                 en-gb       по умолчанию"),
            std::string::npos)
      << Row(4);
  EXPECT_TRUE(History()->LearnerSettings(1).empty()) << "kept only with F10";
}

TEST_F(ReviewSettingsWindowTest, KeptSettingsRetuneTheSpeech) {
  FakeSpeech speech;
  program.speech = &speech;
  TypeAnswer("english 1");
  Press({kEnter, kF9, kDown, kDown, kDown, kEnter, kEnter, kDown, kDown});
  NewValue("300");
  Press({kF10, kEnter});  // kept, then the grade taken
  Press({kEsc, kEnter});  // phrase 2 given up: its check is not spoken
  EXPECT_FALSE(RunReview());
  EXPECT_EQ(History()->LearnerSettings(1), (Values{{"speech", "off"}, {"speech_rate", "300"}}));
  ASSERT_TRUE(retuned);
  EXPECT_EQ(*retuned, (SpeechSettings{SpeechMode::kOff, "en-gb", 300}));
  EXPECT_EQ(std::count(speech.calls.begin(), speech.calls.end(), "speak:english 1"), 1);
  EXPECT_EQ(std::count(speech.calls.begin(), speech.calls.end(), "speak:english 2"), 0);
  EXPECT_EQ(Grades(1), (std::vector<int>{3, 1}));
  program.speech = nullptr;
}

TEST_F(ReviewSettingsWindowTest, ASettingOfTheEnvironmentIsShownAndNotChanged) {
  program.start_settings.review.reviews_per_day = 30;
  program.start_settings.sources["reviews_per_day"] = settings::SettingSource::kEnvironment;
  Press({kF9, kEnter});
  EXPECT_FALSE(RunReview());
  EXPECT_NE(Row(0).find("30          задано VESKA_REVIEWS_PER_DAY"), std::string::npos) << Row(0);
  EXPECT_NE(WindowMessage().find("Задано VESKA_REVIEWS_PER_DAY=30, здесь не меняется"),
            std::string::npos)
      << WindowMessage();
  Press({kF9, key::kDel, kF10});
  EXPECT_FALSE(RunReview());
  EXPECT_TRUE(History()->LearnerSettings(1).empty());
}

TEST_F(ReviewSettingsWindowTest, OnTheStopScreenNewCardsAllowedBringACard) {
  program.start_settings.review.new_cards_per_day = 0;
  Press({kF9, kDown});
  NewValue("auto");
  Press({kF10});
  EXPECT_FALSE(RunReview());
  EXPECT_EQ(At(2, 20, 5), "00001");
  EXPECT_EQ(History()->LearnerSettings(1), (Values{{"new_cards_per_day", "auto"}}));
  // Del gives the setting back to veska.conf: no new card after this one.
  Press({kF9, kDown, key::kDel, kF10});
  TypeAnswer("english 1");
  Press({kEnter, kEnter});
  EXPECT_FALSE(RunReview());
  EXPECT_EQ(At(6, 6, 32), "Сегодня повторять больше нечего.");
  EXPECT_TRUE(History()->LearnerSettings(1).empty());
}

TEST_F(ReviewSettingsWindowTest, TheReviewNamesAValueRefusedAndItsRange) {
  const settings::SettingInfo& rate = *settings::FindSetting("speech_rate");
  program.start_settings.refused = {{&rate, settings::SettingSource::kFile, "1000"},
                                    {&rate, settings::SettingSource::kEnvironment, "fast"}};
  EXPECT_FALSE(RunReview());
  EXPECT_NE(Line(23).find("Не принято speech_rate=1000 (veska.conf): от 80 до 450 (и ещё 1)"),
            std::string::npos)
      << Line(23);
}

}  // namespace
}  // namespace veska::testing
