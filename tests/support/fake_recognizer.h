// A recogniser that hears what the test tells it: every word has a pronunciation, any
// grammar is taken, End gives `heard`, and Partial gives what `partial` says for the number
// of samples fed so far in the utterance.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/speech_recognizer.h"

namespace veska::testing {

class FakeRecognizer : public SpeechRecognizer {
 public:
  std::optional<std::string> Pronunciation(std::string_view) override { return "AH"; }
  bool SetGrammar(std::string_view, std::span<const RecognizerWord>, std::string*) override {
    return true;
  }
  bool Begin(std::string*) override {
    fed = 0;
    return true;
  }
  void Feed(std::span<const std::int16_t> samples) override { fed += samples.size(); }
  std::optional<std::string> End(std::string*) override { return heard; }
  std::optional<std::string> Partial() override { return partial ? partial(fed) : std::nullopt; }

  std::string heard;
  std::function<std::optional<std::string>(std::size_t fed)> partial;
  std::size_t fed = 0;
};

}  // namespace veska::testing
