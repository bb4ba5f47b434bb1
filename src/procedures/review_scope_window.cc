/*
 * Lets the learner choose what to repeat: all phrases, one affect, a deck or a range of phrase
 * numbers, with a direction and an order. REVIEW_SCOPE builds a ScopeWindow, whose Run loops over
 * draw, key, change, until a closing key returns the scope. The changes go straight into the
 * window's own copy of the scope, so each shows at the next draw and closing keeps them. Affects
 * and numbers are typed in small prompts run by Ask, decks are picked from a scrolling list, and a
 * cancelled or refused choice leaves the scope as it was.
 */
#include "procedures/review_scope_window.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "platform/cp866.h"
#include "procedures/text_runs.h"
#include "screen/fields.h"
#include "storage/wording.h"

namespace veska {

namespace {

using learning::Direction;
using learning::ReviewScope;
using learning::ScopeKind;

constexpr std::uint8_t kWindow = 0x1b;  // light cyan on blue, as the review
constexpr std::uint8_t kValue = 0x1f;   // white on blue
constexpr std::uint8_t kKey = 0x1e;     // yellow on blue
constexpr std::uint8_t kBar = 0x30;     // black on cyan
constexpr std::uint8_t kEntry = 0x0f;   // white on black

// The window's place on the screen and its rows.
constexpr int kTop = 7;
constexpr int kLeft = 17;
constexpr int kLines = 12;
constexpr int kColumns = 48;
constexpr int kFirstRow = 3;  // inside the window
constexpr int kRowColumn = 3;
// 44 cells, window columns 3 to 46: a blank cell stays between the text and the frame on either
// side.
constexpr int kRowWidth = kColumns - 4;
constexpr int kMessageLine = 10;

// The first four rows must have the same values as ScopeKind, because Run and RowText cast the
// kind to a row. kRows is the number of rows, so it stays last.
enum Row : int { kAllRow, kAffectRow, kDeckRow, kNumbersRow, kDirectionRow, kOrderRow, kRows };
enum Display : int { kRowDisplay = 1, kMessageDisplay };

const ScreenDesc& ScopeScreen() {
  static const ScreenDesc desc = [] {
    ScreenDesc d;
    d.lines = kLines;
    d.columns = kColumns;
    d.position = ScreenPosition{kTop, kLeft};
    d.colour = kWindow;
    AppendTitledFrame(d.items, kLines, kColumns, "Что повторять", kWindow, kValue);
    d.items.push_back(Repeat(kRows, 1, 1, 0, 1));
    d.items.push_back(DisplayText(kFirstRow, kRowColumn, kRowWidth, kRowDisplay, Attr(kValue)));
    d.items.push_back(
        DisplayText(kMessageLine, kRowColumn, kRowWidth, kMessageDisplay, Attr(kKey)));
    AppendRuns(d.items, kLines - 1, 3,
               {{"Enter", kKey},
                {"-выбрать  ", kValue},
                {"↑↓", kKey},
                {"-строка  ", kValue},
                {"Esc", kKey},
                {"-закрыть", kValue}});
    return d;
  }();
  return desc;
}

// A small window under the row `line` of the scope window that asks for its fields:
// field 1 passes through, then the entries.
struct Prompt {
  ScreenDesc desc;
  // Counted with the pass-through as field 1, so one entry gives 2 and two entries give 3. Ask
  // accepts the prompt at this field.
  int last_field = 0;
};

Prompt AffectPrompt() {
  Prompt p;
  p.desc.lines = 3;
  p.desc.columns = 30;
  p.desc.position = ScreenPosition{kTop + kFirstRow + kAffectRow, kLeft + 14};
  p.desc.colour = kWindow;
  AppendTitledFrame(p.desc.items, 3, 30, "Эмоция", kWindow, kValue);
  p.desc.items.push_back(Text(2, 3, Cp("Код эмоции:"), Attr(kWindow)));
  // Stands before the entry so that Ask can tell an Esc that has gone back past the first entry:
  // it then finds field 1 current.
  p.desc.items.push_back(PassThrough(2, 15));
  p.desc.items.push_back(Entry(2, 15, TextPicture(2), 0, Attr(kValue), Selected(kEntry)));
  p.last_field = 2;
  return p;
}

Prompt NumbersPrompt() {
  Prompt p;
  p.desc.lines = 3;
  p.desc.columns = 30;
  p.desc.position = ScreenPosition{kTop + kFirstRow + kNumbersRow, kLeft + 14};
  p.desc.colour = kWindow;
  AppendTitledFrame(p.desc.items, 3, 30, "Номера фраз", kWindow, kValue);
  p.desc.items.push_back(Text(2, 3, Cp("С номера"), Attr(kWindow)));
  p.desc.items.push_back(Text(2, 18, Cp("по"), Attr(kWindow)));
  p.desc.items.push_back(PassThrough(2, 12));
  // The numbers 0 and 1 are places in the variables given to Ask, so ChooseNumbers must pass the
  // start of the range first and its end second.
  p.desc.items.push_back(Entry(2, 12, NumberPicture(), 0, Attr(kValue), Selected(kEntry)));
  p.desc.items.push_back(Entry(2, 21, NumberPicture(), 1, Attr(kValue), Selected(kEntry)));
  p.last_field = 3;
  return p;
}

// Runs the prompt's fields; false when it is left with Esc or Ctrl-Esc. The numbers are
// typed from the right, as on a calculator ("42" is 42): the prompt edits in insert mode,
// and the mode is as before when it closes.
bool Ask(Screen& s, const ScreenDesc& desc, Variables vars, int last_field) {
  // Puts the insert mode back in its destructor, so every return below restores it. As it is
  // declared before the window, the window closes first.
  struct KeepMode {
    Screen& s;
    const bool insert = s.insert_mode();
    ~KeepMode() { s.set_insert_mode(insert); }
  } keep_mode{s};
  s.set_insert_mode(true);
  Window window = s.Open(desc, vars);
  for (;;) {
    s.Alert();
    s.Alert(key::kCtrlEsc);
    s.Alert(key::kCtrlEnter);
    s.FieldInput();
    const key::Code code = s.LastKey();
    const int field = s.CurrentField();
    if (code == key::kCtrlEsc) return false;
    if (code == key::kCtrlEnter) {
      // Ctrl-Enter accepts the prompt without going through the remaining fields, so the entries,
      // from field 2 on, are copied to the caller's variables here.
      s.CopyToVariables(2, last_field);
      return true;
    }
    // At an earlier field the loop goes round again, so accepting the first number of a range does
    // not yet close the prompt.
    if (field == last_field) return true;
    if (field == 1 && code == key::kEsc) return false;
  }
}

// The text is UTF-8, to be passed through Cp before it is drawn. An empty direction means both.
std::string DirectionText(const std::optional<Direction>& direction) {
  if (!direction) return "обе";
  return *direction == Direction::kRussianToEnglish ? "русский ► английский"
                                                    : "английский ► русский";
}

// The keys of the deck list: its first row chooses, its second goes back.
const KeyTable& DeckKeys() {
  static const KeyTable keys = {
      {{key::kEnter}, "Enter", Cp("выбрать колоду под строкой")},
      {{key::kEsc, key::kCtrlEsc}, "Esc", Cp("назад")},
      {{key::kUp, key::kDown, key::kPgUp, key::kPgDn, key::kHome, key::kEnd},
       Cp("↑↓ PgUp PgDn"),
       Cp("выбрать колоду")},
      HelpKey(),
  };
  return keys;
}

// Holds references to the history, the affect lookup and the live numbers, which must outlive it;
// the scope is its own copy.
class ScopeWindow {
 public:
  ScopeWindow(Program& program, const learning::ReviewHistory& history, ReviewScope scope,
              const std::function<std::string(const std::string&)>& affect_name,
              const std::vector<int>& live)
      : s_(program.screen),
        history_(history),
        scope_(std::move(scope)),
        affect_name_(affect_name),
        live_(live) {}

  ReviewScope Run() {
    Window window = s_.Open(ScopeScreen());
    s_.HideCursor();
    SetKeyHelp(s_, Cp("Что повторять"), ReviewScopeKeys());
    // The bar starts on the row of the present kind, which works because kinds and rows share
    // their numbers.
    int bar = static_cast<int>(scope_.kind);
    for (;;) {
      Draw(bar);
      const key::Code code = s_.ReadKey();
      // Esc is no undo: the choices made so far are returned with the scope. The key table is read
      // by position, row 1 closing and row 0 choosing.
      if (Lists(ReviewScopeKeys()[1], code)) return scope_;
      if (Lists(ReviewScopeKeys()[0], code)) {
        // Clears an earlier refusal before the new choice, which may write its own.
        Message("");
        Choose(bar);
      } else if (code == key::kUp || code == key::kDown) {
        // Adding kRows - 1 steps up without going negative: from row 0, (0 + 5) % 6 is 5, the last
        // row.
        bar = (bar + (code == key::kDown ? 1 : kRows - 1)) % kRows;
      } else if (code == key::kHome || code == key::kPgUp) {
        bar = 0;
      } else if (code == key::kEnd || code == key::kPgDn) {
        bar = kRows - 1;
      } else {
        s_.Beep();
      }
    }
  }

 private:
  void Message(std::string_view utf8) { s_.WriteDisplay(kMessageDisplay, Cp(utf8)); }
  void Refuse(std::string_view utf8) {
    s_.Beep();
    Message(utf8);
  }

  std::string RowText(int row) const {
    // The mark belongs to the four kinds. Direction and order apply beside any kind, so their rows
    // show their setting without it.
    const bool chosen = row == static_cast<int>(scope_.kind);
    std::string text = Cp(chosen ? "► " : "  ");
    switch (row) {
      case kAllRow:
        text += Cp("Все фразы");
        break;
      case kAffectRow:
        text += Cp("Одна эмоция");
        if (chosen) text += ": " + scope_.value + " " + affect_name_(scope_.value);
        break;
      case kDeckRow:
        text += Cp("Колода");
        if (chosen) text += ": " + Utf8ToCp866(scope_.value).value_or("?");
        break;
      case kNumbersRow:
        text += Cp("Номера фраз");
        if (chosen) text += ": " + std::to_string(scope_.first) + "-" + std::to_string(scope_.last);
        break;
      case kDirectionRow:
        text += Cp("Направление: " + DirectionText(scope_.direction));
        break;
      case kOrderRow:
        text +=
            Cp(scope_.new_first ? "Порядок: сначала новые" : "Порядок: как подберёт повторение");
        break;
    }
    // The text is in code page 866, one byte to a cell, so this cuts by columns. The minimum keeps
    // resize from padding a short text with zero bytes.
    text.resize(std::min<std::size_t>(text.size(), kRowWidth));
    return text;
  }

  void Draw(int bar) {
    for (int row = 0; row < kRows; ++row) {
      s_.WriteDisplay(kRowDisplay, RowText(row), row + 1);
      s_.Recolour(kTop + kFirstRow - 1 + row, kLeft + kRowColumn - 1, 1, kRowWidth,
                  row == bar ? kBar : kValue);
    }
  }

  void Choose(int row) {
    switch (row) {
      case kAllRow:
        scope_.kind = ScopeKind::kAll;
        scope_.value.clear();
        // Value and range are emptied so that nothing of the former kind remains; direction and
        // order stay as chosen.
        scope_.first = scope_.last = 0;
        break;
      case kAffectRow:
        ChooseAffect();
        break;
      case kDeckRow:
        ChooseDeck();
        break;
      case kNumbersRow:
        ChooseNumbers();
        break;
      case kDirectionRow:
        // Each Enter goes one step round: both, Russian to English, English to Russian, both
        // again.
        if (!scope_.direction) {
          scope_.direction = Direction::kRussianToEnglish;
        } else if (*scope_.direction == Direction::kRussianToEnglish) {
          scope_.direction = Direction::kEnglishToRussian;
        } else {
          scope_.direction.reset();
        }
        break;
      case kOrderRow:
        scope_.new_first = !scope_.new_first;
        break;
    }
  }

  void ChooseAffect() {
    TextVar<2> code;
    const Prompt prompt = AffectPrompt();
    if (!Ask(s_, prompt.desc, {code.span()}, prompt.last_field)) return;
    std::string typed(storage::TrimRight(code.view()));
    if (typed.size() == 1) typed.insert(typed.begin(), '0');  // 7 is affect 07
    // An empty name stands for an unknown code, and a blank entry is treated the same without a
    // lookup.
    const std::string name = typed.empty() ? std::string() : affect_name_(typed);
    if (name.empty()) {
      // The typed code is in code page 866 and Refuse expects UTF-8, hence the conversion back.
      Refuse("Нет эмоции с кодом \"" + Cp866ToUtf8(typed) + "\"");
      return;
    }
    // The whole scope is replaced, so direction and order have to be carried over by hand.
    scope_ = {ScopeKind::kAffect, typed, 0, 0, scope_.direction, scope_.new_first};
  }

  void ChooseNumbers() {
    TextVar<5> from, to;
    // A range already in force is offered for editing; with another kind the fields start without
    // one.
    if (scope_.kind == ScopeKind::kNumbers) {
      from.Assign(FormatNumber(scope_.first, 5));
      to.Assign(FormatNumber(scope_.last, 5));
    }
    const Prompt prompt = NumbersPrompt();
    if (!Ask(s_, prompt.desc, {from.span(), to.span()}, prompt.last_field)) return;
    long first = ParseNumber(from.span()), last = ParseNumber(to.span());
    // Must come before the swap: 42 and 0 become 42 to 42, whereas swapped first they would be 0
    // to 42 and refused.
    if (last == 0) last = first;  // one number
    if (first > last) std::swap(first, last);
    // The ends are in order by now, so testing the lower against 1 and the upper against the
    // maximum covers both. Two zeros are refused here.
    if (first < 1 || last > learning::kMaxPhraseNumber) {
      Refuse("Номера фраз: от 1 до " + std::to_string(learning::kMaxPhraseNumber));
      return;
    }
    scope_ = {ScopeKind::kNumbers,     "",
              static_cast<int>(first), static_cast<int>(last),
              scope_.direction,        scope_.new_first};
  }

  void ChooseDeck();

  Screen& s_;
  const learning::ReviewHistory& history_;
  ReviewScope scope_;
  const std::function<std::string(const std::string&)>& affect_name_;
  const std::vector<int>& live_;
};

// The decks of the review database with their live phrases in a list under the deck row,
// with the bar; Enter takes the deck under it, Esc goes back.
void ScopeWindow::ChooseDeck() {
  const std::vector<learning::DeckCount> decks = learning::LiveDecks(history_, live_);
  if (decks.empty()) {
    Refuse("Колод нет (veska-data import --deck)");
    return;
  }
  constexpr int kShown = 8, kWidth = 40;
  const int count = static_cast<int>(decks.size());
  // A short list gets a window just as high as it needs; a longer one scrolls through eight rows.
  const int shown = std::min(count, kShown);
  ScreenDesc d;
  d.lines = shown + 2;
  d.columns = kWidth;
  d.position = ScreenPosition{kTop + kFirstRow + kDeckRow, kLeft + 8};
  d.colour = kWindow;
  AppendTitledFrame(d.items, d.lines, kWidth, "Колоды", kWindow, kValue);
  d.items.push_back(Repeat(shown, 1, 1, 0, 1));
  d.items.push_back(DisplayText(2, 3, kWidth - 4, kRowDisplay, Attr(kValue)));
  Window window = s_.Open(d);
  SetKeyHelp(s_, Cp("Колоды"), DeckKeys());
  int bar = 0, first = 0;
  // Puts the bar on the deck in force, if it is still listed; otherwise it stays on the first.
  for (int k = 0; k < count; ++k) {
    if (scope_.kind == ScopeKind::kDeck &&
        decks[static_cast<std::size_t>(k)].name == scope_.value) {
      bar = k;
    }
  }
  for (;;) {
    // Scrolls just far enough to keep the bar in sight. With 8 rows shown from 0, moving the bar
    // to 8 makes first 1. It cannot pass count - shown, so the index below stays within the list.
    first = std::clamp(first, std::max(0, bar - shown + 1), bar);
    for (int row = 0; row < shown; ++row) {
      const learning::DeckCount& deck = decks[static_cast<std::size_t>(first + row)];
      std::string text = Utf8ToCp866(deck.name).value_or("?");
      const std::string phrases = std::string(" ").append(std::to_string(deck.phrases));
      // Cuts or pads the name to what the count leaves of the 36 cells: with " 12" it gets 33. The
      // counts line up on the right and a long name cannot push them out.
      text.resize(static_cast<std::size_t>(kWidth - 4) - phrases.size(), ' ');
      s_.WriteDisplay(kRowDisplay, text + phrases, row + 1);
      s_.Recolour(d.position->line + 1 + row, d.position->column + 2, 1, kWidth - 4,
                  first + row == bar ? kBar : kValue);
    }
    const key::Code code = s_.ReadKey();
    if (Lists(DeckKeys()[1], code)) return;
    if (Lists(DeckKeys()[0], code)) {
      scope_ = {ScopeKind::kDeck, decks[static_cast<std::size_t>(bar)].name, 0, 0, scope_.direction,
                scope_.new_first};
      return;
    }
    if (code == key::kUp || code == key::kDown) {
      // This bar stops at either end, where the one in the scope window wraps round.
      bar = std::clamp(bar + (code == key::kDown ? 1 : -1), 0, count - 1);
    } else if (code == key::kPgUp || code == key::kPgDn) {
      bar = std::clamp(bar + (code == key::kPgDn ? shown : -shown), 0, count - 1);
    } else if (code == key::kHome || code == key::kEnd) {
      bar = code == key::kHome ? 0 : count - 1;
    } else {
      s_.Beep();
    }
  }
}

}  // namespace

// Run finds its keys by position here: the choosing row must stay first and the closing row
// second.
const KeyTable& ReviewScopeKeys() {
  static const KeyTable keys = {
      {{key::kEnter}, "Enter", Cp("выбрать строку (направление и порядок - сменить)")},
      {{key::kEsc, key::kCtrlEsc, key::F(4)}, "Esc", Cp("закрыть")},
      {{key::kUp, key::kDown, key::kPgUp, key::kPgDn, key::kHome, key::kEnd},
       Cp("↑↓ PgUp PgDn"),
       Cp("выбрать строку")},
      HelpKey(),
  };
  return keys;
}

ReviewScope REVIEW_SCOPE(Program& program, const learning::ReviewHistory& history,
                         const ReviewScope& scope,
                         const std::function<std::string(const std::string&)>& affect_name,
                         const std::vector<int>& live) {
  // The window object lives until Run returns, so the references it takes need to last just for
  // this call. The caller's scope is left unchanged; the choice is in the result.
  return ScopeWindow(program, history, scope, affect_name, live).Run();
}

}  // namespace veska
