// A spoken answer on a screen that shows a phrase: the learner says the English wording,
// the recogniser hears it against every English wording of the dictionary, and the
// verdict says which one was heard (if any) and whether it is the phrase expected, by the
// typed check's rules. The recogniser and the audio input are the program's
// (Program::open_recognizer, open_audio_input), opened on the first spoken answer and kept.
//
// While listening the listening key again or Enter ends the answer early (what was said so
// far is heard), Esc or Ctrl-Esc cancels it; a recording ends by itself at its end. The
// answer also ends, before the input's silence wait is over, once the learner has been
// quiet for a moment after saying a whole wording that no longer wording goes on from.
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "learning/spoken_check.h"
#include "patterns/program.h"
#include "platform/keycodes.h"

namespace veska {

// The key that listens, in the review and in the dialog exercise.
inline constexpr key::Code kListenKey = key::F(7);

// What the learner is told while the recogniser loads, and while listening (UTF-8).
inline constexpr std::string_view kLoadingPrompt = "Загружается распознавание речи...";
inline constexpr std::string_view kListeningPrompt =
    "Говорите... (F7 или Enter - хватит, Esc - отмена)";

// The English wordings of the phrase file in number order (code page 866, leading spaces
// cut), as the spoken answers are heard against, with the number of each.
struct EnglishWordings {
  std::vector<std::string> wordings;
  std::vector<long> numbers;
  // The index of phrase `number`'s wording; npos when it has none.
  std::size_t IndexOf(long number) const;
};
// Reads them through PHR:KL (the phrase buffer and the file's position are left as the
// last record read left them).
EnglishWordings ReadEnglishWordings(Program& program);

class SpokenAnswer {
 public:
  explicit SpokenAnswer(Program& program) : program_(program) {}

  enum class Outcome {
    kHeard,        // `verdict` holds what was heard
    kCancelled,    // Esc or Ctrl-Esc (`key`) while listening
    kUnavailable,  // no recogniser or no input: `notice` says so, the first time only
    kFailed        // this answer could not be heard: `notice` says why
  };
  struct Result {
    Outcome outcome = Outcome::kFailed;
    learning::SpokenVerdict verdict;
    std::string heard;   // the wording heard (code page 866); empty when none
    std::string notice;  // code page 866, for the screen's notice line; may be empty
    key::Code key = 0;   // the key that cancelled
  };

  // Listens for wording `expected` of `wordings` (a card's accepted `variants` count as
  // for a typed answer). `prompt` shows the learner what goes on (code page 866):
  // kLoadingPrompt while the recogniser loads, kListeningPrompt while the learner
  // speaks, and empty when that is over.
  Result Listen(const std::vector<std::string>& wordings, std::size_t expected,
                std::span<const std::string> variants,
                const std::function<void(std::string_view cp866)>& prompt);

 private:
  // Opens the recogniser and the input if they are not yet; false when one cannot be.
  bool Open();
  // The hearing of `wordings`, made again when they changed; nullptr with `problem`.
  learning::PhraseHearing* HearingOf(const std::vector<std::string>& wordings,
                                     std::string* problem);

  Program& program_;
  bool said_unavailable_ = false;
};

}  // namespace veska
