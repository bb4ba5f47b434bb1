// The spoken answer through the microphone, timed from the end of speech: phrases of the
// starter dictionary about three seconds long, said by espeak-ng's en-us voice with a room's
// hiss (-55 dBFS) around them, in real time into a private PulseAudio server's source
// (tests/support/pulse_server.h), captured by the microphone, fed to the recogniser as they
// arrive, as the review feeds them, and judged against the grammar of the whole dictionary.
//
// Per phrase, from the moment its last sound (its last 10 ms above -45 dBFS) was written:
//   to "ended"  until the utterance ended: ReadSome returned kEnded, or, with the early end,
//               the hearing found a whole wording after a short quiet (as the review does);
//               made of the wait (the quiet waited for, by the samples) and the delivery (the
//               moment the deciding sample was written to the end: the server, the capture
//               thread, ReadSome, the hearing's look at the partial path);
//   answer      from the end to the verdict: the recogniser's End and the judging.
// The goal is the answer within 300 ms of the end of speech. Each run also judges every
// phrase against another phrase's card, and says sentences that are none of the phrases;
// an answer accepted there is a wrong acceptance.
//   microphone_bench [data/phrases.tsv] [--limit N] [--silence MS,...] [--early on|off|both]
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
#include "learning/phrase_hearing.h"
#include "learning/spoken_check.h"
#include "platform/end_of_speech.h"
#include "platform/microphone.h"
#include "platform/settings.h"
#include "platform/speech.h"
#include "platform/speech_recognizer.h"
#include "platform/wav_file.h"
#include "starter_phrases.h"
#include "tests/support/pulse_server.h"

namespace {

using namespace veska;
using SteadyClock = std::chrono::steady_clock;
using Samples = std::vector<std::int16_t>;

using Phrase = bench::StarterPhrase;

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
  learning::PhraseHearing* hearing;
  struct Said {
    std::size_t wording;  // npos: a sentence that is none of the phrases
    std::string utf8;
    Samples samples;         // a second of hiss, the phrase, two seconds of hiss
    std::size_t last_sound;  // the end of the phrase's last sound in `samples`
  };
  std::vector<Said> said;
};

constexpr std::size_t kNone = std::string::npos;

// The phrases through the microphone with the silence wait `silence_ms`, ended early on a
// whole wording when `early`; false when it failed.
bool Measure(const Setup& setup, int silence_ms, bool early, bool* goal_met) {
  std::string problem;
  const std::unique_ptr<Microphone> microphone =
      OpenMicrophone(setup.server->Env(testing::PulseServer::source(),
                                       {"VESKA_HEAR_SILENCE_MS=" + std::to_string(silence_ms)}),
                     &problem);
  if (!microphone) {
    std::printf("microphone_bench: no microphone: %s\n", problem.c_str());
    return false;
  }
  std::printf("silence wait %d ms, early end on a whole wording after %d ms: %s\n", silence_ms,
              learning::kWholeWordingQuietMs, early ? "on" : "off");
  std::printf("%-34s %6s %9s %9s %9s %9s %8s\n", "phrase", "secs", "ended ms", "wait ms",
              "deliv ms", "answer ms", "matched");
  std::vector<double> to_ended, waits, deliveries, answers, totals, detection_to_answer;
  int matched = 0, measured = 0, cut = 0, ended_early = 0;
  int others_judged = 0, others_accepted = 0, strangers = 0, strangers_heard = 0;
  for (std::size_t k = 0; k < setup.said.size(); ++k) {
    const Setup::Said& said = setup.said[k];
    learning::PhraseHearing& hearing = *setup.hearing;
    if (!microphone->Start(&problem) || !hearing.Begin(&problem)) {
      std::printf("microphone_bench: %s\n", problem.c_str());
      return false;
    }
    setup.server->Say(said.samples);
    Samples heard;
    std::size_t fed = 0;
    bool whole_early = false;
    AudioInput::Read read = AudioInput::Read::kMore;
    while (read == AudioInput::Read::kMore) {
      read = microphone->ReadSome(heard, 20, &problem);
      hearing.Feed(std::span(heard).subspan(fed));
      const bool more = heard.size() > fed;
      fed = heard.size();
      if (early && read == AudioInput::Read::kMore && more &&
          microphone->QuietMs() >= learning::kWholeWordingQuietMs && hearing.WholeWordingSoFar()) {
        whole_early = true;
        break;
      }
    }
    const SteadyClock::time_point ended = SteadyClock::now();
    // The expected card: the phrase's own; for a sentence of none, the first phrase's.
    const std::size_t expected = said.wording != kNone ? said.wording : setup.said[0].wording;
    const std::optional<learning::SpokenVerdict> verdict = hearing.End(expected, &problem);
    const bool right = verdict && verdict->matched;
    const SteadyClock::time_point answered = SteadyClock::now();
    const MicrophoneProgress progress = microphone->Progress();
    const std::vector<SteadyClock::time_point> written = setup.server->SaidTimes();
    microphone->Stop();
    setup.server->Hush();
    if (said.wording == kNone) {
      ++strangers;
      const bool taken = verdict && verdict->heard;
      strangers_heard += taken ? 1 : 0;
      std::printf("%-34.34s none of the phrases: %s%s%s\n", said.utf8.c_str(),
                  taken ? "HEARD AS " : "refused",
                  taken ? setup.hearing->wordings()[*verdict->heard].c_str() : "",
                  whole_early ? "  (whole wording)" : "");
      continue;
    }
    // The same answer against the card of another phrase said here.
    const std::size_t other = setup.said[(k + 1) % setup.said.size()].wording;
    if (verdict && other != said.wording && other != kNone) {
      ++others_judged;
      const std::optional<std::string> words =
          verdict->heard ? std::optional<std::string>(setup.hearing->wordings()[*verdict->heard])
                         : std::nullopt;
      if (words && learning::CheckAnswer(*words, setup.hearing->wordings()[other]).proposed ==
                       learning::Grade::kGood) {
        ++others_accepted;
      }
    }
    // Where the utterance was decided: the input's own end, or the sample after the last
    // one handed over when the hearing ended it.
    const std::int64_t decided_at =
        whole_early ? progress.first_handed_over + static_cast<std::int64_t>(heard.size())
                    : progress.decided_at;
    const bool ended_as_meant = whole_early ? progress.first_handed_over >= 0
                                            : read == AudioInput::Read::kEnded &&
                                                  progress.state == EndOfSpeech::State::kEnded;
    if (!ended_as_meant || decided_at <= 0 ||
        static_cast<std::size_t>(decided_at) > written.size() * 160) {
      std::printf("%-34.34s did not end on the silence: %s\n", said.utf8.c_str(), problem.c_str());
      continue;
    }
    ended_early += whole_early ? 1 : 0;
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
        written[static_cast<std::size_t>(decided_at - 1) / 160];
    ++measured;
    matched += right ? 1 : 0;
    to_ended.push_back(Ms(ended - last_sound_written));
    waits.push_back(static_cast<double>(decided_at - last_sound) / 16);
    deliveries.push_back(Ms(ended - decided_written));
    answers.push_back(Ms(answered - ended));
    totals.push_back(Ms(answered - last_sound_written));
    detection_to_answer.push_back(Ms(answered - decided_written));
    std::printf("%-34.34s %6.2f %9.1f %9.1f %9.1f %9.1f %8s%s\n", said.utf8.c_str(),
                static_cast<double>(said.samples.size()) / 16000 - 3, to_ended.back(), waits.back(),
                deliveries.back(), answers.back(), right ? "yes" : "no",
                whole_early ? "  (whole wording)" : "");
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
      "%d phrases ended on the silence after them (%d early, on a whole wording), %d of them "
      "heard right (%.0f %%); %d ended at a pause inside\n",
      measured, ended_early, matched, 100.0 * matched / measured, cut);
  std::printf(
      "wrong acceptances: %d of %d phrases judged against another phrase's card; "
      "%d of %d sentences of none of the phrases heard as a phrase\n",
      others_accepted, others_judged, strangers_heard, strangers);
  line("end of speech -> ended", to_ended);
  line("  of which the silence wait (by the samples)", waits);
  line("  of which the delivery (deciding sample -> ended)", deliveries);
  line("ended -> answer (End + judge)", answers);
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
  std::size_t limit = 12;
  std::vector<int> waits = {EndOfSpeechLimits{}.silence_ms};
  std::vector<bool> earlies = {true, false};
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--limit" && i + 1 < argc) {
      limit = std::strtoul(argv[++i], nullptr, 10);
    } else if (arg == "--silence" && i + 1 < argc) {
      waits.clear();
      std::stringstream list(argv[++i]);
      for (std::string wait; std::getline(list, wait, ',');) waits.push_back(std::stoi(wait));
    } else if (arg == "--early" && i + 1 < argc) {
      const std::string mode = argv[++i];
      earlies = mode == "on"    ? std::vector<bool>{true}
                : mode == "off" ? std::vector<bool>{false}
                                : std::vector<bool>{true, false};
    } else {
      path = arg;
    }
  }
  const std::vector<Phrase> phrases = bench::ReadStarterPhrases(path);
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
  const std::unique_ptr<learning::PhraseHearing> hearing =
      learning::PhraseHearing::Make(*recognizer, wordings, &problem);
  if (!hearing) {
    std::printf("microphone_bench: the grammar was refused: %s\n", problem.c_str());
    return 1;
  }
  const learning::SpokenGrammar& grammar = hearing->grammar();

  Setup setup{server.get(), hearing.get(), {}};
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
  const std::size_t phrases_said = setup.said.size();
  // Sentences of none of the phrases, which the garbage loop is to take.
  for (const char* stranger :
       {"Where is the nearest bus stop, please?", "My brother has never been to London.",
        "Please open the window in the kitchen.", "We have been waiting for the bus since noon.",
        "Could you tell me how to get to the station?",
        "She bought three apples and a loaf of bread."}) {
    const std::optional<SpeechAudio> audio = SynthesizeSpeech(voice, stranger, &problem);
    if (!audio) continue;
    const Samples speech = Resample(audio->samples, audio->sample_rate, kHearingSampleRate);
    Samples said(16000, 0);
    said.insert(said.end(), speech.begin(), speech.end());
    said.resize(said.size() + 2000 * 16, 0);
    setup.said.push_back(
        {kNone, stranger, WithHiss(std::move(said), random), 16000 + LastSound(speech)});
  }
  std::printf("%zu phrases of 2.5 to 3.5 s said in real time, %zu at most; %zu sentences of none\n",
              phrases_said, limit, setup.said.size() - phrases_said);
  for (const int wait : waits) {
    for (const bool early : earlies) {
      std::printf("\n");
      bool goal_met = false;
      if (!Measure(setup, wait, early, &goal_met)) return 1;
    }
  }
  return 0;
}
