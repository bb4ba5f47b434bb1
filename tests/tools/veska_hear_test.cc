// veska-data hear through the whole path: the starter dictionary imported into a temporary
// working directory, a phrase spoken by espeak-ng into a WAV file (veska-data say, at the
// synthesiser's 22050 Hz, which the reader brings to 16 kHz), heard by PocketSphinx against
// the grammar of every wording, and judged with a proposed grade. Skipped without the
// synthesiser, the recogniser or its model.
#include "veska_hear.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/tools/tool_home_fixture.h"
#include "veska_say.h"

namespace veska::tools {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

struct HearResult {
  int code = 0;
  std::string out, err;
};

class VeskaHearTest : public ToolHomeTest {
 protected:
  void SetUp() override {
    ToolHomeTest::SetUp();
    const fs::path data = fs::path(__FILE__).parent_path().parent_path().parent_path() / "data";
    std::ostringstream out, err;
    ASSERT_EQ(Import(options_, (data / "phrases.tsv").string(), out, err), exit_code::kOk)
        << err.str();
  }

  // The host's recogniser, or a reason to skip.
  std::string Unavailable() {
    if (!SpeechLibraryPresent()) return "built without espeak-ng";
    std::string problem;
    recognizer_ =
        OpenSpeechRecognizer(RecognizerModelFolder(settings::ProcessEnvironment()), &problem);
    return recognizer_ ? "" : problem;
  }

  std::string Spoken(int phrase) {
    const std::string wav = (home_ / ("phrase" + std::to_string(phrase) + ".wav")).string();
    std::ostringstream out, err;
    EXPECT_EQ(Say(options_, SayRequest{phrase, wav}, out, err), exit_code::kOk) << err.str();
    return wav;
  }

  HearResult RunHear(int phrase, const std::string& wav) {
    std::ostringstream out, err;
    HearResult result;
    result.code = Hear(options_, HearRequest{phrase, wav}, out, err, recognizer_.get());
    result.out = out.str();
    result.err = err.str();
    return result;
  }

  std::unique_ptr<SpeechRecognizer> recognizer_;
};

TEST_F(VeskaHearTest, HearsSpokenWordingsAndRejectsAnotherPhraseAndSilence) {
  if (const std::string reason = Unavailable(); !reason.empty()) GTEST_SKIP() << reason;
  // Phrases of the starter dictionary: 1 "The train leaves at seven.", 2 "I live on the
  // third floor.", 3 "The shop is closed on Sundays."
  for (int phrase : {1, 2, 3}) {
    SCOPED_TRACE("phrase " + std::to_string(phrase));
    const HearResult heard = RunHear(phrase, Spoken(phrase));
    EXPECT_EQ(heard.code, exit_code::kOk) << heard.err;
    EXPECT_THAT(heard.out, HasSubstr("Matched: yes\nProposed grade: 3\n"));
  }
  // Phrase 1 said, phrase 2 expected: heard as phrase 1, not a match.
  const HearResult other = RunHear(2, Spoken(1));
  EXPECT_EQ(other.code, exit_code::kProblems);
  EXPECT_THAT(other.out, HasSubstr("Heard: The train leaves at seven.\nPhrase 2: I live on the "
                                   "third floor.\nMatched: no\nProposed grade: 1\n"));
  // Two seconds of silence: no phrase heard.
  const std::string silence = (home_ / "silence.wav").string();
  std::ofstream(silence, std::ios::binary)
      << WavBytes(SpeechAudio{16000, std::vector<std::int16_t>(32000, 0)});
  const HearResult nothing = RunHear(1, silence);
  EXPECT_EQ(nothing.code, exit_code::kProblems);
  EXPECT_THAT(nothing.out, HasSubstr("Heard: (no phrase)\n"));
  EXPECT_THAT(nothing.out, HasSubstr("Matched: no\nProposed grade: 1\n"));
}

TEST_F(VeskaHearTest, SaysWhatKeepsItFromHearing) {
  // A missing model, through the settings, as the command finds it.
  const char* before = std::getenv("VESKA_HEAR_MODEL");
  const std::string saved = before ? before : "";
  ::setenv("VESKA_HEAR_MODEL", (home_ / "no-model").c_str(), 1);
  const std::string silence = (home_ / "silence.wav").string();
  std::ofstream(silence, std::ios::binary)
      << WavBytes(SpeechAudio{16000, std::vector<std::int16_t>(1600, 0)});
  const HearResult no_model = RunHear(1, silence);
  if (before) {
    ::setenv("VESKA_HEAR_MODEL", saved.c_str(), 1);
  } else {
    ::unsetenv("VESKA_HEAR_MODEL");
  }
  EXPECT_EQ(no_model.code, exit_code::kProblems);
  EXPECT_THAT(no_model.err, HasSubstr("hearing is unavailable: "));
  EXPECT_THAT(no_model.err, HasSubstr(RecognizerLibraryPresent()
                                          ? "no speech recognition model in " + home_.string()
                                          : "built without the speech recogniser"));
  // Checked before the recogniser is needed: a phrase that is not there, a file that is not
  // 16-bit audio.
  const HearResult missing = RunHear(9999, silence);
  EXPECT_EQ(missing.code, exit_code::kProblems);
  EXPECT_THAT(missing.err, HasSubstr("there is no phrase 9999"));
  std::ofstream(home_ / "text.wav") << "hello";
  const HearResult not_audio = RunHear(1, (home_ / "text.wav").string());
  EXPECT_EQ(not_audio.code, exit_code::kProblems);
  EXPECT_THAT(not_audio.err, HasSubstr("not a WAV file"));
}

TEST(HearArgsTest, TakesAPhraseAndAFile) {
  const struct {
    std::vector<std::string> args;
    bool ok;
    int phrase;
    const char* wav;
  } cases[] = {
      {{"--phrase", "12", "a.wav"}, true, 12, "a.wav"},
      {{"a.wav", "--phrase", "3"}, true, 3, "a.wav"},
      {{"--phrase", "12"}, false, 0, ""},
      {{"a.wav"}, false, 0, ""},
      {{"--phrase", "0", "a.wav"}, false, 0, ""},
      {{"--phrase", "1", "a.wav", "b.wav"}, false, 0, ""},
      {{"--phrase", "1", "--wav", "a.wav"}, false, 0, ""},
  };
  for (const auto& c : cases) {
    HearRequest request;
    EXPECT_EQ(ParseHearArgs(c.args, &request), c.ok) << c.args[0];
    if (c.ok) {
      EXPECT_EQ(request.phrase, c.phrase);
      EXPECT_EQ(request.wav, c.wav);
    }
  }
}

}  // namespace
}  // namespace veska::tools
