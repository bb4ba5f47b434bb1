// The dialog exercise's F7: the learner says the phrase on the screen, and a window over
// the catalogue says what the recogniser heard and whether it is that phrase; the list and
// its keys are as before once the window is gone. Through the host's recogniser and
// espeak-ng-made recordings (skipped without them), except where hearing is missing.
#include <gtest/gtest.h>

#include <deque>

#include "patterns/key_help.h"
#include "procedures/dialog.h"
#include "tests/procedures/hearing_fixture.h"
#include "tests/procedures/training_fixture.h"

namespace veska::testing {
namespace {

constexpr key::Code kF7 = key::F(7);

// A line of the catalogue under the window, as the dialog's screen has it.
const std::string kCatalogueLine11 =
    "║ 07 дружба           27 ложь               47 упрек, ссора     67 возгласы    ║";

class DialogHearingTest : public ListTest {
 protected:
  DialogHearingTest() {
    AddPhrase(1, "The train leaves at seven.", "Поезд уходит в семь.", "01");
    AddPhrase(2, "I live on the third floor.", "Я живу на третьем этаже.", "02");
    program.open_audio_input = [this](std::string*) {
      return std::make_unique<ChosenRecordings>([this] {
        std::string next = said.empty() ? std::string() : said.front();
        if (!said.empty()) said.pop_front();
        return next;
      });
    };
  }
  std::string Unavailable() {
    std::string reason;
    program.recognizer = SharedRecognizer(&reason);
    if (!program.recognizer) return reason;
    phrase1 = dir.At("phrase1.wav");
    WriteSpoken(phrase1, "The train leaves at seven.");
    silence = dir.At("silence.wav");
    WriteSilence(silence, 2);
    return "";
  }
  std::string Window(int line) {
    std::string text = At(line, 6, 70);
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
  }

  std::deque<std::string> said;  // the recordings, one an utterance
  std::string phrase1, silence;
};

TEST_F(DialogHearingTest, SaysWhatWasHeardAndWhetherItIsThePhraseShown) {
  if (const std::string reason = Unavailable(); !reason.empty()) GTEST_SKIP() << reason;
  const struct {
    const char* name;
    std::vector<key::Code> before;  // keys that bring the phrase asked
    std::string recording;
    const char* status;
    const char* heard;
  } cases[] = {
      {"the phrase shown", {}, phrase1, "Услышано (совпало):", "The train leaves at seven."},
      {"another phrase",
       {key::kDown},
       phrase1,
       "Услышано (не совпало):",
       "The train leaves at seven."},
      {"silence", {}, silence, "Услышано: ни одна фраза словаря", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    said = {c.recording};
    for (key::Code k : c.before) terminal.Type(k, 100);
    terminal.Type(kF7, 100);
    EXPECT_FALSE(Run(DIALOG));
    EXPECT_EQ(Window(11), c.status);
    EXPECT_EQ(Window(12), c.heard);
    EXPECT_EQ(Window(13), "Esc - закрыть, другая клавиша - дальше");
  }
  // Esc closes the window and the catalogue is there again; another key closes it and goes
  // on to the list (Up: back to the first phrase, its wording shown under the bar).
  said = {phrase1, phrase1};
  for (key::Code k : {key::kDown, kF7, key::kEsc}) terminal.Type(k, 100);
  EXPECT_FALSE(Run(DIALOG));
  EXPECT_EQ(At(11, 1, 80), kCatalogueLine11);
  EXPECT_EQ(At(2, 6, 26), "I live on the third floor.");
  for (key::Code k : {key::kDown, kF7, key::kUp}) terminal.Type(k, 100);
  EXPECT_FALSE(Run(DIALOG));
  EXPECT_EQ(At(11, 1, 80), kCatalogueLine11);
  EXPECT_EQ(At(2, 6, 26), "The train leaves at seven.");
}

// Without a recogniser the window says why, once; then F7 only beeps. F1 lists the key.
TEST_F(DialogHearingTest, AMissingModelIsSaidOnce) {
  program.open_recognizer = [](std::string* problem) -> std::unique_ptr<SpeechRecognizer> {
    *problem = "no speech recognition model in /nowhere";
    return nullptr;
  };
  terminal.Type(kF7, 100);
  EXPECT_FALSE(Run(DIALOG));
  EXPECT_EQ(Window(11), "Нет распознавания речи: no speech recognition model in /nowhere");
  EXPECT_EQ(terminal.bells(), 0);
  for (key::Code k : {kF7, key::kEsc, kF7}) terminal.Type(k, 100);
  EXPECT_FALSE(Run(DIALOG));
  EXPECT_EQ(At(11, 1, 80), kCatalogueLine11);
  EXPECT_EQ(terminal.bells(), 1) << "said in the window, then only a beep";
  bool listed = false;
  for (const KeyHelp& help : DialogKeys()) listed = listed || help.label == "F7";
  EXPECT_TRUE(listed);
}

}  // namespace
}  // namespace veska::testing
