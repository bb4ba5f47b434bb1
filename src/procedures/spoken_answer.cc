/*
 * Turns one spoken answer into a Result. Listen gets the recogniser and the input through Open,
 * takes from HearingOf a hearing built for the given wordings, feeds it samples until the
 * recording ends or a key stops it, and then asks for the verdict. The opened devices, the hearing
 * and the text of a failed opening are kept in Program and so outlast a SpokenAnswer.
 * ReadEnglishWordings builds a list of wordings, and IndexOf turns a phrase number into an index
 * in it.
 */
#include "procedures/spoken_answer.h"

#include <cstdint>
#include <memory>
#include <vector>

#include "learning/phrase_hearing.h"
#include "platform/audio_input.h"
#include "platform/cp866.h"
#include "platform/speech_recognizer.h"
#include "screen/fields.h"
#include "screen/screen.h"
#include "storage/wording.h"

namespace veska {
namespace {

// Long enough that a key is answered at once, short enough that the recogniser keeps up.
constexpr int kReadMs = 50;
constexpr std::size_t kNoticeWidth = 75;

// A problem of the host (English, ASCII) on the notice line, after a Russian lead.
std::string Notice(std::string_view utf8_lead, const std::string& problem) {
  std::string text = Cp(utf8_lead) + Utf8ToCp866(problem).value_or(problem);
  // Code page 866 has one byte per character, so this cut cannot split one.
  if (text.size() > kNoticeWidth) text.resize(kNoticeWidth);
  return text;
}

}  // namespace

std::size_t EnglishWordings::IndexOf(long number) const {
  for (std::size_t k = 0; k < numbers.size(); ++k) {
    if (numbers[k] == number) return k;
  }
  return std::string::npos;
}

EnglishWordings ReadEnglishWordings(Program& program) {
  EnglishWordings result;
  RecordFile& file = program.PHRASE;
  file.SET(kKeyKL);
  while (!file.EOF_() && file.NEXT() == 0) {
    PhraseFields& phr = program.PHR;
    std::string english =
        storage::JoinWording(storage::TextOf(phr.PHR_RUSS1()), storage::TextOf(phr.PHR_RUSS2()));
    const std::size_t first = english.find_first_not_of(' ');
    // A phrase without a wording is left out of both lists, which keeps them in step but makes an
    // index differ from the number: phrases 1, 2 (blank) and 3 give numbers {1, 3}, so IndexOf(3)
    // is 1 and IndexOf(2) is npos.
    if (first == std::string::npos) continue;
    result.wordings.push_back(english.substr(first));
    result.numbers.push_back(ParseNumber(phr.NUMBER()));
  }
  return result;
}

bool SpokenAnswer::Open() {
  // A failed opening is remembered in Program: later calls return here without trying again.
  if (!program_.hearing_problem.empty()) return false;
  std::string problem;
  if (!program_.recognizer) {
    if (!program_.open_recognizer) {
      program_.hearing_problem = "no speech recogniser";
      return false;
    }
    program_.recognizer = program_.open_recognizer(&problem);
    if (!program_.recognizer) {
      program_.hearing_problem = problem.empty() ? "no speech recogniser" : problem;
      return false;
    }
  }
  if (!program_.audio_input) {
    if (!program_.open_audio_input) {
      program_.hearing_problem = "no audio input";
      return false;
    }
    program_.audio_input = program_.open_audio_input(&problem);
    if (!program_.audio_input) {
      program_.hearing_problem = problem.empty() ? "no audio input" : problem;
      return false;
    }
  }
  return true;
}

learning::PhraseHearing* SpokenAnswer::HearingOf(const std::vector<std::string>& wordings,
                                                 std::string* problem) {
  if (!program_.phrase_hearing || program_.phrase_hearing->wordings() != wordings) {
    // The old hearing is released before the new one is made. If Make fails the pointer stays
    // null, and the next answer tries again.
    program_.phrase_hearing.reset();
    program_.phrase_hearing =
        learning::PhraseHearing::Make(*program_.recognizer, wordings, problem);
  }
  return program_.phrase_hearing.get();
}

SpokenAnswer::Result SpokenAnswer::Listen(const std::vector<std::string>& wordings,
                                          std::size_t expected,
                                          std::span<const std::string> variants,
                                          const std::function<void(std::string_view)>& prompt) {
  Result result;
  Screen& screen = program_.screen;
  // Must be worked out before Open, which can change both values. After a remembered failure
  // nothing is loaded, so no prompt is shown.
  const bool loading = !program_.recognizer && program_.hearing_problem.empty();
  if (loading) {
    prompt(Cp(kLoadingPrompt));
    screen.Present();
  }
  const bool opened = Open();
  if (loading) prompt("");
  if (!opened) {
    result.outcome = Outcome::kUnavailable;
    // exchange returns the old flag and sets it, so the first failure carries a notice and later
    // ones on this object do not.
    if (!std::exchange(said_unavailable_, true)) {
      result.notice = Notice("Нет распознавания речи: ", program_.hearing_problem);
    }
    return result;
  }
  std::string problem;
  learning::PhraseHearing* hearing = HearingOf(wordings, &problem);
  if (hearing == nullptr) {
    result.notice = Notice("Распознавание речи не работает: ", problem);
    return result;
  }
  if (!hearing->CanHear(expected)) {
    result.notice = Cp("Эту фразу не проверить на слух: распознаватель не знает её слов");
    return result;
  }
  AudioInput& input = *program_.audio_input;
  if (!input.Start(&problem)) {
    result.notice = Notice("Не слышно: ", problem);
    return result;
  }
  // The input is already started, so this return has to stop it; the loop's exits reach the common
  // Stop below.
  if (!hearing->Begin(&problem)) {
    input.Stop();
    result.notice = Notice("Распознавание речи не работает: ", problem);
    return result;
  }
  prompt(Cp(kListeningPrompt));
  screen.Present();
  bool failed = false;
  for (;;) {
    std::vector<std::int16_t> samples;
    const AudioInput::Read read = input.ReadSome(samples, kReadMs, &problem);
    // Fed before `read` is looked at, so samples that come with the last read are heard too.
    if (!samples.empty()) hearing->Feed(samples);
    if (read == AudioInput::Read::kFailed) {
      failed = true;
      break;
    }
    if (read == AudioInput::Read::kEnded) break;
    // A whole wording and a short quiet after it are the answer: the rest of the input's
    // silence wait would only keep the learner waiting for the verdict.
    if (!samples.empty() && input.QuietMs() >= learning::kWholeWordingQuietMs &&
        hearing->WholeWordingSoFar()) {
      break;
    }
    // Peeking first keeps ReadKey from holding up the reading of samples.
    if (screen.PeekKey() == key::kNone) continue;
    const key::Code code = screen.ReadKey();
    if (code == key::kEsc || code == key::kCtrlEsc) {
      result.outcome = Outcome::kCancelled;
      result.key = code;
      break;
    }
    if (code == kListenKey || code == key::kEnter) break;
    screen.Beep();
  }
  input.Stop();
  // Cancelled and failed answers also pass through End, so each Begin that succeeded is closed
  // before the kept hearing is used again. The separate string leaves the read error in `problem`
  // for the notice.
  std::string end_problem;
  const std::optional<learning::SpokenVerdict> verdict =
      hearing->End(expected, &end_problem, variants);
  prompt("");
  if (result.outcome == Outcome::kCancelled) return result;
  if (failed) {
    result.notice = Notice("Не слышно: ", problem);
    return result;
  }
  if (!verdict) {
    result.notice = Notice("Распознавание речи не работает: ", end_problem);
    return result;
  }
  // An answer that matched no wording is kHeard too: verdict->heard is then empty, and so is
  // result.heard.
  result.outcome = Outcome::kHeard;
  result.verdict = *verdict;
  if (verdict->heard) result.heard = hearing->wordings()[*verdict->heard];
  return result;
}

}  // namespace veska
