/*
 * Lists a learner's suspended cards in a scrolling window and resumes the one under the bar.
 * SUSPENDED_CARDS loads the cards and their questions once into two parallel lists; each pass of
 * its loop then brings the bar and the first visible row into range, redraws the rows and handles
 * one key. Resuming a card changes the history and takes the card out of both lists. The key table
 * serves both the key help and the loop's own tests.
 */
#include "procedures/suspended_cards.h"

#include <algorithm>

#include "platform/cp866.h"
#include "procedures/text_runs.h"
#include "screen/fields.h"

namespace veska {

namespace {

constexpr std::uint8_t kWindow = 0x0a;  // light green on black, as the statistics
constexpr std::uint8_t kTitle = 0x0f;   // white on black
constexpr std::uint8_t kValue = 0x0e;   // yellow on black
constexpr std::uint8_t kBar = 0x30;     // black on cyan

// The window's place on the screen and its list.
constexpr int kTop = 5;
constexpr int kLeft = 9;
constexpr int kLines = 16;
constexpr int kColumns = 64;
constexpr int kRows = 12;
constexpr int kFirstRow = 3;  // inside the window
constexpr int kRowColumn = 3;
constexpr int kRowWidth = kColumns - 4;

enum Display : int { kLearner = 1, kCount, kRow };

const ScreenDesc& SuspendedScreen() {
  static const ScreenDesc desc = [] {
    ScreenDesc d;
    d.lines = kLines;
    d.columns = kColumns;
    d.position = ScreenPosition{kTop, kLeft};
    d.colour = kWindow;
    const Colour window = Attr(kWindow);
    // The top line is 1 + 20 + 24 + 18 + 1 = 64 columns wide, as kColumns. The three blanks in its
    // title fall on columns 42 to 44, and the learner's number goes into the middle one.
    d.items = {
        Text(1, 1,
             Cp("╔") + Times("═", 20) + Cp("╣ Отложенные, ученик   ╠") + Times("═", 18) + Cp("╗"),
             window),
        DisplayText(1, 43, 1, kLearner, Attr(kTitle)),
        Repeat(kLines - 2, 1, 1, 0, 2),
        Text(2, 1, Cp("║"), window),
        Text(2, kColumns, Cp("║"), window),
        Text(kLines, 1, Cp("╚") + Times("═", kColumns - 2) + Cp("╝"), window),
        Text(2, 3, Cp("Карточек:"), window),
        DisplayText(2, 13, 6, kCount, Attr(kValue)),
        Repeat(kRows, 1, 1, 0, 1),
        DisplayText(kFirstRow, kRowColumn, kRowWidth, kRow, Attr(kValue)),
    };
    AppendRuns(d.items, kLines - 1, 3,
               {{"Enter", kValue},
                {", ", kTitle},
                {"F8", kValue},
                {" - вернуть в повторение   ", kTitle},
                {"Esc", kValue},
                {" - назад", kTitle}});
    return d;
  }();
  return desc;
}

// Both direction texts are 14 characters wide, so the questions line up. With a number of 5
// columns, 41 of the 60 are left for the question; the rest is cut.
std::string Row(const learning::CardKey& card, const std::string& question) {
  std::string row =
      FormatNumber(card.phrase, 5) +
      Cp(card.direction == learning::Direction::kRussianToEnglish ? "  рус ► англ  "
                                                                  : "  англ ► рус  ") +
      question;
  row.resize(std::min<std::size_t>(row.size(), kRowWidth));
  return row;
}

}  // namespace

// SUSPENDED_CARDS picks the first two rows by index, so their order matters. The movement keys are
// tested by code in the loop, and a new one must be added there as well.
const KeyTable& SuspendedCardsKeys() {
  static const KeyTable keys = {
      {{key::kEnter, key::F(8)}, "Enter F8", Cp("вернуть карточку в повторение")},
      {{key::kEsc, key::F(3), key::kCtrlEsc}, "Esc", Cp("назад к статистике")},
      {{key::kUp, key::kDown, key::kPgUp, key::kPgDn, key::kHome, key::kEnd},
       Cp("↑↓ PgUp PgDn"),
       Cp("выбрать карточку")},
      HelpKey(),
  };
  return keys;
}

bool SUSPENDED_CARDS(Program& program, learning::ReviewHistory& history, int learner,
                     const std::function<std::string(const learning::CardKey&)>& question) {
  Screen& screen = program.screen;
  Window window = screen.Open(SuspendedScreen());
  screen.HideCursor();
  SetKeyHelp(screen, Cp("Отложенные карточки"), SuspendedCardsKeys());
  screen.WriteDisplay(kLearner, std::to_string(learner));
  std::vector<learning::CardKey> cards = history.Suspended(learner);
  std::vector<std::string> questions;
  for (const learning::CardKey& card : cards) questions.push_back(question(card));
  int bar = 0, first = 0;
  bool resumed = false;
  for (;;) {
    const int count = static_cast<int>(cards.size());
    // The key branches may leave the bar out of range (PgUp from 3 gives -9, End in an empty list
    // -1); it is put right here before it is used as an index.
    bar = std::clamp(bar, 0, std::max(0, count - 1));
    // Scrolls just far enough to show the bar: with first 0 and bar 14 the range is 3 to 14, so
    // first becomes 3 and the bar stands on the last row.
    first = std::clamp(first, std::max(0, bar - kRows + 1), bar);
    screen.WriteDisplay(kCount, std::to_string(count));
    for (int row = 0; row < kRows; ++row) {
      const int index = first + row;
      std::string text;
      if (index < count) {
        text =
            Row(cards[static_cast<std::size_t>(index)], questions[static_cast<std::size_t>(index)]);
      } else if (count == 0 && row == 0) {
        text = Cp("Отложенных карточек нет.");
      }
      // Rows past the end get an empty text, which wipes what a removed card left there.
      screen.WriteDisplay(kRow, text, row + 1);
      screen.Recolour(kTop + kFirstRow - 1 + row, kLeft + kRowColumn - 1, 1, kRowWidth,
                      index == bar && index < count ? kBar : kValue);
    }
    const key::Code code = screen.ReadKey();
    if (Lists(SuspendedCardsKeys()[1], code)) return resumed;
    if (Lists(SuspendedCardsKeys()[0], code) && count > 0) {
      // Resume needs the card, so it comes before the erase. The bar keeps its index, and the next
      // card moves up under it.
      history.Resume(cards[static_cast<std::size_t>(bar)]);
      cards.erase(cards.begin() + bar);
      questions.erase(questions.begin() + bar);
      resumed = true;
    } else if (code == key::kUp && bar > 0) {
      --bar;
    } else if (code == key::kDown && bar + 1 < count) {
      ++bar;
    } else if (code == key::kPgUp || code == key::kHome) {
      bar = code == key::kHome ? 0 : bar - kRows;
    } else if (code == key::kPgDn || code == key::kEnd) {
      bar = code == key::kEnd ? count - 1 : bar + kRows;
    } else {
      screen.Beep();
    }
  }
}

}  // namespace veska
