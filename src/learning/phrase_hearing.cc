/*
 * Ties a set of wordings to a recogniser and turns what it hears into a verdict. Making the object
 * builds the grammar and sets it on the recogniser; whole and streamed utterances then both end in
 * JudgeHeard, with the same grammar and wordings. The recogniser is held by reference and must
 * outlive the object.
 */
#include "learning/phrase_hearing.h"

#include <algorithm>
#include <utility>

namespace veska::learning {

std::unique_ptr<PhraseHearing> PhraseHearing::Make(SpeechRecognizer& recognizer,
                                                   std::vector<std::string> wordings,
                                                   std::string* problem) {
  SpokenGrammar grammar = BuildSpokenGrammar(
      wordings, [&](std::string_view word) { return recognizer.Pronunciation(word); });
  std::vector<RecognizerWord> added;
  // Words the grammar brought in go along with their phones, so that the recogniser gets their
  // pronunciations together with the grammar.
  for (const auto& word : grammar.added) added.push_back({word.word, word.phones});
  if (!recognizer.SetGrammar(grammar.fsg, added, problem)) return nullptr;
  return std::unique_ptr<PhraseHearing>(
      new PhraseHearing(recognizer, std::move(wordings), std::move(grammar)));
}

std::optional<SpokenVerdict> PhraseHearing::Hear(std::span<const std::int16_t> samples,
                                                 std::size_t expected, std::string* problem,
                                                 std::span<const std::string> variants) {
  const std::optional<std::string> hypothesis = Recognize(recognizer_, samples, problem);
  // No hypothesis means that recognising failed, which is kept apart from a verdict on a wrong
  // answer.
  if (!hypothesis) return std::nullopt;
  return JudgeHeard(grammar_, wordings_, *hypothesis, expected, variants);
}

std::optional<SpokenVerdict> PhraseHearing::End(std::size_t expected, std::string* problem,
                                                std::span<const std::string> variants) {
  const std::optional<std::string> hypothesis = recognizer_.End(problem);
  if (!hypothesis) return std::nullopt;
  return JudgeHeard(grammar_, wordings_, *hypothesis, expected, variants);
}

std::optional<std::size_t> PhraseHearing::WholeWordingSoFar() {
  const std::optional<std::string> partial = recognizer_.Partial();
  if (!partial) return std::nullopt;
  // The recogniser spells the grammar's own words, one space between them; a word of the
  // garbage loop, or anything else, is none of a wording's.
  std::vector<std::string> heard;
  for (std::size_t at = 0; at < partial->size();) {
    // At the last word find gives npos, which min turns into the end of the text: "thank you" is
    // cut at 5 and then at 9. Empty pieces are dropped.
    const std::size_t space = std::min(partial->find(' ', at), partial->size());
    if (space > at) heard.push_back(partial->substr(at, space - at));
    at = space + 1;
  }
  if (heard.empty()) return std::nullopt;
  std::optional<std::size_t> whole;
  for (std::size_t i = 0; i < grammar_.words.size(); ++i) {
    const std::vector<std::string>& words = grammar_.words[i];
    // Passes over a wording unless it begins with all the words heard; one without words is passed
    // over too, as `heard` is not empty here.
    if (words.size() < heard.size() || !std::equal(heard.begin(), heard.end(), words.begin())) {
      continue;
    }
    // A single longer wording settles it, even if a whole match was already found, so the loop
    // can't stop at the first match.
    if (words.size() > heard.size()) return std::nullopt;  // the learner may be going on
    // Of wordings with the same words the first index is given.
    if (!whole) whole = i;
  }
  return whole;
}

}  // namespace veska::learning
