// REVIEW (module review): the learner's review, a sitting of cards one at a time. The
// review queue (learning/review_queue.h) picks the next card: a card graded 1 on an
// earlier day comes back first, before new cards; then the cards of the highest gain (the
// recall a review is expected to add over the learner's horizon), with new cards (at most
// new_cards_per_day a day, 20 unless set; `auto`: the pace the planner chooses) spread
// over the day's goal, or sooner when a new card gains more than the best review. A card
// graded today is not asked again that day (unless repeat_failed), and a card whose other
// direction was shown today waits for another day.
//
// Each card shows its phrase in one language with its number and affect; the learner
// types the translation into two halves of 35 that read as one line, Enter checks it
// against the stored wording (Esc on an empty answer gives up; on a typed one it erases
// it), and the screen shows the wording, the difference (review_drawing.cc), what the
// check took as equal and the grade it proposes, with the day each grade would bring the
// card back. Enter accepts, 1-4 grade otherwise. F8 suspends the card shown (the
// statistics, F3, list the suspended cards and resume them); Ctrl-E opens the phrase form
// on its phrase, and the card is asked again with the wording as corrected; F4 chooses
// what is asked; F9 the learner's settings (review_settings_window.cc). When the queue
// gives nothing, a stop screen says why (review_stop_screens.cc).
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
#include "learning/class_sender.h"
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
#include "procedures/review_sitting.h"
#include "procedures/review_stats_window.h"
#include "procedures/suspended_cards.h"
#include "procedures/text_runs.h"
#include "screen/fields.h"
#include "storage/wording.h"

namespace veska {

namespace review_sitting {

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
  std::vector<int> live;
  for (const learning::LivePhrase& phrase : live_) live.push_back(phrase.number);
  const learning::ReviewScope chosen = REVIEW_SCOPE(
      program_, history_, scope_, [this](const std::string& code) { return AffectName(code); },
      live);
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
  // The fit goes on when the review is left, and its worker keeps the weights.
  struct KeepFit {
    Review& review;
    ~KeepFit() {
      review.refit_->KeepWhenDone();
      review.program_.review_keeping =
          std::shared_ptr<learning::BackgroundRefit>(std::move(review.refit_));
    }
  } keep_fit{*this};
  for (;;) {
    TakeClassResults();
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

Review::Step Review::Ask(const CardKey& card) {
  const std::optional<PhraseText> phrase = ReadPhrase(card.phrase);
  if (!phrase) {
    // Gone from the dictionary since the review opened: it leaves the queue.
    std::erase_if(live_, [&](const learning::LivePhrase& p) { return p.number == card.phrase; });
    queue_->SetLivePhrases(ScopedNumbers());
    ShareLivePhrases();
    return Step::kNext;
  }
  shown_ = card;
  spoken_.reset();
  ClearCard();
  ShowHeader(card, &*phrase);
  const bool to_english = card.direction == Direction::kRussianToEnglish;
  screen_.WriteDisplay(kQuestionLabel, to_english ? Cp("Русский:") : "English:");
  screen_.WriteDisplay(kQuestionDisplay, to_english ? phrase->russian : phrase->english);
  screen_.WriteDisplay(kPromptDisplay, Cp(kTypingPrompt));
  ShowKeys(to_english ? KeyLine::kTypingEnglish : KeyLine::kTyping);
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
  const std::string answer = typed == Typed::kGiveUp ? std::string()
                             : typed == Typed::kSpoken
                                 ? heard_.heard
                                 : storage::JoinWording(answer1_.view(), answer2_.view());
  const int duration_ms = static_cast<int>(
      std::min<std::int64_t>((program_.clock.NowHundredths() - shown_at) * 10, 24 * 3600 * 1000));
  return CheckAndGrade(card, *phrase, answer, duration_ms,
                       typed == Typed::kSpoken ? &heard_.verdict : nullptr);
}

// Shows the wording against the answer and records the grade the learner takes.
Review::Step Review::CheckAndGrade(const CardKey& card, const PhraseText& phrase,
                                   const std::string& answer, int duration_ms,
                                   const learning::SpokenVerdict* spoken) {
  const bool to_english = card.direction == Direction::kRussianToEnglish;
  const std::string& wording = to_english ? phrase.english : phrase.russian;
  const std::vector<std::string> variants = history_.Variants(card);
  const learning::AnswerCheck check = learning::CheckAnswer(answer, wording, variants);
  ShowReveal(wording, check);
  if (spoken) ShowHeard(heard_);
  SpeakEnglish(phrase.english);
  interrupt_ = Interrupt::kNone;
  ShowKeys(KeyLine::kGrading);
  const std::optional<Grade> grade = ChooseGrade(check.proposed, queue_->DueDays(card, Now()));
  if (interrupt_ == Interrupt::kSuspend) return SuspendCard(card);
  if (interrupt_ == Interrupt::kEdit) return EditPhrase(card);
  if (!grade) return shown_ ? Step::kLeave : Step::kNext;  // left, or a grade taken back
  // The learner counts as right an answer the check did not: kept as a variant, if wanted.
  // A phrase heard is another phrase of the dictionary, never a variant of this one.
  bool leave = false;
  const bool accepted = spoken == nullptr && check.proposed <= Grade::kHard &&
                        *grade >= Grade::kGood && !Trimmed(answer).empty() &&
                        AcceptsVariant(card, answer, leave);
  const learning::PhraseWording asked{card.phrase, phrase.english, phrase.russian};
  const learning::ReviewEntry entry =
      queue_->Grade(card, Now(), *grade, answer, duration_ms, &asked, spoken != nullptr);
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
          key::F(9), key::Ctrl('Z'), key::Alt('Z'), key::Ctrl('E'), key::Alt('E'), kListenKey}) {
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
        last == kListenKey || IsUndo(last)) {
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
      } else if (last == kListenKey) {
        if (const std::optional<Typed> said = ListenForAnswer(card)) return *said;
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

// Esc in an answer half (the field left without storing). An answer blank on the screen
// gives up, however it came to be blank; a typed one is erased, both halves, and typing
// starts again at the beginning, so that a second Esc gives up.
bool Review::GivesUp(int field) {
  const std::string typed = screen_.field(field).shown;
  const std::string_view other = field == kAnswerField1 ? answer2_.view() : answer1_.view();
  if (Trimmed(typed).empty() && Trimmed(other).empty()) return true;
  answer1_.Assign("");
  answer2_.Assign("");
  screen_.DisplayVariables(kAnswerField1, kAnswerField2);
  screen_.Select(kAnswerField1);
  return false;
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

// kListenKey while the answer is typed: the English answer said instead. kSpoken when
// something was heard (heard_ holds it), kLeave after Ctrl-Esc; nullopt when typing goes
// on: the listening was cancelled, or hearing is unavailable (said once on the notice
// line, then only beeped). In the other direction the answer is Russian, and the key
// only beeps, as F6 does.
std::optional<Review::Typed> Review::ListenForAnswer(const CardKey& card) {
  if (card.direction != Direction::kRussianToEnglish) {
    screen_.Beep();
    return std::nullopt;
  }
  // The grammar is the dictionary's, as ReadEnglishWordings gives it, so that the dialog
  // exercise hears with the same one.
  std::vector<std::string> wordings;
  std::size_t expected = std::string::npos;
  for (const learning::LivePhrase& p : live_) {
    const std::size_t first = p.english.find_first_not_of(' ');
    if (first == std::string::npos) continue;
    if (p.number == card.phrase) expected = wordings.size();
    wordings.push_back(p.english.substr(first));
  }
  if (expected == std::string::npos) {
    screen_.Beep();
    return std::nullopt;
  }
  const std::vector<std::string> variants = history_.Variants(card);
  heard_ = listening_.Listen(wordings, expected, variants, [this](std::string_view prompt) {
    screen_.WriteDisplay(kPromptDisplay, prompt.empty() ? Cp(kTypingPrompt) : std::string(prompt));
  });
  if (!heard_.notice.empty()) screen_.WriteDisplay(kNoticeDisplay, heard_.notice);
  switch (heard_.outcome) {
    case SpokenAnswer::Outcome::kHeard:
      return Typed::kSpoken;
    case SpokenAnswer::Outcome::kCancelled:
      if (heard_.key == key::kCtrlEsc) return Typed::kLeave;
      return std::nullopt;
    case SpokenAnswer::Outcome::kUnavailable:
      // Said once on the notice line; after that the key only beeps.
      if (heard_.notice.empty()) screen_.Beep();
      return std::nullopt;
    case SpokenAnswer::Outcome::kFailed:
      screen_.Beep();
      return std::nullopt;
  }
  return std::nullopt;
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
  queue_->KeepVariant(card, answer);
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
  ShareLivePhrases();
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

}  // namespace review_sitting

using review_sitting::kHalf;
using review_sitting::Review;
using review_sitting::ReviewScreen;
using review_sitting::ShowNoHistory;

// Every key of the review, in the three places it is in: typing the answer, choosing the
// grade after the check, and the stop screens (review_stop_screens.cc).
const KeyTable& ReviewKeys() {
  static const KeyTable keys = {
      {{key::kEnter, key::kCtrlEnter},
       "Enter",
       Cp("проверить ответ, затем принять оценку; на итоге дня - дальше")},
      {{'1', '2', '3', '4'}, "1-4", Cp("после проверки - поставить оценку")},
      {{key::kLeft, key::kRight}, Cp("←→"), Cp("после проверки - выбрать оценку")},
      {{key::kEsc}, "Esc", Cp("на пустом ответе - показать ответ, иначе стереть ответ")},
      {{key::kEsc}, "Esc", Cp("после проверки и когда спрашивать нечего - выход")},
      {{key::kCtrlEsc}, "Ctrl-Esc", Cp("выход")},
      {{key::Ctrl('Z'), key::Alt('Z')},
       "Ctrl-Z",
       Cp("отменить последнюю оценку: та карточка спрашивается снова")},
      {{key::F(3)}, "F3", Cp("статистика ученика; в ней F8 - отложенные карточки")},
      {{key::F(4)}, "F4", Cp("что повторять: эмоция, колода, номера, направление")},
      {{key::F(6)}, "F6", Cp("произнести английскую фразу ещё раз (при вводе - если она вопрос)")},
      {{kListenKey},
       "F7",
       Cp("сказать английский ответ вслух вместо ввода; F7 или Enter - хватит")},
      {{key::F(8)}, "F8", Cp("отложить карточку (вернуть: F3, затем F8)")},
      {{key::F(9)}, "F9", Cp("настройки повторения")},
      {{key::Ctrl('E'), key::Alt('E')},
       "Ctrl-E",
       Cp("исправить фразу (форма фразы); карточка спрашивается снова")},
      {{'Y', 'y', static_cast<key::Code>(static_cast<unsigned char>(Cp("Н")[0])),
        static_cast<key::Code>(static_cast<unsigned char>(Cp("н")[0]))},
       Cp("Y Н"),
       Cp("на вопрос \"Запомнить ответ как верный?\" - да")},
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
  // The sitting's rows go to the class in the background.
  if (program.class_sender != nullptr) program.class_sender->SendSoon(learner);
}

}  // namespace veska
