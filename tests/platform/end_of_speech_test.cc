// The end of speech on made signals (silence, steady noise, a syllable-like tone, clicks)
// and on espeak-ng's speech with noise around it.
#include "platform/end_of_speech.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <string>

#include "platform/speech.h"
#include "platform/wav_file.h"

namespace veska {
namespace {

using State = EndOfSpeech::State;
using Samples = std::vector<std::int16_t>;
constexpr int kPerMs = 16;

Samples Silence(int ms) { return Samples(static_cast<std::size_t>(ms * kPerMs), 0); }

// White noise of the given RMS in dB of full scale.
Samples Noise(int ms, double db, unsigned seed = 1) {
  std::mt19937 random(seed);
  std::normal_distribution<double> normal(0, 32768 * std::pow(10, db / 20));
  Samples samples(static_cast<std::size_t>(ms * kPerMs));
  for (auto& sample : samples)
    sample = static_cast<std::int16_t>(std::clamp(normal(random), -32768.0, 32767.0));
  return samples;
}

// A 180 Hz voice whose loudness rises and falls four times a second, like syllables, its
// peaks at `db`; it never falls below 20 dB under them.
Samples Voice(int ms, double db) {
  Samples samples(static_cast<std::size_t>(ms * kPerMs));
  const double peak = 32768 * std::pow(10, db / 20) * std::numbers::sqrt2;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const double t = static_cast<double>(i) / 16000;
    const double envelope = 0.55 + 0.45 * std::cos(2 * std::numbers::pi * 4 * t);
    samples[i] =
        static_cast<std::int16_t>(peak * envelope * std::sin(2 * std::numbers::pi * 180 * t));
  }
  return samples;
}

Samples Join(std::initializer_list<Samples> parts) {
  Samples all;
  for (const Samples& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// `noise` added to `signal` from its start (as long as both last).
Samples Mixed(Samples signal, const Samples& noise) {
  for (std::size_t i = 0; i < signal.size() && i < noise.size(); ++i) {
    signal[i] = static_cast<std::int16_t>(std::clamp(signal[i] + noise[i], -32768, 32767));
  }
  return signal;
}

EndOfSpeech Detect(const Samples& samples, std::size_t chunk = 1000,
                   EndOfSpeechLimits limits = {}) {
  EndOfSpeech detector(limits);
  for (std::size_t at = 0; at < samples.size(); at += chunk) {
    detector.Feed(std::span(samples).subspan(at, std::min(chunk, samples.size() - at)));
  }
  return detector;
}

double Ms(std::int64_t samples) { return static_cast<double>(samples) / kPerMs; }

TEST(EndOfSpeechTest, MadeSignals) {
  const struct {
    const char* name;
    Samples samples;
    State state;
    double begin_ms, end_ms, decided_ms;  // -1: not looked at
  } cases[] = {
      {"silence", Silence(6000), State::kNothingSaid, -1, -1, 5000},
      {"steady loud noise", Noise(6000, -20), State::kNothingSaid, -1, -1, 5000},
      {"steady hiss", Noise(6000, -55), State::kNothingSaid, -1, -1, 5000},
      {"clicks", Join({Silence(1000), Noise(30, -10), Silence(700), Noise(40, -10), Silence(4000)}),
       State::kNothingSaid, -1, -1, 5000},
      {"voice in silence", Join({Silence(1000), Voice(1500, -20), Silence(1000)}), State::kEnded,
       1000, 2500, 3000},
      {"quiet voice in hiss",
       Mixed(Join({Silence(1000), Voice(1500, -38), Silence(1000)}), Noise(3500, -55)),
       State::kEnded, 1000, 2500, 3000},
      {"a 300 ms pause inside",
       Join({Silence(500), Voice(800, -20), Silence(300), Voice(800, -20), Silence(1000)}),
       State::kEnded, 500, 2400, 2900},
      {"a 700 ms pause ends it",
       Join({Silence(500), Voice(800, -20), Silence(700), Voice(800, -20), Silence(1000)}),
       State::kEnded, 500, 1300, 1800},
      {"speech late in the wait", Join({Silence(4900), Voice(1000, -20), Silence(1000)}),
       State::kEnded, 4900, 5900, 6400},
      // A sound too soft to begin speech keeps it going (a word fading out).
      {"a soft tail", Join({Silence(500), Voice(800, -20), Noise(150, -59), Silence(1000)}),
       State::kEnded, 500, 1450, 1950},
      {"too long", Join({Silence(200), Voice(16000, -20)}), State::kTooLong, 200, -1, 15200},
      // A loud noise starting in the middle is speech until the floor has caught up with it.
      {"noise switched on", Join({Silence(1000), Noise(5000, -30)}), State::kEnded, 1000, 2000,
       2500},
  };
  for (const auto& c : cases) {
    for (const std::size_t chunk : {std::size_t{1000}, std::size_t{37}, std::size_t{160}}) {
      SCOPED_TRACE(std::string(c.name) + ", chunks of " + std::to_string(chunk));
      const EndOfSpeech detector = Detect(c.samples, chunk);
      EXPECT_EQ(detector.state(), c.state);
      // Within two frames of where the signal changes.
      if (c.begin_ms >= 0) {
        EXPECT_NEAR(Ms(detector.speech_begin()), c.begin_ms, 20);
      }
      if (c.end_ms >= 0) {
        EXPECT_NEAR(Ms(detector.speech_end()), c.end_ms, 20);
      }
      EXPECT_NEAR(Ms(detector.decided_at()), c.decided_ms, 20);
    }
  }
}

TEST(EndOfSpeechTest, LimitsAndFinalState) {
  const Samples voice = Join({Silence(500), Voice(1000, -20), Silence(2000)});
  EndOfSpeechLimits limits;
  limits.silence_ms = 1200;
  EXPECT_NEAR(Ms(Detect(voice, 1000, limits).decided_at()), 2700, 20);
  limits.no_speech_ms = 300;
  EXPECT_EQ(Detect(voice, 1000, limits).state(), State::kNothingSaid);
  limits = {};
  limits.max_speech_ms = 600;
  EXPECT_NEAR(Ms(Detect(voice, 1000, limits).decided_at()), 1100, 20);

  // Once ended, more speech changes nothing.
  EndOfSpeech detector = Detect(voice);
  const std::int64_t decided = detector.decided_at();
  const Samples more = Voice(3000, -10);
  EXPECT_EQ(detector.Feed(more), State::kEnded);
  EXPECT_EQ(detector.decided_at(), decided);
}

// Where the synthesised speech begins and ends: its first and last 10 ms above -45 dBFS.
std::pair<double, double> SpokenSpan(const Samples& samples) {
  double first = -1, last = -1;
  for (std::size_t at = 0; at + 160 <= samples.size(); at += 160) {
    double sum = 0;
    for (std::size_t i = at; i < at + 160; ++i) sum += static_cast<double>(samples[i]) * samples[i];
    if (10 * std::log10(sum / 160 / (32768.0 * 32768.0) + 1e-12) > -45) {
      if (first < 0) first = Ms(static_cast<std::int64_t>(at));
      last = Ms(static_cast<std::int64_t>(at + 160));
    }
  }
  return {first, last};
}

class SpokenEndOfSpeechTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!SpeechLibraryPresent()) GTEST_SKIP() << "built without espeak-ng";
  }
  Samples Spoken(const char* text) {
    SpeechSettings settings;
    settings.voice = "en-us";
    std::string problem;
    const auto audio = SynthesizeSpeech(settings, text, &problem);
    EXPECT_TRUE(audio) << problem;
    if (!audio) return {};
    return Resample(audio->samples, audio->sample_rate, kHearingSampleRate);
  }
};

TEST_F(SpokenEndOfSpeechTest, EndsOnTheSilenceAfterAPhraseInNoise) {
  for (const char* text : {"The train leaves at seven.", "I live on the third floor.",
                           "The shop is closed on Sundays."}) {
    SCOPED_TRACE(text);
    const Samples speech = Spoken(text);
    const auto [first, last] = SpokenSpan(speech);
    const Samples heard = Mixed(Join({Silence(800), speech, Silence(2000)}), Noise(6000, -50));
    const EndOfSpeech detector = Detect(heard, 320);
    ASSERT_EQ(detector.state(), State::kEnded);
    EXPECT_NEAR(Ms(detector.speech_begin()), 800 + first, 60);
    // The last quiet sounds of the phrase may drown in the noise: the end comes at most
    // 100 ms early, and no later than a frame after the silence wait.
    const double after_end = Ms(detector.decided_at()) - (800 + last);
    EXPECT_GE(after_end, 400);
    EXPECT_LE(after_end, 510);
  }
}

TEST_F(SpokenEndOfSpeechTest, APauseBetweenWordsDoesNotEndThePhrase) {
  const Samples first = Spoken("The train leaves");
  const Samples second = Spoken("at seven.");
  const auto [second_first, second_last] = SpokenSpan(second);
  const double gap =
      Ms(static_cast<std::int64_t>(first.size())) - SpokenSpan(first).second + 300 + second_first;
  EXPECT_GT(gap, 300);
  EXPECT_LT(gap, 480);
  const Samples noise = Noise(8000, -50);
  // espeak-ng leaves some silence at the ends of its speech, which the pause adds to.
  const Samples paused =
      Mixed(Join({Silence(500), first, Silence(300), second, Silence(1500)}), noise);
  const EndOfSpeech detector = Detect(paused, 320);
  ASSERT_EQ(detector.state(), State::kEnded);
  const double second_end =
      Ms(static_cast<std::int64_t>(500 * kPerMs + first.size() + 300 * kPerMs)) + second_last;
  EXPECT_NEAR(Ms(detector.speech_end()), second_end, 100);
}

}  // namespace
}  // namespace veska
