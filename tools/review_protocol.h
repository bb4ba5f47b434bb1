// The review sitting over a line protocol, for other front ends (an editor, a phone, a
// chat bot) and for testing the scheduler from outside: `veska-data review --learner N`.
// One JSON object a line each way; the sitting is the screen's own (the same queue, the
// same answer check, the grades recorded the same way).
//
//   out {"card":{"phrase":12,"direction":"ru-en","question":"...","affect":"07","state":"new"}}
//   in  {"answer":"..."}
//   out {"check":{"wording":"...","proposed":3,"ignored":["12 = twelve"],
//                 "due":{"1":"2027-01-04",...,"4":"..."}}}
//                              ignored: what the check ignored or took as equal;
//                              "variant":"..." when the answer equals an accepted variant
//                              of the card (veska-data variants) rather than the wording
//   in  {"spoken":"/path/answer.wav"}  instead of "answer", for a card asked from Russian:
//                              the recording (16-bit PCM WAV) heard by the recogniser
//                              against every English wording of the dictionary; the check
//                              as above with "heard":"..." (the wording heard, null when
//                              none) and "matched":true|false; the grade that follows is
//                              recorded as a spoken answer (what was heard). A recording
//                              that cannot be read or no recogniser answers an error, and
//                              the card still waits for its answer
//   in  {"accept":true}        before the grade: the answer checked is kept as an accepted
//                              variant of the card: {"accepted":"..."}, the grade still due
//   in  {"grade":3}            (1-4) recorded; the next card (or done) follows
//   in  {"undo":true}          the last grade taken back: {"undone":{...}}, then that card
//   in  {"suspend":true}       the card shown (before or after its answer) is suspended, not
//                              graded: {"suspended":{"phrase":12,"direction":"ru-en"}},
//                              then the next card; it is not asked until resumed (F8 in the
//                              review's statistics, F3)
//   in  {"now":"2027-01-05T09:00"}  only while the clock was set ($VESKA_NOW), only forward:
//                              the sitting of that moment starts, with a card or done
//   out {"done":{"reason":"goal"|"nothing"|"end","reviewed":80}}
//   in  {"more":true}          after "goal": go on past the day's goal
//   in  {"settings":{}}        the learner's settings in force, with where each comes from:
//   out {"settings":{"reviews_per_day":{"value":80,"from":"default"},
//                    "new_cards_per_day":{"value":"auto","from":"learner"},
//                    "speech_rate":{"value":300,"from":"environment",
//                                   "variable":"VESKA_SPEECH_RATE"},...}}
//                              (reviews_per_day, new_cards_per_day, repeat_failed, speech,
//                              speech_voice, speech_rate; from default, veska.conf, learner
//                              or environment)
//   in  {"settings":{"reviews_per_day":50,"speech":"off"}}  kept as the learner's own (null:
//                              the learner's own value goes), then the settings line; the
//                              queue takes them from the next card on (at once after done).
//                              A value out of range, an unknown name or one the environment
//                              sets answers an error naming the range, and none is kept
//   out {"error":"..."}        for a line that is not such an object (a blank one too), or
//                              one the review database cannot keep (locked, read-only):
//                              nothing changes, and the sitting waits as before
//   "now" and $VESKA_NOW are within 2000-01-01T00:00 to 2999-12-31T23:59
// At the end of the input a sitting still open is closed with reason "end".
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "learning/phrase_hearing.h"
#include "learning/review_history.h"
#include "learning/review_queue.h"
#include "learning/review_scope.h"
#include "platform/settings.h"
#include "platform/speech_recognizer.h"

namespace veska::tools {

// A phrase as the sitting asks it, code page 866.
struct SittingPhrase {
  std::string english;
  std::string russian;
  std::string affect;
};

class ProtocolSitting {
 public:
  // `now` gives local seconds; `clock_movable`: "now" lines are taken (the clock was set).
  // The queue takes the learner's settings over `start` (settings::WithLearnerValues),
  // within `scope`.
  ProtocolSitting(learning::ReviewHistory& history, int learner,
                  std::map<int, SittingPhrase> phrases, settings::EffectiveSettings start,
                  learning::ReviewScope scope, std::function<std::int64_t()> now,
                  bool clock_movable);

  // The lines that open the sitting: its first card, or done.
  std::vector<std::string> Start();
  // The lines answering one line of input.
  // Every line is answered, a blank one too.
  std::vector<std::string> Handle(std::string_view line);
  // The lines at the end of the input.
  std::vector<std::string> End();
  // Opens the recogniser for the spoken answers, on the first one; without it, the host's
  // on the model of VESKA_HEAR_MODEL.
  using RecognizerOpener = std::function<std::unique_ptr<SpeechRecognizer>(std::string* problem)>;
  void SetRecognizerOpener(RecognizerOpener open) { open_recognizer_ = std::move(open); }
  // The English wordings (code page 866) of the whole dictionary by number, which a spoken
  // answer is heard against, beyond the sitting's own phrases: a phrase out of the scope
  // said is heard as itself, not as the nearest one asked.
  void SetDictionaryEnglish(std::map<int, std::string> english) {
    dictionary_english_ = std::move(english);
  }

 private:
  enum class Awaiting { kAnswer, kGrade, kMore, kNothing };

  std::int64_t Now() const { return now_() + shift_; }
  std::vector<std::string> Dispatch(std::string_view line);
  void OpenSitting();
  std::vector<std::string> NextCard();
  std::vector<std::string> Answer(const std::string& utf8);
  std::vector<std::string> Spoken(const std::string& wav);
  // Checks answer_ against the card's wording: the check line, with `extra` in it.
  std::vector<std::string> CheckLine(nlohmann::json extra);
  std::vector<std::string> GradeCard(int grade);
  std::vector<std::string> Undo();
  std::vector<std::string> Suspend();
  std::vector<std::string> Accept();
  std::vector<std::string> MoveClock(const std::string& text);
  std::vector<std::string> Settings(const nlohmann::json& changes);
  std::string SettingsLine() const;
  settings::EffectiveSettings LearnerSettings() const;
  std::vector<std::string> Done(std::string_view reason);

  learning::ReviewHistory& history_;
  int learner_;
  std::map<int, SittingPhrase> phrases_;
  settings::EffectiveSettings start_;
  learning::ReviewScope scope_;
  bool new_settings_ = false;  // the queue starts again before the next card
  std::function<std::int64_t()> now_;
  bool clock_movable_;
  std::int64_t shift_ = 0;
  std::vector<int> numbers_;  // the live phrases
  std::unique_ptr<learning::ReviewQueue> queue_;
  Awaiting awaiting_ = Awaiting::kNothing;
  std::optional<learning::CardKey> card_;
  std::string answer_;   // the answer to the card shown, code page 866
  bool spoken_ = false;  // answer_ was heard, not typed
  RecognizerOpener open_recognizer_;
  std::unique_ptr<SpeechRecognizer> recognizer_;
  std::map<int, std::string> dictionary_english_;
  std::unique_ptr<learning::PhraseHearing> hearing_;  // of every English wording
  std::int64_t shown_at_ = 0;                         // local seconds
};

}  // namespace veska::tools
