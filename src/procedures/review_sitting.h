// The review screen's parts, shared by the files of REVIEW: the sitting and the card's
// flow (review.cc), the drawing of the card, the check and the header (review_drawing.cc)
// and the stop screens (review_stop_screens.cc). Internal to REVIEW and its tests.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "learning/answer_check.h"
#include "learning/class_sender.h"
#include "learning/refit.h"
#include "learning/review_history.h"
#include "learning/review_queue.h"
#include "learning/review_scope.h"
#include "learning/review_stats.h"
#include "patterns/program.h"
#include "patterns/spoken.h"
#include "platform/cp866.h"
#include "platform/settings.h"
#include "procedures/review_settings_window.h"
#include "procedures/spoken_answer.h"
#include "screen/fields.h"

namespace veska::review_sitting {

using learning::CardKey;
using learning::Direction;
using learning::Grade;

inline constexpr std::uint8_t kWindow = 0x1b;      // light cyan on blue
inline constexpr std::uint8_t kValue = 0x1f;       // white on blue
inline constexpr std::uint8_t kKey = 0x1e;         // yellow on blue
inline constexpr std::uint8_t kLeech = 0x1c;       // light red on blue
inline constexpr std::uint8_t kLeechMark = 0x74;   // red on light grey, on the card
inline constexpr std::uint8_t kArea = 0x70;        // black on light grey
inline constexpr std::uint8_t kQuestion = 0x71;    // blue on light grey
inline constexpr std::uint8_t kAnswer = 0x30;      // black on cyan
inline constexpr std::uint8_t kAnswerEdit = 0x0f;  // white on black
inline constexpr std::uint8_t kMatch = 0x72;       // green on light grey
inline constexpr std::uint8_t kWrong = 0x4f;       // white on red
inline constexpr std::uint8_t kMissing = 0x1e;     // yellow on blue
inline constexpr std::uint8_t kExtra = 0x5f;       // white on magenta
inline constexpr std::uint8_t kGradeChosen = 0x30;

// The notice when the trial copy of the history was found damaged and made again.
inline constexpr std::string_view kTrialRemadeNotice =
    "Проба: veska-review-trial.db была повреждена и сделана заново";

// Places on the screen (the window covers it, so window and screen positions agree).
inline constexpr int kQuestionLine = 6;
inline constexpr int kAnswerLine = 9;
inline constexpr int kTextColumn = 6;
inline constexpr int kTextWidth = 70;
inline constexpr int kHalf = 35;
inline constexpr int kDiffLine = 13;  // and the line below: up to 140 cells
inline constexpr int kLegendLine = 15;
inline constexpr int kGradeLine = 17;
inline constexpr int kDueLine = 18;
inline constexpr int kKeyLine = 24;
inline constexpr int kGradeColumn = 13;
inline constexpr int kGradeStep = 16;

enum Var : VarId { kAnswer1, kAnswer2 };
inline constexpr int kAnswerField1 = 2;
inline constexpr int kAnswerField2 = 3;

enum Display : int {
  kLearnerDisplay = 1,
  kNumberDisplay,
  kDirectionDisplay,
  kTodayDisplay,
  kAffectDisplay,
  kLeechDisplay,
  kQuestionLabel,
  kQuestionDisplay,
  kPromptDisplay,
  kWordingLabel,
  kWordingDisplay,
  kMessageDisplay,
  kNoticeDisplay,
  kTrialDisplay,
  kScopeDisplay,
};

// The scope's place in the header: line 3, from column 41 to the frame.
inline constexpr int kScopeWidth = 38;

inline constexpr std::array<const char*, 4> kGradeNames = {"1 не помню", "2 трудно", "3 помню",
                                                           "4 легко"};

// The key line at the bottom says the keys of the moment: while the answer is typed (an
// English one: it may be said instead), while the grade is chosen, on a stop screen.
enum class KeyLine { kTyping, kTypingEnglish, kGrading, kStopped };

// What the answer's prompt says while it is typed.
inline constexpr std::string_view kTypingPrompt =
    "Ваш перевод (Esc на пустом ответе - показать ответ):";

// The review's window (its screen description).
const ScreenDesc& ReviewScreen();

std::string Trimmed(std::string_view text);
void PutText(Screen& screen, int line, int column, std::string_view cp866, std::uint8_t attr);
std::uint8_t MarkColour(learning::DiffMark mark);
// The learner's scope in at most `width` characters (code page 866).
std::string ScopeHeader(const learning::ReviewScope& scope, int width);
void PutWordDiff(Screen& screen, const std::vector<learning::WordDiff>& words);
// What the stop screen of NothingDue is told.
struct StopFacts {
  learning::ReviewQueue::Nothing reason = learning::ReviewQueue::Nothing::kNoneWorth;
  std::optional<std::int64_t> next_due;  // local day (ReviewQueue::NextDueDay)
  int new_today = 0;
  std::optional<int> new_cap;  // nullopt: the planner's pace (auto)
  int suspended = 0;           // the suspended cards of the scope
  bool dictionary_empty = false;
  std::string scope;  // ScopeHeader (code page 866); empty when it is everything
};
// The scope's width on a stop screen: "Выбрано: " and ". F4 - выбрать другое." beside it
// on a line of 70.
inline constexpr int kStopScopeWidth = 39;
// The stop screen when nothing is to be asked, code page 866: the headline, then up to
// three lines of 70 at most, saying why and which key helps.
std::vector<std::string> NothingDueText(const StopFacts& facts);

// Shown when the history cannot be opened: the review has nothing to work on.
void ShowNoHistory(Screen& screen, std::string_view utf8_reason);

// "класс: 37 ответов ждут связи": the learner's rows not yet on the class server.
std::string ClassWaitingText(long rows);

struct PhraseText {
  std::string english, russian, affect;  // code page 866; the wordings joined
};

class Review {
 public:
  // `answer1` and `answer2` are the variables of the two answer fields.
  Review(Program& program, learning::ReviewHistory& history, int learner, TextVar<kHalf>& answer1,
         TextVar<kHalf>& answer2)
      : program_(program),
        screen_(program.screen),
        history_(history),
        learner_(learner),
        answer1_(answer1),
        answer2_(answer2) {
    ReadLivePhrases();
    std::vector<learning::PhraseWording> wordings;
    for (const learning::LivePhrase& p : live_)
      wordings.push_back({p.number, p.english, p.russian});
    // A number whose both wordings changed holds another phrase now: its history goes.
    history.RetireReplaced(wordings);
    // The learner's scope (learning/review_scope.h) narrows the live phrases.
    scope_ = learning::LoadScope(history, learner);
    UseSettings();
    screen_.WriteDisplay(kNoticeDisplay, std::exchange(program.review_trial_remade, false)
                                             ? Cp(kTrialRemadeNotice)
                                             : RefusalNote(settings_.refused));
    StartQueue();
    // The pupil's rows from other devices come in while the learner reviews, matched to
    // the dictionary as read here.
    ShareLivePhrases();
    if (program.class_sender != nullptr) program.class_sender->PullSoon(learner);
    // Fitted in the background while the learner reviews; kept when the review is left.
    refit_ = std::make_unique<learning::BackgroundRefit>(history, learner, Now());
  }

  void Run();

 private:
  // kAgain: the same card is asked again (its phrase was edited).
  enum class Step { kNext, kLeave, kAgain };
  enum class Typed { kCheck, kSpoken, kGiveUp, kLeave, kUndo, kSuspend, kEdit, kNewScope };
  // A key that left the grade's choice without a grade: suspend or edit the card.
  enum class Interrupt { kNone, kSuspend, kEdit };

  std::int64_t Now() { return LocalSecondsNow(program_.clock); }
  void ReadLivePhrases();
  std::vector<int> ScopedNumbers() const;
  void StartQueue();
  bool ChangeScope();
  bool InScope(const CardKey& card) const;
  std::optional<PhraseText> ReadPhrase(int number);
  std::string AffectName(const std::string& code);
  bool IsUndo(key::Code code) const { return code == key::Ctrl('Z') || code == key::Alt('Z'); }
  bool IsEdit(key::Code code) const { return code == key::Ctrl('E') || code == key::Alt('E'); }
  Step SuspendCard(const CardKey& card);
  bool AcceptsVariant(const CardKey& card, const std::string& answer, bool& leave);
  Step EditPhrase(const CardKey& card);

  Step Ask(const CardKey& card);
  // `spoken`: the answer was said, and `answer` is the wording heard.
  Step CheckAndGrade(const CardKey& card, const PhraseText& phrase, const std::string& answer,
                     int duration_ms, const learning::SpokenVerdict* spoken = nullptr);
  Step NothingDue();
  Step GoalReached();
  bool StoppedScreenKey(key::Code code);
  void UseSettings();
  bool ChangeSettings();
  void ShowStopped(const std::vector<std::string>& text);
  std::string StopScope() const;
  Typed TypeAnswer(const CardKey& card, const PhraseText& phrase);
  bool GivesUp(int field);
  std::optional<Grade> ChooseGrade(Grade proposed, const std::array<std::int64_t, 4>& due);
  bool Undo();
  bool ShowStatistics();
  void ShowHeader(const std::optional<CardKey>& card, const PhraseText* phrase);
  void ShowScope();
  void ShowKeys(KeyLine keys);
  void ClearCard();
  void ShowReveal(const std::string& wording, const learning::AnswerCheck& check);
  void DrawGrades(Grade chosen, const std::array<std::int64_t, 4>& due);
  void Message(std::string_view utf8) { screen_.WriteDisplay(kMessageDisplay, Cp(utf8)); }
  void SpeakEnglish(const std::string& english);
  void SpeakAgain(const CardKey& card, const PhraseText& phrase);
  // The class link (review_class.cc).
  void ShowClass();
  void TakeClassResults();
  bool AddClassPhrases(const std::vector<learning::ClassPhrase>& phrases);
  std::string KnownAffect(const std::string& code);
  int FreeNumber(int wanted) const;
  void ShareLivePhrases();
  std::optional<Typed> ListenForAnswer(const CardKey& card);
  void ShowHeard(const SpokenAnswer::Result& heard);

  Program& program_;
  Screen& screen_;
  learning::ReviewHistory& history_;
  int learner_;
  std::vector<learning::LivePhrase> live_;
  learning::ReviewScope scope_;
  settings::EffectiveSettings settings_;  // the learner's
  std::map<std::string, std::string> affect_names_;
  std::unique_ptr<learning::ReviewQueue> queue_;
  std::unique_ptr<learning::BackgroundRefit> refit_;
  TextVar<kHalf>& answer1_;
  TextVar<kHalf>& answer2_;
  std::optional<CardKey> shown_;  // the card on the screen
  // The English wording being spoken; silenced when the next card comes or the review
  // is left.
  std::optional<SpokenWhileOpen> spoken_;
  bool said_no_sound_ = false;
  Interrupt interrupt_ = Interrupt::kNone;
  // The queue starts again with the scope and the settings before the next pick.
  bool new_scope_ = false;
  // The class link's problem last said on the notice line (UTF-8); said once.
  std::string class_problem_;
  // The English answer said instead of typed (kListenKey), and what was heard.
  SpokenAnswer listening_{program_};
  SpokenAnswer::Result heard_;
};

}  // namespace veska::review_sitting
