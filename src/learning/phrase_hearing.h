// Hearing one of the dictionary's phrases: the English wordings (code page 866) with the
// grammar the recogniser hears them with (spoken_check.h), set on the recogniser when made.
// An utterance is fed as it arrives (Begin, Feed, End) or handed over whole (Hear), and the
// verdict is the typed check's on the wording heard. While it is fed, the hearing tells
// whether a whole wording has been said, so that the answer need not wait out the silence.
// One grammar is set at a time: the hearing made last is the one the recogniser hears with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "learning/spoken_check.h"
#include "platform/speech_recognizer.h"

namespace veska::learning {

// How long the learner must have been quiet after a whole wording (WholeWordingSoFar) for
// the answer to end there, before the input's own silence wait runs out. It may be shorter
// than the pause at a full stop inside a phrase: what was said before such a pause is a
// whole wording only when the dictionary has it as a phrase of its own.
inline constexpr int kWholeWordingQuietMs = 220;

class PhraseHearing {
 public:
  // nullptr with `problem` set when the recogniser refuses the grammar.
  static std::unique_ptr<PhraseHearing> Make(SpeechRecognizer& recognizer,
                                             std::vector<std::string> wordings,
                                             std::string* problem);
  const std::vector<std::string>& wordings() const { return wordings_; }
  const SpokenGrammar& grammar() const { return grammar_; }
  // Whether wording `index` can be heard at all (the recogniser can say all its words).
  bool CanHear(std::size_t index) const {
    return index < grammar_.words.size() && !grammar_.words[index].empty();
  }

  // The verdict on `samples` (16 kHz mono) for wording `expected`, with the card's accepted
  // `variants`; nullopt with `problem`.
  std::optional<SpokenVerdict> Hear(std::span<const std::int16_t> samples, std::size_t expected,
                                    std::string* problem,
                                    std::span<const std::string> variants = {});

  // The same, fed while the learner speaks.
  bool Begin(std::string* problem) { return recognizer_.Begin(problem); }
  void Feed(std::span<const std::int16_t> samples) { recognizer_.Feed(samples); }
  std::optional<SpokenVerdict> End(std::size_t expected, std::string* problem,
                                   std::span<const std::string> variants = {});
  // While fed: the wording (its index) that the recogniser's best path so far says whole,
  // when no longer wording begins with its words ("thank you" while "thank you very much"
  // is a wording too) and nothing else was heard; nullopt otherwise. An answer may end
  // there once the learner has been quiet for kWholeWordingQuietMs.
  std::optional<std::size_t> WholeWordingSoFar();

 private:
  PhraseHearing(SpeechRecognizer& recognizer, std::vector<std::string> wordings,
                SpokenGrammar grammar)
      : recognizer_(recognizer), wordings_(std::move(wordings)), grammar_(std::move(grammar)) {}
  SpeechRecognizer& recognizer_;
  std::vector<std::string> wordings_;
  SpokenGrammar grammar_;
};

}  // namespace veska::learning
