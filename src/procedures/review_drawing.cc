// The review's screen and what it draws: the window's description, the header (the
// learner, the card, the day's counts, the trial and the scope), the card's question, the
// revealed answer with its difference from the typed one, and the grades with their days.
#include <algorithm>
#include <span>
#include <string>
#include <utility>

#include "platform/cp866.h"
#include "procedures/review_sitting.h"
#include "procedures/text_runs.h"
#include "storage/wording.h"

namespace veska::review_sitting {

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
        // The trial and the scope share the rest of the line; every scope but a deck's
        // fits in 37 (ScopeHeader).
        DisplayText(3, 35, 5, kTrialDisplay, Attr(kLeech)),
        DisplayText(3, 41, kScopeWidth, kScopeDisplay, Attr(kValue)),
        DisplayText(5, 4, 12, kQuestionLabel, Attr(kArea)),
        DisplayText(5, 66, 12, kLeechDisplay, Attr(kLeechMark)),
        DisplayText(kQuestionLine, kTextColumn, kTextWidth, kQuestionDisplay, Attr(kQuestion)),
        DisplayText(8, 4, 52, kPromptDisplay, Attr(kArea)),
        DisplayText(11, 4, 12, kWordingLabel, Attr(kArea)),
        DisplayText(12, kTextColumn, kTextWidth, kWordingDisplay, Attr(kArea)),
        Text(kGradeLine, 4, Cp("Оценка:"), window),
        Text(kDueLine, 4, Cp("Повтор:"), window),
        DisplayText(20, 4, 75, kMessageDisplay, Attr(kKey)),
        DisplayText(23, 4, 75, kNoticeDisplay, window),
    };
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

// The learner's scope in at most `width` characters (code page 866): "номера 21-414,
// рус►англ, новые первыми". Where that does not fit the words get shorter ("№21-414",
// ", новые"), which every scope but a deck's fits in 37; a deck's name is free text of any
// length, so only it is cut, with "...", and only when the short words do not fit either:
// the kind, the direction and the order stay readable whatever the name.
std::string ScopeHeader(const learning::ReviewScope& scope, int width) {
  const auto fits = [width](const std::string& text) {
    return static_cast<int>(text.size()) <= width;
  };
  std::string direction;
  if (scope.direction) {
    direction = Cp(*scope.direction == Direction::kRussianToEnglish ? ", рус►англ" : ", англ►рус");
  }
  const std::string order_long = scope.new_first ? Cp(", новые первыми") : "";
  const std::string order_short = scope.new_first ? Cp(", новые") : "";
  std::string kind_long, kind_short;
  std::string deck;
  switch (scope.kind) {
    case learning::ScopeKind::kAll:
      kind_long = kind_short = Cp("все");
      break;
    case learning::ScopeKind::kAffect:
      kind_long = kind_short = Cp("эмоция ") + Utf8ToCp866(scope.value).value_or("?");
      break;
    case learning::ScopeKind::kDeck:
      deck = Utf8ToCp866(scope.value).value_or("?");
      kind_long = kind_short = Cp("колода ") + deck;
      break;
    case learning::ScopeKind::kNumbers: {
      const std::string range = learning::ScopeText(scope).substr(std::string("numbers=").size());
      kind_long = Cp("номера ") + range;
      kind_short = Cp("№") + range;
      break;
    }
  }
  for (const std::string& text :
       {kind_long + direction + order_long, kind_short + direction + order_long,
        kind_short + direction + order_short}) {
    if (fits(text)) return text;
  }
  const std::string rest = direction + order_short;
  const std::string cut = "...";
  const int room = width - static_cast<int>(Cp("колода ").size() + rest.size() + cut.size());
  if (scope.kind != learning::ScopeKind::kDeck || room < 1) {
    return (kind_short + rest).substr(0, static_cast<std::size_t>(std::max(width, 0)));
  }
  return Cp("колода ") + deck.substr(0, static_cast<std::size_t>(room)) + cut + rest;
}

// The line under the title: the trial (the clock set by VESKA_NOW, the history a copy)
// and the learner's scope when it is not everything.
void Review::ShowScope() {
  screen_.WriteDisplay(kTrialDisplay, program_.review_trial ? Cp("ПРОБА") : "");
  screen_.WriteDisplay(kScopeDisplay, scope_ == learning::ReviewScope{}
                                          ? std::string()
                                          : ScopeHeader(scope_, kScopeWidth));
}

// The key lines of the three moments (Review::ShowKeys), each within the 76 columns
// between the frame; F1 lists them all.
constexpr Run kTypingKeys[] = {
    {"Enter", kKey},    {"-проверка  ", kValue}, {"Esc", kKey}, {"-ответ  ", kValue},
    {"Ctrl-Esc", kKey}, {"-выход  ", kValue},    {"F3", kKey},  {"-статистика  ", kValue},
    {"F6", kKey},       {"-звук  ", kValue},     {"F1", kKey},  {"-помощь", kValue}};
// An English answer may be said (kListenKey) instead of typed; F6 then only beeps, so
// the key line says F7 in its place.
constexpr Run kTypingEnglishKeys[] = {
    {"Enter", kKey},    {"-проверка  ", kValue}, {"Esc", kKey}, {"-ответ  ", kValue},
    {"Ctrl-Esc", kKey}, {"-выход  ", kValue},    {"F3", kKey},  {"-статистика  ", kValue},
    {"F7", kKey},       {"-речь  ", kValue},     {"F1", kKey},  {"-помощь", kValue}};
constexpr Run kGradingKeys[] = {
    {"Enter", kKey}, {"-принять  ", kValue},  {"1-4", kKey},    {"-оценка  ", kValue},
    {"Esc", kKey},   {"-выход  ", kValue},    {"Ctrl-Z", kKey}, {"-отмена  ", kValue},
    {"F8", kKey},    {"-отложить  ", kValue}, {"F1", kKey},     {"-помощь", kValue}};
constexpr Run kStoppedKeys[] = {
    {"Esc", kKey}, {"-выход  ", kValue},         {"F3", kKey},     {"-статистика  ", kValue},
    {"F4", kKey},  {"-что повторять  ", kValue}, {"Ctrl-Z", kKey}, {"-отмена  ", kValue},
    {"F1", kKey},  {"-помощь", kValue}};

void Review::ShowKeys(KeyLine keys) {
  const std::span<const veska::Run> runs =
      keys == KeyLine::kTyping          ? std::span<const veska::Run>(kTypingKeys)
      : keys == KeyLine::kTypingEnglish ? std::span<const veska::Run>(kTypingEnglishKeys)
      : keys == KeyLine::kGrading       ? std::span<const veska::Run>(kGradingKeys)
                                        : std::span<const veska::Run>(kStoppedKeys);
  screen_.Recolour(kKeyLine, 3, 1, 76, kWindow);
  screen_.ClearArea(kKeyLine, 3, 1, 76);
  int column = 3;
  for (const veska::Run& run : runs) {
    const std::string text = Cp(run.utf8);
    PutText(screen_, kKeyLine, column, text, run.attr);
    column += static_cast<int>(text.size());
  }
}

void Review::ShowHeader(const std::optional<CardKey>& card, const PhraseText* phrase) {
  screen_.WriteDisplay(kLearnerDisplay, std::to_string(learner_));
  ShowScope();
  ShowClass();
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
  // The message line told what came of the card before (its grade, a grade taken back, a
  // card suspended); it stays while this card is typed and gives way to this card's check:
  // what the check ignored or took as equal, so that the learner sees why it counted.
  std::string counted;
  if (!check.notes.empty()) counted = Cp("Засчитано: ");
  for (std::size_t k = 0; k < check.notes.size(); ++k) {
    counted += (k > 0 ? "; " : "") + check.notes[k];
  }
  screen_.WriteDisplay(kMessageDisplay, counted);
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

// After a spoken answer: the wording heard on the answer line, and above it whether it is
// the phrase.
void Review::ShowHeard(const SpokenAnswer::Result& heard) {
  const std::string& text = heard.heard;
  answer1_.Assign(text.substr(0, std::min<std::size_t>(text.size(), kHalf)));
  answer2_.Assign(text.size() > kHalf ? text.substr(kHalf) : "");
  screen_.DisplayVariables(kAnswerField1, kAnswerField2);
  screen_.WriteDisplay(kPromptDisplay, Cp(!heard.verdict.heard ? "Услышано: ни одна фраза словаря"
                                          : heard.verdict.matched ? "Услышано (совпало):"
                                                                  : "Услышано (не совпало):"));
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

}  // namespace veska::review_sitting
