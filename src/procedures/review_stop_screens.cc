// The review's stop screens: no card is worth asking now (NothingDue) or the day's goal
// is reached (GoalReached), and the screen of a history that cannot be opened. Both stop
// screens take F3, F4 and Ctrl-Z, which may bring a card back.
#include <cstdio>
#include <string>

#include "platform/clock.h"
#include "platform/cp866.h"
#include "procedures/review_sitting.h"

namespace veska::review_sitting {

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
  } else if (!live_.empty() && program_.review_settings.new_cards_per_day == 0) {
    detail = "Новых карточек 0 в день (new_cards_per_day=0), повторять нечего.";
  }
  ShowStopped("Сегодня повторять больше нечего.", detail);
  for (;;) {
    const key::Code code = screen_.ReadKey();
    if (code == key::kEsc || code == key::kCtrlEsc || code == key::kEnter) return Step::kLeave;
    if (StoppedScreenKey(code)) return Step::kNext;
  }
}

// The keys both stop screens take besides their own: F3, F4 and Ctrl-Z; any other beeps.
// True when there may be a card to ask now (one resumed, a new scope, a grade taken back).
bool Review::StoppedScreenKey(key::Code code) {
  if (code == key::F(3)) return ShowStatistics();
  if (code == key::F(4)) return ChangeScope();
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

// Shown when the history cannot be opened: the review has nothing to work on.
void ShowNoHistory(Screen& screen, std::string_view utf8_reason) {
  screen.WriteDisplay(kQuestionDisplay, Cp("Повторение недоступно: " + std::string(utf8_reason)));
  screen.WriteDisplay(kWordingDisplay, Cp("Нажмите любую клавишу."));
  screen.HideCursor();
  screen.ReadKey();
}

}  // namespace veska::review_sitting
