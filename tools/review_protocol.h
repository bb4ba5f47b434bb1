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
//   out {"error":"..."}        for a line that is not such an object; nothing changes
// At the end of the input a sitting still open is closed with reason "end".
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "learning/review_history.h"
#include "learning/review_queue.h"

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
  ProtocolSitting(learning::ReviewHistory& history, int learner,
                  std::map<int, SittingPhrase> phrases, const learning::QueueOptions& options,
                  std::function<std::int64_t()> now, bool clock_movable);

  // The lines that open the sitting: its first card, or done.
  std::vector<std::string> Start();
  // The lines answering one line of input.
  std::vector<std::string> Handle(std::string_view line);
  // The lines at the end of the input.
  std::vector<std::string> End();

 private:
  enum class Awaiting { kAnswer, kGrade, kMore, kNothing };

  std::int64_t Now() const { return now_() + shift_; }
  void OpenSitting();
  std::vector<std::string> NextCard();
  std::vector<std::string> Answer(const std::string& utf8);
  std::vector<std::string> GradeCard(int grade);
  std::vector<std::string> Undo();
  std::vector<std::string> Suspend();
  std::vector<std::string> Accept();
  std::vector<std::string> MoveClock(const std::string& text);
  std::vector<std::string> Done(std::string_view reason);

  learning::ReviewHistory& history_;
  int learner_;
  std::map<int, SittingPhrase> phrases_;
  learning::QueueOptions options_;
  std::function<std::int64_t()> now_;
  bool clock_movable_;
  std::int64_t shift_ = 0;
  std::vector<int> numbers_;  // the live phrases
  std::unique_ptr<learning::ReviewQueue> queue_;
  Awaiting awaiting_ = Awaiting::kNothing;
  std::optional<learning::CardKey> card_;
  std::string answer_;         // the answer to the card shown, code page 866
  std::int64_t shown_at_ = 0;  // local seconds
};

}  // namespace veska::tools
