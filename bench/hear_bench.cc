// The spoken check measured with espeak-ng's voices: each English wording of the starter
// dictionary is synthesised by English voices and by the Russian voice reading the English
// text (an accented speaker), heard by the recogniser against the grammar of the whole
// dictionary, and checked against its own phrase (right accepted) and against another
// phrase of the same affect (wrong accepted). The same words said in the reverse order,
// which is none of the phrases, show how well other speech is rejected (taken for a phrase).
//
// Figures are printed for all the phrases and for the halves by phrase number: the
// grammar's settings were chosen on the even numbers, so the odd half is the held-out
// figure.
//
// Time: the recogniser's side of the answer, from the moment its last sample is fed (the
// end of speech, as the microphone's end-of-speech detection reports it) to the verdict:
// End() (the decoder's last frames and its best path) and the judgement, each apart. The
// samples are fed as they would come from a microphone, 100 ms at a time. The first voice's
// wordings are also heard as 3-second utterances (silence before the speech up to 3 s), the
// length the answer time is asked for.
//   hear_bench [data/phrases.tsv] [--limit N] [--voices en-us,en-gb,en-gb-x-rp,ru]
//              [--threads N] [--half even|odd] [--phone-cost P] [--accents BITS]
// HEAR_BENCH_MISSES=1 also prints each right phrase not accepted, with what was heard.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "learning/answer_check.h"
#include "learning/spoken_check.h"
#include "platform/settings.h"
#include "platform/speech.h"
#include "platform/speech_recognizer.h"
#include "platform/wav_file.h"
#include "starter_phrases.h"

namespace {

using namespace veska;
using Clock = std::chrono::steady_clock;

using Phrase = bench::StarterPhrase;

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

double Milliseconds(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

struct Hearing {
  std::string heard;
  double end_ms = 0;    // End(): after the last sample
  double judge_ms = 0;  // JudgeHeard
  double decode_s = 0;  // Begin to End, the whole utterance
};

// One utterance fed 100 ms at a time; false when the recogniser fails.
bool Hear(SpeechRecognizer& recognizer, const learning::SpokenGrammar& grammar,
          const std::vector<std::string>& wordings, const std::vector<std::int16_t>& samples,
          std::size_t expected, Hearing& out) {
  std::string problem;
  const auto begin = Clock::now();
  if (!recognizer.Begin(&problem)) return false;
  constexpr std::size_t kChunk = kHearingSampleRate / 10;
  for (std::size_t at = 0; at < samples.size(); at += kChunk) {
    recognizer.Feed(std::span(samples).subspan(at, std::min(kChunk, samples.size() - at)));
  }
  const auto last_sample = Clock::now();
  const std::optional<std::string> heard = recognizer.End(&problem);
  const auto ended = Clock::now();
  if (!heard) return false;
  const learning::SpokenVerdict verdict = learning::JudgeHeard(grammar, wordings, *heard, expected);
  const auto judged = Clock::now();
  static_cast<void>(verdict);
  out.heard = *heard;
  out.end_ms = Milliseconds(ended - last_sample);
  out.judge_ms = Milliseconds(judged - ended);
  out.decode_s = std::chrono::duration<double>(ended - begin).count();
  return true;
}

struct Item {
  std::size_t phrase = 0;
  std::vector<std::int16_t> right;     // the wording spoken
  std::vector<std::int16_t> reversed;  // its words in the reverse order; empty for one word
  std::vector<std::int16_t> padded;    // the wording in a 3-second utterance; may be empty
  Hearing right_heard, reversed_heard, padded_heard;
  bool failed = false;
};

struct Tally {
  int spoken = 0, right = 0, wrong = 0, reversals = 0, reversals_taken = 0;
};

// Decodes every item on `threads` recognisers, each with the grammar.
bool DecodeAll(std::vector<Item>& items, const std::string& model,
               const learning::SpokenGrammar& grammar, const std::vector<std::string>& wordings,
               unsigned threads) {
  std::atomic<bool> failed{false};
  std::vector<RecognizerWord> added;
  for (const auto& word : grammar.added) added.push_back({word.word, word.phones});
  // The recognisers are opened one after the other: the library's setting up (its log
  // file) is not safe on several threads at once; decoding is.
  std::vector<std::unique_ptr<SpeechRecognizer>> recognizers;
  for (unsigned t = 0; t < threads; ++t) {
    std::string problem;
    recognizers.push_back(OpenSpeechRecognizer(model, &problem));
    if (!recognizers.back() || !recognizers.back()->SetGrammar(grammar.fsg, added, &problem)) {
      std::fprintf(stderr, "hear_bench: %s\n", problem.c_str());
      return false;
    }
  }
  // Each recogniser hears every threads-th item: its running cepstral mean carries over
  // from one utterance to the next, so a run is repeated exactly with the same --threads.
  auto work = [&](SpeechRecognizer* recognizer, std::size_t first) {
    for (std::size_t k = first; k < items.size() && !failed; k += threads) {
      Item& item = items[k];
      item.failed =
          !Hear(*recognizer, grammar, wordings, item.right, item.phrase, item.right_heard) ||
          (!item.reversed.empty() && !Hear(*recognizer, grammar, wordings, item.reversed,
                                           item.phrase, item.reversed_heard)) ||
          (!item.padded.empty() &&
           !Hear(*recognizer, grammar, wordings, item.padded, item.phrase, item.padded_heard));
      if (item.failed) failed = true;
    }
  };
  std::vector<std::thread> workers;
  for (unsigned t = 0; t < threads; ++t) workers.emplace_back(work, recognizers[t].get(), t);
  for (std::thread& worker : workers) worker.join();
  return !failed;
}

void PrintRow(const char* voice, const char* half, const Tally& t) {
  auto share = [](int n, int of) { return 100.0 * n / std::max(of, 1); };
  std::printf("%-11s %-5s %7d %6d %6.1f %6d %6.1f %9d %6.1f\n", voice, half, t.spoken, t.right,
              share(t.right, t.spoken), t.wrong, share(t.wrong, t.spoken), t.reversals_taken,
              share(t.reversals_taken, t.reversals));
}

}  // namespace

int main(int argc, char** argv) {
  std::string path = "data/phrases.tsv";
  std::size_t limit = 0;
  std::vector<std::string> voices = {"en-us", "en-gb", "en-gb-x-rp", "ru"};
  unsigned threads = std::max(1u, std::min(5u, std::thread::hardware_concurrency()));
  std::string only_half;
  learning::SpokenGrammarOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--limit" && i + 1 < argc) {
      limit = std::strtoul(argv[++i], nullptr, 10);
    } else if (arg == "--voices" && i + 1 < argc) {
      voices.clear();
      std::stringstream list(argv[++i]);
      for (std::string voice; std::getline(list, voice, ',');) voices.push_back(voice);
    } else if (arg == "--threads" && i + 1 < argc) {
      threads = std::max(1ul, std::strtoul(argv[++i], nullptr, 10));
    } else if (arg == "--half" && i + 1 < argc) {
      only_half = argv[++i];
    } else if (arg == "--phone-cost" && i + 1 < argc) {
      options.phone_cost = std::strtod(argv[++i], nullptr);
    } else if (arg == "--accents" && i + 1 < argc) {
      options.accent_rules = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 0));
    } else {
      path = arg;
    }
  }
  const std::vector<Phrase> phrases = bench::ReadStarterPhrases(path);
  if (phrases.empty()) {
    std::fprintf(stderr, "hear_bench: no phrases in %s\n", path.c_str());
    return 1;
  }
  const std::string model = RecognizerModelFolder(settings::ProcessEnvironment());
  std::string problem;
  const std::unique_ptr<SpeechRecognizer> dictionary = OpenSpeechRecognizer(model, &problem);
  if (!dictionary) {
    std::printf("hear_bench: skipped: %s\n", problem.c_str());
    return 0;
  }
  std::vector<std::string> wordings;
  for (const Phrase& phrase : phrases) wordings.push_back(phrase.english);
  const learning::SpokenGrammar grammar = learning::BuildSpokenGrammar(
      wordings, [&](std::string_view word) { return dictionary->Pronunciation(word); }, options);
  std::size_t left_out = 0;
  for (const auto& words : grammar.words) left_out += words.empty() ? 1 : 0;
  std::size_t alternatives = 0;
  for (const auto& word : grammar.added) alternatives += word.word.back() == ')' ? 1 : 0;
  std::printf(
      "%zu wordings, %zu left out of the grammar; %zu words added, %zu of them accents' "
      "alternatives; phone cost %.3g, accent rules %u; %u threads\n",
      wordings.size(), left_out, grammar.added.size(), alternatives, options.phone_cost,
      options.accent_rules, threads);

  const std::size_t count = limit == 0 ? phrases.size() : std::min(limit, phrases.size());
  std::printf("%-11s %-5s %7s %6s %6s %6s %6s %9s %6s\n", "voice", "half", "spoken", "right", "%",
              "wrong", "%", "reversed", "%");
  bool goals_met = true;
  std::vector<double> ends, judges, padded_ends, padded_judges, padded_totals;
  double audio_seconds = 0, decode_seconds = 0;
  int padded_right = 0, padded_count = 0;
  for (std::size_t v = 0; v < voices.size(); ++v) {
    const std::string& voice = voices[v];
    SpeechSettings speech;
    speech.voice = voice;
    std::vector<Item> items;
    auto synthesize = [&](const std::string& text, std::vector<std::int16_t>& samples) {
      const std::optional<SpeechAudio> audio = SynthesizeSpeech(speech, text, &problem);
      if (!audio) return false;
      samples = Resample(audio->samples, audio->sample_rate, kHearingSampleRate);
      return true;
    };
    for (std::size_t i = 0; i < count; ++i) {
      if (grammar.words[i].empty()) continue;
      const bool even = phrases[i].number % 2 == 0;
      if ((only_half == "even" && !even) || (only_half == "odd" && even)) continue;
      Item& item = items.emplace_back();
      item.phrase = i;
      const std::vector<std::string> words = learning::SpokenWords(phrases[i].english);
      std::string reversed;
      for (auto word = words.rbegin(); word != words.rend(); ++word) reversed += *word + " ";
      if (!synthesize(phrases[i].utf8, item.right) ||
          (words.size() > 1 && !synthesize(reversed, item.reversed))) {
        std::printf("hear_bench: no speech for voice %s: %s\n", voice.c_str(), problem.c_str());
        return 1;
      }
      constexpr std::size_t kThreeSeconds = 3 * kHearingSampleRate;
      if (v == 0 && item.right.size() <= kThreeSeconds) {
        item.padded.assign(kThreeSeconds - item.right.size(), 0);
        item.padded.insert(item.padded.end(), item.right.begin(), item.right.end());
      }
    }
    if (!DecodeAll(items, model, grammar, wordings, threads)) return 1;

    Tally all, even, odd;
    for (const Item& item : items) {
      const Phrase& phrase = phrases[item.phrase];
      const std::string& heard = item.right_heard.heard;
      const bool right = learning::JudgeHeard(grammar, wordings, heard, item.phrase).matched;
      const bool wrong =
          learning::JudgeHeard(grammar, wordings, heard, WrongPartner(phrases, item.phrase))
              .matched;
      const bool has_reversal = !item.reversed.empty();
      const bool reversal_taken =
          has_reversal &&
          learning::JudgeHeard(grammar, wordings, item.reversed_heard.heard, item.phrase)
              .heard.has_value();
      for (Tally* t : {&all, phrase.number % 2 == 0 ? &even : &odd}) {
        ++t->spoken;
        t->right += right ? 1 : 0;
        t->wrong += wrong ? 1 : 0;
        t->reversals += has_reversal ? 1 : 0;
        t->reversals_taken += reversal_taken ? 1 : 0;
      }
      if (std::getenv("HEAR_BENCH_MISSES") && !right) {
        std::printf("  miss %d %s: [%s]\n", phrase.number, phrase.english.c_str(), heard.c_str());
      }
      for (const Hearing* h : {&item.right_heard, &item.reversed_heard}) {
        if (h == &item.reversed_heard && !has_reversal) continue;
        ends.push_back(h->end_ms);
        judges.push_back(h->judge_ms);
        decode_seconds += h->decode_s;
      }
      audio_seconds +=
          static_cast<double>(item.right.size() + item.reversed.size()) / kHearingSampleRate;
      if (!item.padded.empty()) {
        ++padded_count;
        padded_right +=
            learning::JudgeHeard(grammar, wordings, item.padded_heard.heard, item.phrase).matched
                ? 1
                : 0;
        padded_ends.push_back(item.padded_heard.end_ms);
        padded_judges.push_back(item.padded_heard.judge_ms);
        padded_totals.push_back(item.padded_heard.end_ms + item.padded_heard.judge_ms);
      }
    }
    PrintRow(voice.c_str(), "all", all);
    if (even.spoken > 0) PrintRow("", "even", even);
    if (odd.spoken > 0) PrintRow("", "odd", odd);
    std::fflush(stdout);
    const double right_share = 100.0 * all.right / std::max(all.spoken, 1);
    const double wrong_share = 100.0 * all.wrong / std::max(all.spoken, 1);
    const double right_goal = voice.rfind("en", 0) == 0 ? 95.0 : 80.0;
    goals_met = goals_met && right_share >= right_goal && wrong_share <= 1.0;
  }
  std::printf(
      "(right: the spoken wording accepted as its own phrase; wrong: accepted as another phrase "
      "of the same affect; reversed: its words in the reverse order taken for some phrase)\n");
  std::printf(
      "recogniser after the last sample, all utterances (%zu): End() p50 %.2f p95 %.2f max "
      "%.2f ms; judgement p95 %.3f ms; whole decode %.3f x real time\n",
      ends.size(), Percentile(ends, 0.5), Percentile(ends, 0.95), Percentile(ends, 1.0),
      Percentile(judges, 0.95), decode_seconds / std::max(audio_seconds, 1e-9));
  const double answer_p95 = Percentile(padded_totals, 0.95);
  std::printf(
      "3-second utterances (%s, %d): End() p50 %.2f p95 %.2f max %.2f ms; judgement p95 %.3f "
      "ms; end of speech to answer p95 %.2f max %.2f ms; right %.1f %%\n",
      voices.empty() ? "-" : voices[0].c_str(), padded_count, Percentile(padded_ends, 0.5),
      Percentile(padded_ends, 0.95), Percentile(padded_ends, 1.0), Percentile(padded_judges, 0.95),
      answer_p95, Percentile(padded_totals, 1.0), 100.0 * padded_right / std::max(padded_count, 1));
  std::printf(
      "goals: right >= 95 %% (English voices), >= 80 %% (Russian voice), wrong <= 1 %%, answer "
      "<= 300 ms after the end of a 3-second phrase: %s\n",
      goals_met && answer_p95 <= 300 ? "met" : "NOT met");
  return 0;
}
