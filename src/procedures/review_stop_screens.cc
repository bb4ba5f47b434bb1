// The review's stop screens: no card to ask now (NothingDue, saying why: nothing worth a
// review today, the day's new cards at their cap, every card suspended, nothing in the
// scope) or the day's goal reached (GoalReached), and the screen of a history that cannot
// be opened. A stop screen names the learner's scope when it is not everything, with F4
// to choose another; both take F3, F4 and Ctrl-Z, which may bring a card back.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/cp866.h"
#include "procedures/review_sitting.h"

namespace veska::review_sitting {

namespace {

// The line naming the learner's scope when it is not everything; `with_key` adds F4.
std::string ScopeLine(const std::string& scope_cp866, bool with_key) {
  const std::string text = Cp("Выбрано: ") + scope_cp866 + ".";
  return with_key ? text + Cp(" F4 - выбрать другое.") : text;
}

}  // namespace

std::vector<std::string> NothingDueText(const StopFacts& facts) {
  using Nothing = learning::ReviewQueue::Nothing;
  const bool scoped = !facts.scope.empty();
  std::vector<std::string> text = {Cp("Сегодня повторять больше нечего.")};
  const std::string next_due =
      facts.next_due ? "следующее повторение: " + FormatLocalDay(*facts.next_due) : "";
  switch (facts.reason) {
    case Nothing::kScopeEmpty:
      text[0] = Cp("Повторять нечего.");
      if (scoped) {
        text.push_back(Cp("В выбранном (F4) нет карточек. F4 - выбрать другое."));
        text.push_back(ScopeLine(facts.scope, false));
        return text;
      }
      text.push_back(Cp("В словаре нет фраз для повторения."));
      return text;
    case Nothing::kAllSuspended:
      text[0] = Cp("Повторять нечего.");
      text.push_back(Cp("Все карточки отложены (" + std::to_string(facts.suspended) +
                        "). F3, затем F8 - вернуть."));
      break;
    case Nothing::kNewAtCap: {
      if (facts.new_cap == 0) {
        text.push_back(Cp("Новых карточек 0 в день (new_cards_per_day=0), повторять нечего."));
        text.push_back(Cp("F9 - настройки (новых в день)."));
        break;
      }
      std::string line = "Новых сегодня " + std::to_string(facts.new_today);
      line += facts.new_cap ? " из " + std::to_string(*facts.new_cap) : ", по плану (auto)";
      if (!next_due.empty()) line += "; " + next_due;
      text.push_back(Cp(line + "."));
      text.push_back(Cp("F9 - настройки (новых в день)."));
      break;
    }
    case Nothing::kNoneWorth:
      if (facts.next_due) {
        text.push_back(Cp("Следующее повторение: " + FormatLocalDay(*facts.next_due) + "."));
      } else if (!facts.dictionary_empty && facts.new_cap == 0) {
        text.push_back(Cp("Новых карточек 0 в день (new_cards_per_day=0), повторять нечего."));
      } else {
        text.push_back(Cp(scoped ? "В выбранном нет карточек для повторения."
                                 : "В словаре нет фраз для повторения."));
      }
      break;
  }
  if (scoped) text.push_back(ScopeLine(facts.scope, true));
  return text;
}

// Clears the card and shows why there is none: the headline in the place of the question,
// the lines after it from the place of the wording on.
void Review::ShowStopped(const std::vector<std::string>& text) {
  shown_.reset();
  spoken_.reset();
  ClearCard();
  ShowHeader(std::nullopt, nullptr);
  ShowKeys(KeyLine::kStopped);
  // Nothing to type: the prompt and the answer halves go (a card asked again after an
  // undo draws them anew).
  screen_.WriteDisplay(kPromptDisplay, "");
  screen_.Recolour(kAnswerLine, kTextColumn, 1, kTextWidth, kArea);
  if (!text.empty()) screen_.WriteDisplay(kQuestionDisplay, text[0]);
  if (text.size() > 1) screen_.WriteDisplay(kWordingDisplay, text[1]);
  for (std::size_t k = 2; k < text.size() && k < 4; ++k) {
    PutText(screen_, kDiffLine + static_cast<int>(k) - 2, kTextColumn,
            text[k].substr(0, kTextWidth), kArea);
  }
  screen_.HideCursor();
}

// The scope as the stop screens name it; empty when it is everything.
std::string Review::StopScope() const {
  return scope_ == learning::ReviewScope{} ? std::string() : ScopeHeader(scope_, kStopScopeWidth);
}

Review::Step Review::NothingDue() {
  StopFacts facts;
  facts.reason = queue_->nothing();
  facts.next_due = queue_->NextDueDay(Now());
  facts.new_today = queue_->new_today();
  facts.new_cap = queue_->new_cap();
  facts.suspended = queue_->suspended_in_scope();
  facts.dictionary_empty = live_.empty();
  facts.scope = StopScope();
  ShowStopped(NothingDueText(facts));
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
  std::vector<std::string> text = {
      Cp("Цель дня достигнута: ответов " + std::to_string(queue_->answered_today()) + ", верно " +
         std::to_string(queue_->right_today()) + ", новых " + std::to_string(queue_->new_today()) +
         "."),
      Cp(std::string("Запомнено (ожидаемо): ") + memorized +
         ".  Enter - продолжить, Esc - выход.")};
  if (const std::string scope = StopScope(); !scope.empty()) text.push_back(ScopeLine(scope, true));
  ShowStopped(text);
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
