// What the answer windows of the two translation lists say: the English wording when
// the window opens, silence when it closes (also when it is left by an exception), and
// nothing when the speech is off or the wording blank.
#include <gtest/gtest.h>

#include <functional>

#include "procedures/english_russian_list.h"
#include "procedures/russian_english_list.h"
#include "tests/procedures/training_fixture.h"
#include "tests/support/fake_speech.h"

namespace veska::testing {
namespace {

using Calls = std::vector<std::string>;

class TrainingSpeechTest : public ListTest {
 protected:
  TrainingSpeechTest() { program.speech = &speech; }
  FakeSpeech speech{SpeechStatus::kReady, &clock};
};

struct ListCase {
  const char* name;
  std::function<void(Program&)> run;
};
const ListCase kLists[] = {{"RUS_ENG_PODG", RUS_ENG_PODG}, {"ENG_RUS_PODG", ENG_RUS_PODG}};

TEST_F(TrainingSpeechTest, BothWindowsSpeakTheEnglishWordingWhileTheyAreOpen) {
  const std::uint32_t record =
      AddPhrase(12, "Good morning", "Доброе утро", "07", "and a nice day", "и хорошего дня");
  for (const ListCase& list : kLists) {
    SCOPED_TRACE(list.name);
    speech.calls.clear();
    speech.at.clear();
    random.queued = {record};
    Keys({key::kEnter});
    const std::int64_t enter_at = clock.NowHundredths() + 100;
    EXPECT_FALSE(Run(list.run));
    EXPECT_EQ(speech.calls, (Calls{"speak:Good morning and a nice day", "stop"}));
    // Spoken as the window opens, silenced when it closes after the four seconds.
    ASSERT_EQ(speech.at.size(), 2u);
    EXPECT_EQ(speech.at[0], enter_at);
    EXPECT_EQ(speech.at[1], enter_at + 400);
  }
}

TEST_F(TrainingSpeechTest, AWordTypedAcrossTheHalvesIsSpokenWhole) {
  const std::uint32_t record = AddPhrase(13, "Could you please tell me whether th", "Скажите", "07",
                                         "e train leaves at nine tonight", "");
  random.queued = {record};
  Keys({key::kEnter});
  EXPECT_FALSE(Run(RUS_ENG_PODG));
  EXPECT_EQ(
      speech.calls,
      (Calls{"speak:Could you please tell me whether the train leaves at nine tonight", "stop"}));
}

TEST_F(TrainingSpeechTest, EachAnswerCutsThePreviousOneAndLeavingEndsIt) {
  AddPhrase(1, "One", "Один");
  AddPhrase(2, "Two words", "Два слова");
  random.queued = {2, 1};  // the answer of 1 jumps to 2, whose answer jumps back
  Keys({key::kEnter, key::kEnter});
  EXPECT_FALSE(Run(RUS_ENG_PODG));
  EXPECT_EQ(speech.calls, (Calls{"speak:One", "stop", "speak:Two words", "stop"}));
  EXPECT_EQ(speech.playing, "");
}

TEST_F(TrainingSpeechTest, AWindowLeftWhileWaitingForADeleteIsSilenced) {
  AddPhrase(7, "Delete me", "Удали меня");
  struct Case {
    std::vector<key::Code> keys;  // after Del
    const char* how;
  };
  const Case cases[] = {
      {{key::kEsc}, "Esc leaves without deleting"},
      {{}, "the script ends while the window waits"},  // leaves by an exception
  };
  for (const Case& c : cases) {
    speech.calls.clear();
    terminal.Type(key::kDel, 100);
    for (key::Code k : c.keys) terminal.Type(k, 100);
    EXPECT_FALSE(Run(RUS_ENG_PODG));
    EXPECT_EQ(speech.calls, (Calls{"speak:Delete me", "stop"})) << c.how;
    EXPECT_EQ(speech.playing, "") << c.how;
  }
}

TEST_F(TrainingSpeechTest, NothingIsSpokenWhenSpeechIsOffOrTheWordingBlank) {
  const std::uint32_t record = AddPhrase(3, "Only the first half", "Только первая");
  struct Case {
    SpeechStatus status;
    key::Code key;
    Calls calls;
  };
  const Case cases[] = {
      {SpeechStatus::kOff, key::kEnter, {}},
      {SpeechStatus::kUnavailable, key::kEnter, {}},
      {SpeechStatus::kStarting, key::kEnter, {"speak:Only the first half", "stop"}},
      {SpeechStatus::kReady, key::kIns, {}},  // an add shows the cleared buffer
  };
  for (const Case& c : cases) {
    for (const ListCase& list : kLists) {
      speech.status = c.status;
      speech.calls.clear();
      random.queued = {record};
      Keys({key::kCtrlPgUp, c.key});
      EXPECT_FALSE(Run(list.run));
      EXPECT_EQ(speech.calls, c.calls) << list.name << " status " << static_cast<int>(c.status);
      if (c.key == key::kIns) DeleteRecord(files.PHRASE, files.PHRASE.RECORDS());
    }
  }
}

}  // namespace
}  // namespace veska::testing
