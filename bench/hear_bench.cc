// The spoken check measured with espeak-ng's voices: each English wording of the starter
// dictionary is synthesised by two English voices and by the Russian voice reading the
// English text (an accented speaker), heard by the recogniser against the grammar of the
// whole dictionary, and checked against its own phrase (right) and against another phrase
// of the same affect (wrong); the same words said in the reverse order, which is none of
// the phrases, are heard as some phrase (other) or rejected. The time from the end of speech to the
// answer is the time the recogniser takes to finish the utterance after its last samples, fed as
// they would come from a microphone, 100 ms at a time.
//   hear_bench [data/phrases.tsv] [--limit N] [--voices en-us,en-gb,ru]
// HEAR_BENCH_MISSES=1 also prints each right phrase not accepted, with what was heard.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "learning/answer_check.h"
#include "learning/spoken_check.h"
#include "platform/settings.h"
#include "platform/speech.h"
#include "platform/speech_recognizer.h"
#include "platform/wav_file.h"

namespace {

using namespace veska;

struct Phrase {
  std::string english;  // code page 866
  std::string utf8;     // the same, as espeak-ng reads it
  std::string affect;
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
    if (columns.size() < 4 || columns[1].empty()) continue;
    phrases.push_back({learning::AnswerFromUtf8(columns[1]), columns[1], columns[3]});
  }
  return phrases;
}

// Another phrase of the same affect: the next one of it in the dictionary, round the end.
std::size_t WrongPartner(const std::vector<Phrase>& phrases, std::size_t i) {
  for (std::size_t step = 1; step < phrases.size(); ++step) {
    const std::size_t j = (i + step) % phrases.size();
    if (phrases[j].affect == phrases[i].affect) return j;
  }
  return (i + 1) % phrases.size();
}

double Percentile(std::vector<double> values, double share) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<std::size_t>(share * values.size()))];
}

}  // namespace

int main(int argc, char** argv) {
  std::string path = "data/phrases.tsv";
  std::size_t limit = 0;
  std::vector<std::string> voices = {"en-us", "en-gb", "ru"};
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--limit" && i + 1 < argc) {
      limit = std::strtoul(argv[++i], nullptr, 10);
    } else if (arg == "--voices" && i + 1 < argc) {
      voices.clear();
      std::stringstream list(argv[++i]);
      for (std::string voice; std::getline(list, voice, ',');) voices.push_back(voice);
    } else {
      path = arg;
    }
  }
  const std::vector<Phrase> phrases = ReadPhrases(path);
  if (phrases.empty()) {
    std::fprintf(stderr, "hear_bench: no phrases in %s\n", path.c_str());
    return 1;
  }
  std::string problem;
  const std::unique_ptr<SpeechRecognizer> recognizer =
      OpenSpeechRecognizer(RecognizerModelFolder(settings::ProcessEnvironment()), &problem);
  if (!recognizer) {
    std::printf("hear_bench: skipped: %s\n", problem.c_str());
    return 0;
  }
  std::vector<std::string> wordings;
  for (const Phrase& phrase : phrases) wordings.push_back(phrase.english);
  const learning::SpokenGrammar grammar = learning::BuildSpokenGrammar(
      wordings, [&](std::string_view word) { return recognizer->Pronunciation(word); });
  std::vector<RecognizerWord> added;
  for (const auto& word : grammar.added) added.push_back({word.word, word.phones});
  if (!recognizer->SetGrammar(grammar.fsg, added, &problem)) {
    std::printf("hear_bench: the grammar was refused: %s\n", problem.c_str());
    return 1;
  }
  std::size_t left_out = 0;
  for (const auto& words : grammar.words) left_out += words.empty() ? 1 : 0;
  std::printf("%zu wordings, %zu left out of the grammar, %zu words made of two\n", wordings.size(),
              left_out, grammar.added.size() - 39);

  const std::size_t count = limit == 0 ? phrases.size() : std::min(limit, phrases.size());
  std::printf("%-7s %9s %9s %9s %9s %10s %10s %10s\n", "voice", "phrases", "right %", "wrong %",
              "other %", "end p50 ms", "end p95 ms", "x realtime");
  bool goals_met = true;
  std::vector<double> all_ends;
  for (const std::string& voice : voices) {
    SpeechSettings speech;
    speech.voice = voice;
    int right = 0, wrong = 0, outside = 0, checked = 0;
    std::vector<double> ends;
    double audio_seconds = 0, decode_seconds = 0;
    for (std::size_t i = 0; i < count; ++i) {
      if (grammar.words[i].empty()) continue;
      const std::optional<SpeechAudio> audio = SynthesizeSpeech(speech, phrases[i].utf8, &problem);
      if (!audio) {
        std::printf("hear_bench: no speech for voice %s: %s\n", voice.c_str(), problem.c_str());
        return 1;
      }
      const std::vector<std::int16_t> samples =
          Resample(audio->samples, audio->sample_rate, kHearingSampleRate);
      audio_seconds += static_cast<double>(samples.size()) / kHearingSampleRate;
      const auto begin = std::chrono::steady_clock::now();
      if (!recognizer->Begin(&problem)) return 1;
      constexpr std::size_t kChunk = kHearingSampleRate / 10;
      for (std::size_t at = 0; at < samples.size(); at += kChunk) {
        recognizer->Feed(std::span(samples).subspan(at, std::min(kChunk, samples.size() - at)));
      }
      const auto speech_end = std::chrono::steady_clock::now();
      const std::optional<std::string> heard = recognizer->End(&problem);
      const auto answer = std::chrono::steady_clock::now();
      if (!heard) return 1;
      ends.push_back(std::chrono::duration<double, std::milli>(answer - speech_end).count());
      decode_seconds += std::chrono::duration<double>(answer - begin).count();
      ++checked;
      if (learning::JudgeHeard(grammar, wordings, *heard, i).matched) ++right;
      if (learning::JudgeHeard(grammar, wordings, *heard, WrongPartner(phrases, i)).matched) {
        ++wrong;
      }
      // The same words in the reverse order: speech that is none of the phrases.
      std::vector<std::string> words = learning::SpokenWords(phrases[i].english);
      std::string reversed;
      for (auto word = words.rbegin(); word != words.rend(); ++word) reversed += *word + " ";
      if (words.size() > 1) {
        const std::optional<SpeechAudio> other = SynthesizeSpeech(speech, reversed, &problem);
        if (!other) return 1;
        const std::optional<std::string> other_heard =
            Recognize(*recognizer, Resample(other->samples, other->sample_rate, kHearingSampleRate),
                      &problem);
        if (!other_heard) return 1;
        if (learning::JudgeHeard(grammar, wordings, *other_heard, i).heard) ++outside;
      }
      if (std::getenv("HEAR_BENCH_MISSES") &&
          !learning::JudgeHeard(grammar, wordings, *heard, i).matched) {
        std::printf("  miss %s: [%s]\n", phrases[i].english.c_str(), heard->c_str());
      }
    }
    const double right_share = 100.0 * right / std::max(checked, 1);
    const double wrong_share = 100.0 * wrong / std::max(checked, 1);
    const double outside_share = 100.0 * outside / std::max(checked, 1);
    std::printf("%-7s %9d %9.1f %9.1f %9.1f %10.1f %10.1f %10.2f\n", voice.c_str(), checked,
                right_share, wrong_share, outside_share, Percentile(ends, 0.5),
                Percentile(ends, 0.95), decode_seconds / std::max(audio_seconds, 1e-9));
    std::fflush(stdout);
    const double right_goal = voice.rfind("en", 0) == 0 ? 95.0 : 80.0;
    goals_met = goals_met && right_share >= right_goal && wrong_share <= 1.0;
    all_ends.insert(all_ends.end(), ends.begin(), ends.end());
  }
  const double end_p95 = Percentile(all_ends, 0.95);
  std::printf(
      "goals: right >= 95 %% (English voices), >= 80 %% (Russian voice), wrong <= 1 %%, "
      "answer <= 300 ms after the end of speech (p95 %.1f ms): %s\n",
      end_p95, goals_met && end_p95 <= 300 ? "met" : "NOT met");
  return 0;
}
