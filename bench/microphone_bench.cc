// The spoken answer through the microphone, timed from the end of speech: phrases of the
// starter dictionary about three seconds long, said by espeak-ng's en-us voice with a room's
// hiss (-55 dBFS) around them, in real time into a private PulseAudio server's source
// (tests/support/pulse_server.h), captured by the microphone, fed to the recogniser as they
// arrive, as the review feeds them, and judged against the grammar of the whole dictionary.
//
// Per phrase, from the moment its last sound (its last 10 ms above -45 dBFS) was written:
//   to "ended"  until ReadSome returned kEnded; made of the silence wait (the end of speech
//               waits for it by design) and the delivery (the moment the sample that ended the
//               wait was written to kEnded: the server, the capture thread, ReadSome);
//   answer      from kEnded to the verdict: the recogniser's End and JudgeHeard.
// The goal is the answer within 300 ms of the end of speech.
//   microphone_bench [data/phrases.tsv] [--limit N]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "learning/answer_check.h"
#include "learning/spoken_check.h"
#include "platform/end_of_speech.h"
#include "platform/microphone.h"
#include "platform/settings.h"
#include "platform/speech.h"
#include "platform/speech_recognizer.h"
#include "platform/wav_file.h"
#include "tests/support/pulse_server.h"

namespace {

using namespace veska;
using SteadyClock = std::chrono::steady_clock;
using Samples = std::vector<std::int16_t>;

struct Phrase {
  std::string english;  // code page 866
  std::string utf8;
};

std::vector<Phrase> ReadPhrases(const std::string& path) {
  std::ifstream in(path);
  std::vector<Phrase> phrases;
  std::string line;
  std::getline(in, line);  // the header
  while (std::getline(in, line)) {
    std::vector<std::string> columns;
    std::stringstream fields(line);
    for (std::string column; std::getline(fields, column, '\t');) columns.push_back(column);
    if (columns.size() < 2 || columns[1].empty()) continue;
    phrases.push_back({learning::AnswerFromUtf8(columns[1]), columns[1]});
  }
  return phrases;
}

double FrameDb(const Samples& samples, std::size_t at) {
  double sum = 0;
  for (std::size_t i = at; i < at + 160; ++i) sum += static_cast<double>(samples[i]) * samples[i];
  return 10 * std::log10(sum / 160 / (32768.0 * 32768.0) + 1e-12);
}

// The end of the last 10 ms above -45 dBFS.
std::size_t LastSound(const Samples& samples) {
  std::size_t last = 0;
  for (std::size_t at = 0; at + 160 <= samples.size(); at += 160) {
    if (FrameDb(samples, at) > -45) last = at + 160;
  }
  return last;
}

Samples WithHiss(Samples samples, std::mt19937& random) {
  std::normal_distribution<double> hiss(0, 32768 * std::pow(10, -55.0 / 20));
  for (auto& sample : samples) {
    sample = static_cast<std::int16_t>(std::clamp(sample + hiss(random), -32768.0, 32767.0));
  }
  return samples;
}

double Ms(SteadyClock::duration duration) {
  return std::chrono::duration<double, std::milli>(duration).count();
}

double Percentile(std::vector<double> values, double share) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<std::size_t>(share * values.size()))];
}

// The phrases said, with what a review needs to hear them.
struct Setup {
  testing::PulseServer* server;
  SpeechRecognizer* recognizer;
  const learning::SpokenGrammar* grammar;
  const std::vector<std::string>* wordings;
  struct Said {
    std::size_t wording;
    std::string utf8;
    Samples samples;         // a second of hiss, the phrase, two seconds of hiss
    std::size_t last_sound;  // the end of the phrase's last sound in `samples`
  };
  std::vector<Said> said;
};

// The phrases through the microphone with the silence wait `silence_ms`; false when it failed.
bool Measure(const Setup& setup, int silence_ms, bool* goal_met) {
  std::string problem;
  const std::unique_ptr<Microphone> microphone =
      OpenMicrophone(setup.server->Env(testing::PulseServer::source(),
                                       {"VESKA_HEAR_SILENCE_MS=" + std::to_string(silence_ms)}),
                     &problem);
  if (!microphone) {
    std::printf("microphone_bench: no microphone: %s\n", problem.c_str());
    return false;
  }
  std::printf("silence wait %d ms\n", silence_ms);
  std::printf("%-34s %6s %9s %9s %9s %9s %8s\n", "phrase", "secs", "ended ms", "wait ms",
              "deliv ms", "answer ms", "matched");
  std::vector<double> to_ended, waits, deliveries, answers, totals, detection_to_answer;
  int matched = 0, measured = 0, cut = 0;
  for (const Setup::Said& said : setup.said) {
    if (!microphone->Start(&problem) || !setup.recognizer->Begin(&problem)) {
      std::printf("microphone_bench: %s\n", problem.c_str());
      return false;
    }
    setup.server->Say(said.samples);
    Samples heard;
    std::size_t fed = 0;
    AudioInput::Read read = AudioInput::Read::kMore;
    while (read == AudioInput::Read::kMore) {
      read = microphone->ReadSome(heard, 20, &problem);
      setup.recognizer->Feed(std::span(heard).subspan(fed));
      fed = heard.size();
    }
    const SteadyClock::time_point ended = SteadyClock::now();
    const std::optional<std::string> hypothesis = setup.recognizer->End(&problem);
    const bool right =
        hypothesis &&
        learning::JudgeHeard(*setup.grammar, *setup.wordings, *hypothesis, said.wording).matched;
    const SteadyClock::time_point answered = SteadyClock::now();
    const MicrophoneProgress progress = microphone->Progress();
    const std::vector<SteadyClock::time_point> written = setup.server->SaidTimes();
    microphone->Stop();
    setup.server->Hush();
    if (read != AudioInput::Read::kEnded || progress.state != EndOfSpeech::State::kEnded ||
        progress.decided_at <= 0 ||
        static_cast<std::size_t>(progress.decided_at) > written.size() * 160) {
      std::printf("%-34.34s did not end on the silence: %s\n", said.utf8.c_str(), problem.c_str());
      continue;
    }
    // The capture began with the first sample said, so its positions are the said ones.
    const auto last_sound = static_cast<std::int64_t>(said.last_sound);
    if (progress.speech_end < last_sound - 100 * 16) {
      // Ended at a pause inside the phrase: its end of speech was not the phrase's.
      ++cut;
      std::printf("%-34.34s ended inside the phrase, %.0f ms before its end; heard %s\n",
                  said.utf8.c_str(), static_cast<double>(last_sound - progress.speech_end) / 16,
                  right ? "right" : "wrong");
      continue;
    }
    const SteadyClock::time_point last_sound_written =
        written[static_cast<std::size_t>(last_sound - 1) / 160];
    const SteadyClock::time_point decided_written =
        written[static_cast<std::size_t>(progress.decided_at - 1) / 160];
    ++measured;
    matched += right ? 1 : 0;
    to_ended.push_back(Ms(ended - last_sound_written));
    waits.push_back(static_cast<double>(progress.decided_at - last_sound) / 16);
    deliveries.push_back(Ms(ended - decided_written));
    answers.push_back(Ms(answered - ended));
    totals.push_back(Ms(answered - last_sound_written));
    detection_to_answer.push_back(Ms(answered - decided_written));
    std::printf("%-34.34s %6.2f %9.1f %9.1f %9.1f %9.1f %8s\n", said.utf8.c_str(),
                static_cast<double>(said.samples.size()) / 16000 - 3, to_ended.back(), waits.back(),
                deliveries.back(), answers.back(), right ? "yes" : "no");
    std::fflush(stdout);
  }
  if (measured == 0) {
    std::printf("microphone_bench: no phrase measured\n");
    return false;
  }
  auto line = [](const char* name, const std::vector<double>& values) {
    std::printf("  %-52s p50 %6.1f  p95 %6.1f  max %6.1f ms\n", name, Percentile(values, 0.5),
                Percentile(values, 0.95), *std::max_element(values.begin(), values.end()));
  };
  std::printf(
      "%d phrases ended on the silence after them, %d of them heard right (%.0f %%); "
      "%d ended at a pause inside\n",
      measured, matched, 100.0 * matched / measured, cut);
  line("end of speech -> kEnded", to_ended);
  line("  of which the silence wait (by the samples)", waits);
  line("  of which the delivery (deciding sample -> kEnded)", deliveries);
  line("kEnded -> answer (End + judge)", answers);
  line("end of speech -> answer", totals);
  line("end of speech detected (the wait over) -> answer", detection_to_answer);
  const double total_p95 = Percentile(totals, 0.95);
  const double detected_p95 = Percentile(detection_to_answer, 0.95);
  *goal_met = total_p95 <= 300;
  std::printf(
      "goal: the answer <= 300 ms after the end of speech: p95 %.1f ms: %s; "
      "after the detected end: p95 %.1f ms\n",
      total_p95, *goal_met ? "met" : "NOT met", detected_p95);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string path = "data/phrases.tsv";
  std::size_t limit = 10;
  std::vector<int> waits = {EndOfSpeechLimits{}.silence_ms, 280};
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--limit" && i + 1 < argc) {
      limit = std::strtoul(argv[++i], nullptr, 10);
    } else if (arg == "--silence" && i + 1 < argc) {
      waits.clear();
      std::stringstream list(argv[++i]);
      for (std::string wait; std::getline(list, wait, ',');) waits.push_back(std::stoi(wait));
    } else {
      path = arg;
    }
  }
  const std::vector<Phrase> phrases = ReadPhrases(path);
  if (phrases.empty()) {
    std::fprintf(stderr, "microphone_bench: no phrases in %s\n", path.c_str());
    return 1;
  }
  std::string problem;
  if (!SpeechLibraryPresent()) {
    std::printf("microphone_bench: skipped: built without espeak-ng\n");
    return 0;
  }
  const std::unique_ptr<SpeechRecognizer> recognizer =
      OpenSpeechRecognizer(RecognizerModelFolder(settings::ProcessEnvironment()), &problem);
  if (!recognizer) {
    std::printf("microphone_bench: skipped: %s\n", problem.c_str());
    return 0;
  }
  if (!MicrophoneLibraryPresent()) {
    std::printf("microphone_bench: skipped: built without microphone input (libpulse-dev)\n");
    return 0;
  }
  const std::unique_ptr<testing::PulseServer> server = testing::PulseServer::Start(&problem);
  if (!server) {
    std::printf("microphone_bench: skipped: %s\n", problem.c_str());
    return 0;
  }
  std::vector<std::string> wordings;
  for (const Phrase& phrase : phrases) wordings.push_back(phrase.english);
  const learning::SpokenGrammar grammar = learning::BuildSpokenGrammar(
      wordings, [&](std::string_view word) { return recognizer->Pronunciation(word); });
  std::vector<RecognizerWord> added;
  for (const auto& word : grammar.added) added.push_back({word.word, word.phones});
  if (!recognizer->SetGrammar(grammar.fsg, added, &problem)) {
    std::printf("microphone_bench: the grammar was refused: %s\n", problem.c_str());
    return 1;
  }

  Setup setup{server.get(), recognizer.get(), &grammar, &wordings, {}};
  std::mt19937 random(5);
  SpeechSettings voice;
  voice.voice = "en-us";
  for (std::size_t i = 0; i < phrases.size() && setup.said.size() < limit; ++i) {
    if (grammar.words[i].empty()) continue;
    const std::optional<SpeechAudio> audio = SynthesizeSpeech(voice, phrases[i].utf8, &problem);
    if (!audio) {
      std::printf("microphone_bench: no speech: %s\n", problem.c_str());
      return 1;
    }
    const Samples speech = Resample(audio->samples, audio->sample_rate, kHearingSampleRate);
    const double seconds = static_cast<double>(speech.size()) / kHearingSampleRate;
    if (seconds < 2.5 || seconds > 3.5) continue;
    Samples said(16000, 0);
    said.insert(said.end(), speech.begin(), speech.end());
    said.resize(said.size() + 2000 * 16, 0);
    setup.said.push_back(
        {i, phrases[i].utf8, WithHiss(std::move(said), random), 16000 + LastSound(speech)});
  }
  std::printf("%zu phrases of 2.5 to 3.5 s said in real time, %zu at most\n", setup.said.size(),
              limit);
  for (std::size_t w = 0; w < waits.size(); ++w) {
    std::printf("\n");
    bool goal_met = false;
    if (!Measure(setup, waits[w], &goal_met)) return 1;
  }
  return 0;
}
