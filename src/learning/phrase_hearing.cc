#include "learning/phrase_hearing.h"

#include <utility>

namespace veska::learning {

std::unique_ptr<PhraseHearing> PhraseHearing::Make(SpeechRecognizer& recognizer,
                                                   std::vector<std::string> wordings,
                                                   std::string* problem) {
  SpokenGrammar grammar = BuildSpokenGrammar(
      wordings, [&](std::string_view word) { return recognizer.Pronunciation(word); });
  std::vector<RecognizerWord> added;
  for (const auto& word : grammar.added) added.push_back({word.word, word.phones});
  if (!recognizer.SetGrammar(grammar.fsg, added, problem)) return nullptr;
  return std::unique_ptr<PhraseHearing>(
      new PhraseHearing(recognizer, std::move(wordings), std::move(grammar)));
}

std::optional<SpokenVerdict> PhraseHearing::Hear(std::span<const std::int16_t> samples,
                                                 std::size_t expected, std::string* problem,
                                                 std::span<const std::string> variants) {
  const std::optional<std::string> hypothesis = Recognize(recognizer_, samples, problem);
  if (!hypothesis) return std::nullopt;
  return JudgeHeard(grammar_, wordings_, *hypothesis, expected, variants);
}

std::optional<SpokenVerdict> PhraseHearing::End(std::size_t expected, std::string* problem,
                                                std::span<const std::string> variants) {
  const std::optional<std::string> hypothesis = recognizer_.End(problem);
  if (!hypothesis) return std::nullopt;
  return JudgeHeard(grammar_, wordings_, *hypothesis, expected, variants);
}

}  // namespace veska::learning
