// REVIEW: the learner's review. The cards of the learner come from the review queue
// (learning/review_queue.h): due cards first, then new ones, a card graded 1 again later in
// the sitting. Each card shows its phrase in one language with its number and affect; the
// learner types the translation into two halves of 35 that read as one line, Enter checks
// it against the stored wording (or Esc on an empty answer gives up), and the screen shows
// the wording, the difference character by character (word by word for an answer mostly
// wrong), what the check took as equal and the grade it proposes, with the day each grade
// would bring the card back. Enter accepts, 1-4 grade otherwise. F8 suspends the card
// shown (the statistics, F3, list the suspended cards and resume them); Ctrl-E opens the
// phrase form on its phrase, and the card is asked again with the wording as corrected.
#include "procedures/review.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "learning/answer_check.h"
#include "learning/refit.h"
#include "learning/review_history.h"
#include "learning/review_queue.h"
#include "learning/review_scope.h"
#include "learning/review_stats.h"
#include "patterns/form.h"
#include "patterns/spoken.h"
#include "platform/cp866.h"
#include "platform/speech.h"
#include "procedures/phrase_form.h"
#include "procedures/review_scope_window.h"
#include "procedures/review_settings_window.h"
#include "procedures/review_stats_window.h"
#include "procedures/suspended_cards.h"
#include "procedures/text_runs.h"
#include "screen/fields.h"
#include "storage/wording.h"

namespace veska {

namespace {

using learning::CardKey;
using learning::Direction;
using learning::Grade;

constexpr std::uint8_t kWindow = 0x1b;      // light cyan on blue
constexpr std::uint8_t kValue = 0x1f;       // white on blue
constexpr std::uint8_t kKey = 0x1e;         // yellow on blue
constexpr std::uint8_t kLeech = 0x1c;       // light red on blue
constexpr std::uint8_t kArea = 0x70;        // black on light grey
constexpr std::uint8_t kQuestion = 0x71;    // blue on light grey
constexpr std::uint8_t kAnswer = 0x30;      // black on cyan
constexpr std::uint8_t kAnswerEdit = 0x0f;  // white on black
constexpr std::uint8_t kMatch = 0x72;       // green on light grey
constexpr std::uint8_t kWrong = 0x4f;       // white on red
constexpr std::uint8_t kMissing = 0x1e;     // yellow on blue
constexpr std::uint8_t kExtra = 0x5f;       // white on magenta
constexpr std::uint8_t kGradeChosen = 0x30;

// Places on the screen (the window covers it, so window and screen positions agree).
constexpr int kQuestionLine = 6;
constexpr int kAnswerLine = 9;
constexpr int kTextColumn = 6;
constexpr int kTextWidth = 70;
constexpr int kHalf = 35;
constexpr int kDiffLine = 13;  // and the line below: up to 140 cells
constexpr int kLegendLine = 15;
constexpr int kGradeLine = 17;
constexpr int kDueLine = 18;
constexpr int kGradeColumn = 13;
constexpr int kGradeStep = 16;

enum Var : VarId { kAnswer1, kAnswer2 };
constexpr int kAnswerField1 = 2;
constexpr int kAnswerField2 = 3;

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
};

constexpr std::array<const char*, 4> kGradeNames = {"1 не помню", "2 трудно", "3 помню", "4 легко"};

const ScreenDesc& ReviewScreen() {
  static const ScreenDesc desc = [] {
    ScreenDesc d = WholeScreen(kWindow);
    const Colour window = Attr(kWindow);
    auto& items = d.items;
    items = {
        Text(1, 1, Cp("╔") + Times("═", 31) + Cp("╣"), window),
        Text(1, 34, Cp(" Повторение "), Attr(kValue)),
        Text(1, 46, Cp("╠") + Times("═", 33) + Cp("╗"), window),
        Repeat(2, 1, 1, 0, 2),
        Text(2, 1, Cp("║"), window),
        Text(2, 80, Cp("║"), window),
        Text(4, 1, Cp("╟") + Times("─", 78) + Cp("╢"), window),
        Repeat(11, 1, 1, 0, 2),
        Text(5, 1, Cp("║"), window),
        Text(5, 80, Cp("║"), window),
        Text(16, 1, Cp("╟") + Times("─", 78) + Cp("╢"), window),
        Repeat(8, 1, 1, 0, 2),
        Text(17, 1, Cp("║"), window),
        Text(17, 80, Cp("║"), window),
        Text(25, 1, Cp("╚") + Times("═", 78) + Cp("╝"), window),
        Paint(5, 3, 11, 76, Attr(kArea)),
        Text(2, 3, Cp("Ученик"), window),
        DisplayText(2, 10, 1, kLearnerDisplay, Attr(kValue)),
        Text(2, 14, Cp("Фраза"), window),
        DisplayText(2, 20, 5, kNumberDisplay, Attr(kValue)),
        // Both directions read 20 characters; the day's counts take up to 23 (the limits
        // allow 9999 new cards and 99999 reviews).
        DisplayText(2, 27, 20, kDirectionDisplay, Attr(kValue)),
        Text(2, 48, Cp("Сегодня:"), window),
        DisplayText(2, 57, 23, kTodayDisplay, Attr(kValue)),
        Text(3, 3, Cp("Эмоция:"), window),
        DisplayText(3, 11, 23, kAffectDisplay, Attr(kValue)),
        DisplayText(3, 36, 29, kTrialDisplay, Attr(kLeech)),
        DisplayText(3, 66, 13, kLeechDisplay, Attr(kLeech)),
        DisplayText(5, 4, 12, kQuestionLabel, Attr(kArea)),
        DisplayText(kQuestionLine, kTextColumn, kTextWidth, kQuestionDisplay, Attr(kQuestion)),
        DisplayText(8, 4, 52, kPromptDisplay, Attr(kArea)),
        DisplayText(11, 4, 12, kWordingLabel, Attr(kArea)),
        DisplayText(12, kTextColumn, kTextWidth, kWordingDisplay, Attr(kArea)),
        Text(kGradeLine, 4, Cp("Оценка:"), window),
        Text(kDueLine, 4, Cp("Повтор:"), window),
        DisplayText(20, 4, 75, kMessageDisplay, Attr(kKey)),
        DisplayText(23, 4, 75, kNoticeDisplay, window),
    };
    AppendRuns(items, 24, 3,
               {{"Enter", kKey},
                {"-проверка  ", kValue},
                {"1-4", kKey},
                {"-оценка  ", kValue},
                {"Esc", kKey},
                {"-выход  ", kValue},
                {"Ctrl-Z", kKey},
                {"-отмена  ", kValue},
                {"F3", kKey},
                {"-статистика  ", kValue},
                {"F6", kKey},
                {"-звук", kValue}});
    items.push_back(PassThrough(kAnswerLine, kTextColumn - 1));
    items.push_back(Entry(kAnswerLine, kTextColumn, TextPicture(kHalf), kAnswer1, Attr(kAnswer),
                          Selected(kAnswerEdit), kMovesOnPastEnd));
    items.push_back(Entry(kAnswerLine, kTextColumn + kHalf, TextPicture(kHalf), kAnswer2,
                          Attr(kAnswer), Selected(kAnswerEdit),
                          kMovesOnPastEnd | kMovesBackPastStart));
    return d;
  }();
  return desc;
}

std::string Trimmed(std::string_view text) { return std::string(storage::TrimRight(text)); }

void PutText(Screen& screen, int line, int column, std::string_view cp866, std::uint8_t attr) {
  for (std::size_t k = 0; k < cp866.size(); ++k) {
    screen.Put(line, column + static_cast<int>(k), static_cast<std::uint8_t>(cp866[k]), attr);
  }
}

std::uint8_t MarkColour(learning::DiffMark mark) {
  switch (mark) {
    case learning::DiffMark::kMatch:
      return kMatch;
    case learning::DiffMark::kWrong:
      return kWrong;
    case learning::DiffMark::kMissing:
      return kMissing;
    case learning::DiffMark::kExtra:
      return kExtra;
  }
  return kArea;
}

// The learner's scope in a few words (code page 866).
std::string ScopeHeader(const learning::ReviewScope& scope) {
  std::string text;
  switch (scope.kind) {
    case learning::ScopeKind::kAll:
      text = Cp("все");
      break;
    case learning::ScopeKind::kAffect:
      text = Cp("эмоция ") + Utf8ToCp866(scope.value).value_or("?");
      break;
    case learning::ScopeKind::kDeck:
      text = Cp("колода ") + Utf8ToCp866(scope.value).value_or("?");
      break;
    case learning::ScopeKind::kNumbers:
      text = Cp("номера ") + learning::ScopeText(scope).substr(8);
      break;
  }
  if (scope.direction) {
    text += Cp(*scope.direction == Direction::kRussianToEnglish ? ", рус►англ" : ", англ►рус");
  }
  if (scope.new_first) text += Cp(", новые");
  return text;
}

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
    screen_.WriteDisplay(kNoticeDisplay, RefusalNote(settings_.refused));
    StartQueue();
    // Fitted in the background while the learner reviews; kept when the review is left.
    refit_ = std::make_unique<learning::BackgroundRefit>(history, learner, Now());
  }

  void Run();

 private:
  // kAgain: the same card is asked again (its phrase was edited).
  enum class Step { kNext, kLeave, kAgain };
  enum class Typed { kCheck, kGiveUp, kLeave, kUndo, kSuspend, kEdit, kNewScope };
  // A key that left the grade's choice without a grade: suspend or edit the card.
  enum class Interrupt { kNone, kSuspend, kEdit };

  std::int64_t Now() { return LocalSecondsNow(program_.clock); }
  void ReadLivePhrases();
  std::vector<int> ScopedNumbers() const;
  void StartQueue();
  bool ChangeScope();
  void UseSettings();
  bool ChangeSettings();
  bool InScope(const CardKey& card) const;
  std::optional<PhraseText> ReadPhrase(int number);
  std::string AffectName(const std::string& code);
  bool IsUndo(key::Code code) const { return code == key::Ctrl('Z') || code == key::Alt('Z'); }
  bool IsEdit(key::Code code) const { return code == key::Ctrl('E') || code == key::Alt('E'); }
  Step SuspendCard(const CardKey& card);
  bool AcceptsVariant(const CardKey& card, const std::string& answer, bool& leave);
  Step EditPhrase(const CardKey& card);

  Step Ask(const CardKey& card);
  Step CheckAndGrade(const CardKey& card, const PhraseText& phrase, const std::string& answer,
                     int duration_ms);
  Step NothingDue();
  Step GoalReached();
  bool StoppedScreenKey(key::Code code);
  void ShowStopped(std::string_view headline, std::string_view detail);
  Typed TypeAnswer(const CardKey& card, const PhraseText& phrase);
  bool GivesUp(int field);
  std::optional<Grade> ChooseGrade(Grade proposed, const std::array<std::int64_t, 4>& due);
  bool Undo();
  bool ShowStatistics();
  void ShowHeader(const std::optional<CardKey>& card, const PhraseText* phrase);
  void ShowScope();
  void ClearCard();
  void ShowReveal(const std::string& wording, const learning::AnswerCheck& check);
  void DrawGrades(Grade chosen, const std::array<std::int64_t, 4>& due);
  void Message(std::string_view utf8) { screen_.WriteDisplay(kMessageDisplay, Cp(utf8)); }
  void SpeakEnglish(const std::string& english);
  void SpeakAgain(const CardKey& card, const PhraseText& phrase);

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
};

// The numbers of the live phrases that the learner's scope takes.
std::vector<int> Review::ScopedNumbers() const {
  std::vector<learning::ScopedPhrase> phrases;
  for (const learning::LivePhrase& p : live_) phrases.push_back({p.number, Cp866ToUtf8(p.affect)});
  return learning::PhrasesInScope(scope_, phrases, history_);
}

// The queue of the cards the learner's scope takes, from the history as it stands.
void Review::StartQueue() {
  queue_ = std::make_unique<learning::ReviewQueue>(
      history_, learner_, ScopedNumbers(), Now(),
      learning::ApplyScope(learning::QueueOptionsFor(settings_.review), scope_));
}

// F4: the learner chooses what to study. A changed scope is kept for the learner, and
// the queue starts again with it before the next card is picked; true then.
bool Review::ChangeScope() {
  if (spoken_) spoken_->Stop();
  const learning::ReviewScope chosen = REVIEW_SCOPE(
      program_, history_, scope_, [this](const std::string& code) { return AffectName(code); });
  if (chosen == scope_) return false;
  scope_ = chosen;
  learning::SaveScope(history_, learner_, scope_);
  new_scope_ = true;
  ShowScope();
  return true;
}

// The learner's settings over those of the environment and veska.conf; the speech takes
// the learner's voice, rate and mode too.
void Review::UseSettings() {
  settings_ =
      settings::WithLearnerValues(program_.start_settings, history_.LearnerSettings(learner_));
  spoken_.reset();  // the speech it holds may be replaced
  said_no_sound_ = false;
  if (program_.retune_speech) program_.retune_speech(settings_.speech);
}

// F9: the learner's settings. Changed ones are kept for the learner and, as a new scope,
// take the cards from the next one on; true then.
bool Review::ChangeSettings() {
  if (spoken_) spoken_->Stop();
  if (!REVIEW_SETTINGS(program_, history_, learner_)) return false;
  UseSettings();
  new_scope_ = true;
  return true;
}

bool Review::InScope(const CardKey& card) const {
  if (scope_.direction && *scope_.direction != card.direction) return false;
  const std::vector<int> numbers = ScopedNumbers();
  return std::find(numbers.begin(), numbers.end(), card.phrase) != numbers.end();
}

// The phrases of the dictionary in number order, read through PHR:KL.
void Review::ReadLivePhrases() {
  RecordFile& file = program_.PHRASE;
  file.SET(kKeyKL);
  while (!file.EOF_() && file.NEXT() == 0) {
    const long number = ParseNumber(program_.PHR.NUMBER());
    if (number < 1 || number > learning::kMaxPhraseNumber) continue;
    PhraseFields& phr = program_.PHR;
    live_.push_back(
        {static_cast<int>(number), std::string(storage::TextOf(phr.R_PROKL())),
         storage::JoinWording(storage::TextOf(phr.PHR_RUSS1()), storage::TextOf(phr.PHR_RUSS2())),
         storage::JoinWording(storage::TextOf(phr.PHR_ENGL1()), storage::TextOf(phr.PHR_ENGL2()))});
  }
}

std::optional<PhraseText> Review::ReadPhrase(int number) {
  RecordFile& file = program_.PHRASE;
  file.ClearBuffer();
  storage::AssignText(program_.PHR.NUMBER(), FormatNumber(number, 5));
  if (file.GET_BY_KEY(kKeyKL) != 0) return std::nullopt;
  PhraseFields& phr = program_.PHR;
  return PhraseText{
      storage::JoinWording(storage::TextOf(phr.PHR_RUSS1()), storage::TextOf(phr.PHR_RUSS2())),
      storage::JoinWording(storage::TextOf(phr.PHR_ENGL1()), storage::TextOf(phr.PHR_ENGL2())),
      std::string(storage::TextOf(phr.R_PROKL()))};
}

// The name of an affect as the affect file holds it, read once per code.
std::string Review::AffectName(const std::string& code) {
  if (auto it = affect_names_.find(code); it != affect_names_.end()) return it->second;
  RecordFile& file = program_.AFFEKT;
  file.ClearBuffer();
  storage::AssignText(program_.AFF.NUMB_AFF(), code);
  std::string name;
  if (file.GET_BY_KEY(kKeyAFF) == 0) name = Trimmed(storage::TextOf(program_.AFF.NAME_AFF()));
  affect_names_[code] = name;
  return name;
}

void Review::Run() {
  struct KeepFit {
    Review& review;
    ~KeepFit() {
      try {
        review.refit_->Finish(review.history_);
      } catch (const std::exception&) {
        // Not kept this time; the next review fits again.
      }
    }
  } keep_fit{*this};
  for (;;) {
    if (std::exchange(new_scope_, false)) StartQueue();
    const std::optional<CardKey> card = queue_->Next(Now());
    Step step;
    if (card) {
      while ((step = Ask(*card)) == Step::kAgain) {
      }
    } else if (queue_->stop() == learning::ReviewQueue::Stop::kGoal) {
      step = GoalReached();
    } else {
      step = NothingDue();
    }
    if (step == Step::kLeave) return;
  }
}

// The line under the title names the trial, or else the learner's scope when it is not
// everything.
void Review::ShowScope() {
  if (program_.review_trial) {
    screen_.WriteDisplay(kTrialDisplay, Cp("ПРОБА: часы VESKA_NOW"));
  } else if (scope_ != learning::ReviewScope{}) {
    // What is asked, where the trial is named otherwise: "номера 3-4, англ►рус".
    const int width = screen_.DisplayWidth(kTrialDisplay);
    std::string text = ScopeHeader(scope_);
    text.resize(static_cast<std::size_t>(width), ' ');
    PutText(screen_, 3, 36, text, kValue);
  } else {
    screen_.WriteDisplay(kTrialDisplay, "");
  }
}

void Review::ShowHeader(const std::optional<CardKey>& card, const PhraseText* phrase) {
  screen_.WriteDisplay(kLearnerDisplay, std::to_string(learner_));
  ShowScope();
  // "23 из 80, новых 5": the answers given today against the day's goal, and of them the
  // cards met for the first time; the new cards go when the display cannot hold them.
  std::string today =
      std::to_string(queue_->answered_today()) + " из " + std::to_string(queue_->goal());
  const std::string with_new = today + ", новых " + std::to_string(queue_->new_today());
  if (Cp(with_new).size() <= 23) today = with_new;
  screen_.WriteDisplay(kTodayDisplay, Cp(today));
  if (!card || phrase == nullptr) {
    for (int name : {kNumberDisplay, kDirectionDisplay, kAffectDisplay, kLeechDisplay}) {
      screen_.WriteDisplay(name, "");
    }
    return;
  }
  const bool to_english = card->direction == Direction::kRussianToEnglish;
  screen_.WriteDisplay(kNumberDisplay, FormatNumber(card->phrase, 5));
  screen_.WriteDisplay(kDirectionDisplay,
                       Cp(to_english ? "русский ► английский" : "английский ► русский"));
  screen_.WriteDisplay(kAffectDisplay, phrase->affect + " " + AffectName(phrase->affect));
  screen_.WriteDisplay(kLeechDisplay, queue_->IsLeech(*card) ? Cp("◄ пиявка ►") : "");
}

void Review::ClearCard() {
  for (int name : {kQuestionLabel, kQuestionDisplay, kWordingLabel, kWordingDisplay}) {
    screen_.WriteDisplay(name, "");
  }
  screen_.Recolour(kDiffLine, kTextColumn, 2, kTextWidth, kArea);
  screen_.ClearArea(kDiffLine, kTextColumn, 3, kTextWidth);
  screen_.Recolour(kLegendLine, kTextColumn, 1, kTextWidth, kArea);
  screen_.Recolour(kGradeLine, kGradeColumn, 2, 4 * kGradeStep, kWindow);
  screen_.ClearArea(kGradeLine, kGradeColumn, 2, 4 * kGradeStep);
  answer1_.Assign("");
  answer2_.Assign("");
  screen_.DisplayVariables(kAnswerField1, kAnswerField2);
}

Review::Step Review::Ask(const CardKey& card) {
  const std::optional<PhraseText> phrase = ReadPhrase(card.phrase);
  if (!phrase) {
    // Gone from the dictionary since the review opened: it leaves the queue.
    std::erase_if(live_, [&](const learning::LivePhrase& p) { return p.number == card.phrase; });
    queue_->SetLivePhrases(ScopedNumbers());
    return Step::kNext;
  }
  shown_ = card;
  spoken_.reset();
  ClearCard();
  ShowHeader(card, &*phrase);
  const bool to_english = card.direction == Direction::kRussianToEnglish;
  screen_.WriteDisplay(kQuestionLabel, to_english ? Cp("Русский:") : "English:");
  screen_.WriteDisplay(kQuestionDisplay, to_english ? phrase->russian : phrase->english);
  screen_.WriteDisplay(kPromptDisplay, Cp("Ваш перевод (Esc на пустом ответе - показать ответ):"));
  const std::int64_t shown_at = program_.clock.NowHundredths();

  const Typed typed = TypeAnswer(card, *phrase);
  if (typed == Typed::kLeave) return Step::kLeave;
  if (typed == Typed::kUndo) {
    if (!Undo()) screen_.Beep();  // the grade is no longer the learner's newest
    return Step::kNext;
  }
  if (typed == Typed::kSuspend) return SuspendCard(card);
  if (typed == Typed::kEdit) return EditPhrase(card);
  if (typed == Typed::kNewScope) return Step::kNext;
  const std::string answer = typed == Typed::kGiveUp
                                 ? std::string()
                                 : storage::JoinWording(answer1_.view(), answer2_.view());
  const int duration_ms = static_cast<int>(
      std::min<std::int64_t>((program_.clock.NowHundredths() - shown_at) * 10, 24 * 3600 * 1000));
  return CheckAndGrade(card, *phrase, answer, duration_ms);
}

// Shows the wording against the answer and records the grade the learner takes.
Review::Step Review::CheckAndGrade(const CardKey& card, const PhraseText& phrase,
                                   const std::string& answer, int duration_ms) {
  const bool to_english = card.direction == Direction::kRussianToEnglish;
  const std::string& wording = to_english ? phrase.english : phrase.russian;
  const std::vector<std::string> variants = history_.Variants(card);
  const learning::AnswerCheck check = learning::CheckAnswer(answer, wording, variants);
  ShowReveal(wording, check);
  SpeakEnglish(phrase.english);
  interrupt_ = Interrupt::kNone;
  const std::optional<Grade> grade = ChooseGrade(check.proposed, queue_->DueDays(card, Now()));
  if (interrupt_ == Interrupt::kSuspend) return SuspendCard(card);
  if (interrupt_ == Interrupt::kEdit) return EditPhrase(card);
  if (!grade) return shown_ ? Step::kLeave : Step::kNext;  // left, or a grade taken back
  // The learner counts as right an answer the check did not: kept as a variant, if wanted.
  bool leave = false;
  const bool accepted = check.proposed <= Grade::kHard && *grade >= Grade::kGood &&
                        !Trimmed(answer).empty() && AcceptsVariant(card, answer, leave);
  const learning::PhraseWording asked{card.phrase, phrase.english, phrase.russian};
  const learning::ReviewEntry entry =
      queue_->Grade(card, Now(), *grade, answer, duration_ms, &asked);
  std::string note = "Фраза " + Cp866ToUtf8(FormatNumber(card.phrase, 5)) + ": оценка " +
                     std::to_string(static_cast<int>(entry.grade));
  if (accepted) note += "; ответ запомнен как верный";
  if (queue_->IsLeech(card)) note += "; забыта в 8 разных днях - пиявка";
  Message(note);
  return leave ? Step::kLeave : Step::kNext;
}

Review::Typed Review::TypeAnswer(const CardKey& card, const PhraseText& phrase) {
  screen_.Select(kAnswerField1);
  for (;;) {
    screen_.Alert();
    for (key::Code code :
         {key::kEsc, key::kCtrlEsc, key::kCtrlEnter, key::F(3), key::F(4), key::F(6), key::F(8),
          key::F(9), key::Ctrl('Z'), key::Alt('Z'), key::Ctrl('E'), key::Alt('E')}) {
      screen_.Alert(code);
    }
    screen_.FieldInput();
    const key::Code last = screen_.LastKey();
    const int field = screen_.CurrentField();
    if (last == key::kEsc && field >= kAnswerField1) {
      if (GivesUp(field)) return Typed::kGiveUp;
      continue;
    }
    if (last == key::kCtrlEsc) return Typed::kLeave;
    if (last == key::F(8)) return Typed::kSuspend;
    if (IsEdit(last)) return Typed::kEdit;
    if (last == key::kCtrlEnter) {
      screen_.CopyToVariables(kAnswerField1, kAnswerField2);
      return Typed::kCheck;
    }
    if (last == key::F(3) || last == key::F(4) || last == key::F(6) || last == key::F(9) ||
        IsUndo(last)) {
      // The field was left without storing; keep what was typed in it.
      if (field >= kAnswerField1) screen_.CopyToVariables(field, field);
      if (last == key::F(4)) {
        // The card stays, with what was typed, while the new scope takes it.
        if (ChangeScope() && !InScope(card)) return Typed::kNewScope;
      } else if (IsUndo(last)) {
        if (queue_->CanUndo()) return Typed::kUndo;
        screen_.Beep();
      } else if (last == key::F(6)) {
        SpeakAgain(card, phrase);
      } else if (last == key::F(9)) {
        ChangeSettings();
      } else {
        ShowStatistics();
      }
      if (field >= kAnswerField1) screen_.StartNextEntryAt(screen_.field(field).cursor);
      screen_.Select(std::max(field, kAnswerField1));
      continue;
    }
    if (field == 1) {
      // Esc walked back past the first half: an empty answer gives up, any other stays.
      if (Trimmed(answer1_.view()).empty() && Trimmed(answer2_.view()).empty()) {
        return Typed::kGiveUp;
      }
      screen_.Select(kAnswerField1);
      continue;
    }
    if (last == key::kEnter) return Typed::kCheck;
    // Typing on past the first half goes on in the second; the second half only ends
    // with Enter.
    if (field == kAnswerField2) screen_.Select(kAnswerField2);
  }
}

// Esc in an answer half (the field left without storing, its variable still holding the
// text the half had when it was entered). An answer blank on the screen gives up, however
// it came to be blank; else Esc undoes the typing of this visit to the half, and in a
// half not changed it goes back to the first half.
bool Review::GivesUp(int field) {
  const std::string typed = screen_.field(field).shown;
  const std::string_view other = field == kAnswerField1 ? answer2_.view() : answer1_.view();
  if (Trimmed(typed).empty() && Trimmed(other).empty()) return true;
  const std::string_view entered = field == kAnswerField1 ? answer1_.view() : answer2_.view();
  screen_.Select(typed != entered ? field : kAnswerField1);
  return false;
}

// The word-by-word comparison on the two diff lines: the wording's words above, the typed
// words under them; when the pairs do not fit on one line, the words run on over both
// lines (an extra word as typed, the others as in the wording), each in its mark's colour.
void PutWordDiff(Screen& screen, const std::vector<learning::WordDiff>& words) {
  using learning::DiffMark;
  std::size_t width = 0;
  for (const learning::WordDiff& word : words) {
    width += std::max(word.wording.size(), word.typed.size()) + 1;
  }
  int column = kTextColumn;
  if (width <= kTextWidth + 1) {
    for (const learning::WordDiff& word : words) {
      PutText(screen, kDiffLine, column, word.wording, MarkColour(word.mark));
      PutText(screen, kDiffLine + 1, column, word.typed, MarkColour(word.mark));
      column += static_cast<int>(std::max(word.wording.size(), word.typed.size())) + 1;
    }
    return;
  }
  int line = kDiffLine;
  for (const learning::WordDiff& word : words) {
    std::string_view text = word.mark == DiffMark::kExtra ? word.typed : word.wording;
    text = text.substr(0, kTextWidth);
    if (column > kTextColumn && column + static_cast<int>(text.size()) > kTextColumn + kTextWidth) {
      if (++line > kDiffLine + 1) break;
      column = kTextColumn;
    }
    PutText(screen, line, column, text, MarkColour(word.mark));
    column += static_cast<int>(text.size()) + 1;
  }
}

void Review::ShowReveal(const std::string& wording, const learning::AnswerCheck& check) {
  screen_.WriteDisplay(kWordingLabel, Cp("Правильно:"));
  screen_.WriteDisplay(kWordingDisplay, wording);
  for (std::size_t k = 0; k < check.diff.size() && k < 2 * kTextWidth; ++k) {
    const learning::DiffCell& cell = check.diff[k];
    const char shown = cell.mark == learning::DiffMark::kExtra ? cell.typed : cell.wording;
    screen_.Put(kDiffLine + static_cast<int>(k) / kTextWidth,
                kTextColumn + static_cast<int>(k) % kTextWidth, static_cast<std::uint8_t>(shown),
                MarkColour(cell.mark));
  }
  PutWordDiff(screen_, check.words);
  if (!check.notes.empty()) {
    // What the check ignored or took as equal, so that the learner sees why it counted.
    std::string counted = Cp("Засчитано: ");
    for (std::size_t k = 0; k < check.notes.size(); ++k) {
      counted += (k > 0 ? "; " : "") + check.notes[k];
    }
    screen_.WriteDisplay(kMessageDisplay, counted);
  }
  int column = kTextColumn;
  for (const auto& [text, colour] : {std::pair{"совпало", kMatch},
                                     {"неверно", kWrong},
                                     {"пропущено", kMissing},
                                     {"лишнее", kExtra}}) {
    const std::string label = Cp(std::string(" ") + text + " ");
    PutText(screen_, kLegendLine, column, label, colour);
    column += static_cast<int>(label.size()) + 2;
  }
}

void Review::DrawGrades(Grade chosen, const std::array<std::int64_t, 4>& due) {
  for (Grade grade : learning::kGrades) {
    const int index = learning::GradeIndex(grade);
    const int column = kGradeColumn + index * kGradeStep;
    std::string name = Cp(kGradeNames[static_cast<std::size_t>(index)]);
    name.resize(kGradeStep - 2, ' ');
    const bool is_chosen = grade == chosen;
    PutText(screen_, kGradeLine, column, name, is_chosen ? kGradeChosen : kWindow);
    screen_.Put(kGradeLine, column, name[0], is_chosen ? kGradeChosen : kKey);
    PutText(screen_, kDueLine, column, FormatLocalDay(due[static_cast<std::size_t>(index)]),
            kValue);
  }
}

// Enter takes the chosen grade (at first the proposed one), 1-4 grade at once, Left and
// Right move the choice. nullopt when the review is left (shown_ stays) or a grade is
// taken back (shown_ cleared).
std::optional<Grade> Review::ChooseGrade(Grade proposed, const std::array<std::int64_t, 4>& due) {
  int chosen = learning::GradeIndex(proposed);
  screen_.HideCursor();
  for (;;) {
    DrawGrades(learning::kGrades[static_cast<std::size_t>(chosen)], due);
    const key::Code code = screen_.ReadKey();
    if (code == key::kEnter || code == key::kCtrlEnter) {
      return learning::kGrades[static_cast<std::size_t>(chosen)];
    }
    if (code >= '1' && code <= '4') return learning::kGrades[static_cast<std::size_t>(code - '1')];
    if (code == key::kEsc || code == key::kCtrlEsc) return std::nullopt;
    if (code == key::kLeft || code == key::kRight) {
      chosen = (chosen + (code == key::kRight ? 1 : 3)) % 4;
    } else if (code == key::F(3)) {
      ShowStatistics();
    } else if (code == key::F(4)) {
      // A new scope takes the cards from the next one on; this one is graded first.
      ChangeScope();
    } else if (code == key::F(6) && spoken_) {
      spoken_->Again();
    } else if (code == key::F(9)) {
      ChangeSettings();
    } else if (IsUndo(code) && Undo()) {
      shown_.reset();
      return std::nullopt;
    } else if (code == key::F(8) || IsEdit(code)) {
      interrupt_ = code == key::F(8) ? Interrupt::kSuspend : Interrupt::kEdit;
      return std::nullopt;
    } else {
      screen_.Beep();
    }
  }
}

// Speaks the English wording of the card shown; without sound says so once, on the line
// above the keys, and the review goes on.
void Review::SpeakEnglish(const std::string& english) {
  Speech* speech = program_.speech;
  if (speech == nullptr || settings_.speech.mode == SpeechMode::kOff) return;
  // Switched on without an audio output it still speaks, but nothing is heard either.
  const bool unheard = speech->Status() == SpeechStatus::kUnavailable || !speech->Problem().empty();
  if (unheard && !said_no_sound_) {
    said_no_sound_ = true;
    screen_.WriteDisplay(kNoticeDisplay, Cp("Нет звука: фразы не произносятся."));
  }
  spoken_.emplace(speech, Cp866ToUtf8(english));
}

// F6 while the answer is typed: the English wording when it is the question; in the
// other direction it is the answer, and F6 only beeps.
void Review::SpeakAgain(const CardKey& card, const PhraseText& phrase) {
  if (card.direction != Direction::kEnglishToRussian) {
    screen_.Beep();
  } else if (spoken_) {
    spoken_->Again();
  } else {
    SpeakEnglish(phrase.english);
  }
}

// Asks once whether the typed answer is to count as right from now on; Y (or the Cyrillic
// letter on its key, Н) keeps it as an accepted variant of the card. Any other key says no;
// Ctrl-Esc says no and leaves the review (the grade is kept).
bool Review::AcceptsVariant(const CardKey& card, const std::string& answer, bool& leave) {
  Message("Запомнить ответ как верный? (Y/N)");
  const key::Code code = screen_.ReadKey();
  leave = code == key::kCtrlEsc;
  Message("");
  const std::string yes = "Yy" + Cp("Нн");
  if (code == 0 || code > 255 || yes.find(static_cast<char>(code)) == std::string::npos) {
    return false;
  }
  history_.AddVariant(card, answer);
  return true;
}

// F8: the card is not graded and not asked again until resumed from the statistics.
Review::Step Review::SuspendCard(const CardKey& card) {
  queue_->Suspend(card, Now());
  const bool to_english = card.direction == Direction::kRussianToEnglish;
  Message("Фраза " + Cp866ToUtf8(FormatNumber(card.phrase, 5)) +
          (to_english ? " (рус ► англ)" : " (англ ► рус)") + " отложена; вернуть: F3, затем F8");
  return Step::kNext;
}

// Ctrl-E: the phrase form changes the shown phrase (its wordings, its affect, even its
// number); the card is then asked again as the dictionary now has it.
Review::Step Review::EditPhrase(const CardKey& card) {
  if (spoken_) spoken_->Stop();
  RecordFile& file = program_.PHRASE;
  file.ClearBuffer();
  storage::AssignText(program_.PHR.NUMBER(), FormatNumber(card.phrase, 5));
  if (file.GET_BY_KEY(kKeyKL) == 0) {
    const std::int16_t action = program_.ACTION;
    program_.ACTION = 2;
    program_.MESSAGE.Assign(ModeMessage(2));
    PRO_UPD(program_);
    program_.ACTION = action;
  }
  // A changed number moves the phrase: the queue takes the dictionary's numbers again.
  live_.clear();
  ReadLivePhrases();
  queue_->SetLivePhrases(ScopedNumbers());
  Message("");
  return Step::kAgain;
}

bool Review::Undo() {
  const std::optional<learning::ReviewEntry> undone = queue_->Undo();
  if (!undone) return false;
  Message("Оценка фразы " + Cp866ToUtf8(FormatNumber(undone->key.phrase, 5)) + " отменена");
  return true;
}

// Clears the card and shows why there is none: `headline` and `detail` in the places of
// the question and the wording.
void Review::ShowStopped(std::string_view headline, std::string_view detail) {
  shown_.reset();
  spoken_.reset();
  ClearCard();
  ShowHeader(std::nullopt, nullptr);
  // Nothing to type: the prompt and the answer halves go (a card asked again after an
  // undo draws them anew).
  screen_.WriteDisplay(kPromptDisplay, "");
  screen_.Recolour(kAnswerLine, kTextColumn, 1, kTextWidth, kArea);
  screen_.WriteDisplay(kQuestionDisplay, Cp(headline));
  screen_.WriteDisplay(kWordingDisplay, Cp(detail));
  screen_.HideCursor();
}

Review::Step Review::NothingDue() {
  const std::optional<std::int64_t> next = queue_->NextDueDay(Now());
  std::string detail = "В словаре нет фраз для повторения.";
  if (next) {
    detail = "Следующее повторение: " + FormatLocalDay(*next) + ".";
  } else if (!live_.empty() && settings_.review.new_cards_per_day == 0) {
    detail = "Новых карточек 0 в день (new_cards_per_day=0), повторять нечего.";
  }
  ShowStopped("Сегодня повторять больше нечего.", detail);
  for (;;) {
    const key::Code code = screen_.ReadKey();
    if (code == key::kEsc || code == key::kCtrlEsc || code == key::kEnter) return Step::kLeave;
    if (StoppedScreenKey(code)) return Step::kNext;
  }
}

// The keys both stop screens take besides their own: F3, F4, F9 and Ctrl-Z; any other
// beeps. True when there may be a card to ask now (one resumed, a new scope or settings, a
// grade taken back).
bool Review::StoppedScreenKey(key::Code code) {
  if (code == key::F(3)) return ShowStatistics();
  if (code == key::F(4)) return ChangeScope();
  if (code == key::F(9)) return ChangeSettings();
  if (IsUndo(code) && Undo()) return true;
  screen_.Beep();
  return false;
}

// The day's goal is reached: the day's summary; Enter goes on with the most useful cards
// left, Esc leaves.
Review::Step Review::GoalReached() {
  char memorized[32];
  std::snprintf(memorized, sizeof memorized, "%.1f", queue_->Memorized(Now()));
  ShowStopped(
      "Цель дня достигнута: ответов " + std::to_string(queue_->answered_today()) + ", верно " +
          std::to_string(queue_->right_today()) + ", новых " + std::to_string(queue_->new_today()) +
          ".",
      std::string("Запомнено (ожидаемо): ") + memorized + ".  Enter - продолжить, Esc - выход.");
  for (;;) {
    const key::Code code = screen_.ReadKey();
    if (code == key::kEsc || code == key::kCtrlEsc) return Step::kLeave;
    if (code == key::kEnter) {
      queue_->GoOn();
      Message("");
      return Step::kNext;
    }
    if (StoppedScreenKey(code)) return Step::kNext;
  }
}

// True when a suspended card was resumed there.
bool Review::ShowStatistics() {
  if (spoken_) spoken_->Stop();
  const learning::LearnerStats stats =
      learning::ComputeStats(history_, learner_, live_, Now(), settings_.review.reviews_per_day);
  const auto question = [this](const CardKey& card) {
    const std::optional<PhraseText> phrase = ReadPhrase(card.phrase);
    if (!phrase) return std::string();
    return card.direction == Direction::kRussianToEnglish ? phrase->russian : phrase->english;
  };
  bool resumed = false;
  REVIEW_STATS(
      program_, stats, [this](const std::string& code) { return AffectName(code); },
      [&] {
        if (SUSPENDED_CARDS(program_, history_, learner_, question)) {
          queue_->ReloadSuspended();
          resumed = true;
        }
      });
  return resumed;
}

// Shown when the history cannot be opened: the review has nothing to work on.
void ShowNoHistory(Screen& screen, std::string_view utf8_reason) {
  screen.WriteDisplay(kQuestionDisplay, Cp("Повторение недоступно: " + std::string(utf8_reason)));
  screen.WriteDisplay(kWordingDisplay, Cp("Нажмите любую клавишу."));
  screen.HideCursor();
  screen.ReadKey();
}

}  // namespace

const KeyTable& ReviewKeys() {
  static const KeyTable keys = {
      {{key::kEnter, key::kCtrlEnter}, "Enter", Cp("проверить ответ, затем принять оценку")},
      {{'1', '2', '3', '4'}, "1-4", Cp("поставить оценку")},
      {{key::kLeft, key::kRight}, Cp("←→"), Cp("выбрать оценку")},
      {{key::kEsc}, "Esc", Cp("на пустом ответе - показать ответ; иначе выход")},
      {{key::kCtrlEsc}, "Ctrl-Esc", Cp("выход")},
      {{key::Ctrl('Z'), key::Alt('Z')}, "Ctrl-Z", Cp("отменить последнюю оценку")},
      {{key::F(3)}, "F3", Cp("статистика ученика")},
      {{key::F(4)}, "F4", Cp("что повторять: эмоция, колода, номера, направление")},
      {{key::F(6)}, "F6", Cp("произнести английскую фразу ещё раз")},
      {{key::F(8)}, "F8", Cp("отложить карточку (вернуть: F3, затем F8)")},
      {{key::F(9)}, "F9", Cp("настройки ученика: цель дня, новые карточки, звук")},
      {{key::Ctrl('E'), key::Alt('E')}, "Ctrl-E", Cp("исправить фразу (форма фразы)")},
      HelpKey(),
  };
  return keys;
}

void RetireDeletedPhrase(Program& program, long number) {
  if (!program.open_review_history || number < 1 || number > learning::kMaxPhraseNumber) return;
  try {
    program.open_review_history(learning::FsrsParameters{})->Retire(static_cast<int>(number));
  } catch (const std::exception&) {
    // No history to keep apart, or it cannot be written now: the review recognises the
    // replaced phrase by its wordings when it next opens.
  }
}

void REVIEW(Program& program) {
  const std::string_view number = program.LEARNER_NUMB.view();
  int learner = number[0] >= '1' && number[0] <= '5' ? number[0] - '0' : 1;
  if (number[0] != '0' + learner) program.LEARNER_NUMB.Assign(std::to_string(learner));

  TextVar<kHalf> answer1, answer2;
  Variables vars = {answer1.span(), answer2.span()};
  Window window = program.screen.Open(ReviewScreen(), vars);
  program.screen.HideCursor();
  std::unique_ptr<learning::ReviewHistory> history;
  if (!program.open_review_history) {
    ShowNoHistory(program.screen, "нет базы повторений");
    return;
  }
  learning::FsrsParameters parameters;
  parameters.desired_retention = program.start_settings.review.desired_retention;
  try {
    history = program.open_review_history(parameters);
  } catch (const std::exception&) {
    ShowNoHistory(program.screen, "не открывается база " + std::string(learning::kHistoryFileName));
    return;
  }
  SetKeyHelp(program.screen, Cp("Повторение"), ReviewKeys());
  try {
    Review(program, *history, learner, answer1, answer2).Run();
  } catch (const learning::HistoryError&) {
    ShowNoHistory(program.screen, "не пишется база " + std::string(learning::kHistoryFileName));
  }
}

}  // namespace veska
