#include "screen/fields.h"

#include <gtest/gtest.h>

#include <optional>

#include "platform/cp866.h"
#include "tests/screen/main_menu_fixture.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_terminal.h"

namespace veska {
namespace {

using testing::FakeClock;
using testing::FakeTerminal;
using testing::OutOfKeys;
using Keys = std::vector<key::Code>;

Keys K(std::string_view chars) {
  Keys keys;
  for (unsigned char c : chars) keys.push_back(c);
  return keys;
}
Keys operator+(Keys a, const Keys& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::string Str(std::span<const std::uint8_t> bytes) { return {bytes.begin(), bytes.end()}; }

struct FieldsTest : ::testing::Test {
  FakeClock clock;
  FakeTerminal terminal{clock};
  Screen screen{terminal, clock};
  void Type(const Keys& keys) {
    for (key::Code k : keys) terminal.Type(k);
  }
};

// --- Entry editor: {keys typed, text on screen after, cursor after} ---------------

struct EntryCase {
  const char* name;
  std::string initial;
  int width;
  bool insert;
  Keys keys;
  std::string text_after;
  int cursor_after;  // position in the text
  int beeps;
};

TEST_F(FieldsTest, EntryEditorKeys) {
  using namespace key;
  const EntryCase cases[] = {
      {"overwrite types over", "abcdef", 6, false, K("xy"), "xycdef", 2, 0},
      {"insert pushes right", "abc   ", 6, true, K("xy"), "xyabc ", 2, 0},
      {"insert into a full field beeps", "abcdef", 6, true, K("x"), "abcdef", 0, 1},
      {"pad keys and shift-space",
       "      ",
       6,
       false,
       {kPadPlus, kPadMinus, kShiftSpace, 'a'},
       "+- a  ",
       4,
       0},
      {"left at start beeps", "abc", 3, false, {kLeft}, "abc", 0, 1},
      {"right to the end then beeps",
       "abc",
       3,
       false,
       {kRight, kRight, kRight, kRight},
       "abc",
       3,
       1},
      {"end after the last non-blank", "ab    ", 6, false, {kEnd}, "ab    ", 2, 0},
      {"home from the middle", "abcdef", 6, false, {kRight, kRight, kHome}, "abcdef", 0, 0},
      {"tab to multiples of 8",
       std::string(20, ' '),
       20,
       false,
       {kTab, kTab},
       std::string(20, ' '),
       16,
       0},
      {"tab past the end to the end, then beeps",
       std::string(10, ' '),
       10,
       false,
       {kTab, kTab, kTab},
       std::string(10, ' '),
       10,
       1},
      {"shift-tab back to a multiple of 8",
       std::string(20, ' '),
       20,
       false,
       {kTab, kTab, kShiftTab, kShiftTab, kShiftTab},
       std::string(20, ' '),
       0,
       1},
      {"backspace in overwrite blanks", "abcd", 4, false, {kEnd, kBackspace}, "abc ", 3, 0},
      {"backspace in insert closes up",
       "abcd",
       4,
       true,
       {kRight, kRight, kBackspace},
       "acd ",
       1,
       0},
      {"backspace at start beeps", "abcd", 4, false, {kBackspace}, "abcd", 0, 1},
      {"del closes up", "abcd", 4, false, {kRight, kDel}, "acd ", 1, 0},
      {"del at the end beeps", "abcd", 4, false, {kEnd, kDel}, "abcd", 4, 1},
      {"asterisk inserts a space", "abc ", 4, false, {kRight, kPadAsterisk}, "a bc", 1, 0},
      {"asterisk in a full field beeps", "abcd", 4, false, {kPadAsterisk}, "abcd", 0, 1},
      {"ctrl-home clears all", "abcd", 4, false, {kRight, kRight, kCtrlHome}, "    ", 0, 0},
      {"ctrl-end clears to the end", "abcd", 4, false, {kRight, kCtrlEnd}, "a   ", 1, 0},
      {"ctrl-right to next word", "ab cd ef", 8, false, {kCtrlRight, kCtrlRight}, "ab cd ef", 6, 0},
      {"ctrl-left to previous word",
       "ab cd ef",
       8,
       false,
       {kEnd, kCtrlLeft, kCtrlLeft},
       "ab cd ef",
       3,
       0},
      {"ctrl-backslash swaps case",
       Cp("aБc"),
       3,
       false,
       {kCtrlBackslash, kCtrlBackslash},
       Cp("Aбc"),
       2,
       0},
      {"ctrl-backslash at the end beeps", "ab", 2, false, {kEnd, kCtrlBackslash}, "ab", 2, 1},
      {"esc after a change restores, stays", "abcd", 4, false, K("xy") + Keys{kEsc}, "abcd", 0, 0},
      {"unknown key beeps", "abcd", 4, false, {kF4, kPgDn}, "abcd", 0, 2},
      {"typing past the end beeps", "abc", 3, false, K("xyzw"), "xyz", 3, 1},
      {"scrolls sideways: end then home twice",
       "abcdefghij",
       4,
       false,
       {kEnd, kEnd, kHome, kHome},
       "abcdefghij",
       0,
       0},
  };
  for (const EntryCase& c : cases) {
    SCOPED_TRACE(c.name);
    FakeClock case_clock;
    FakeTerminal term(case_clock);
    Screen s(term, case_clock);
    std::string value = c.initial;
    std::vector<std::uint8_t> var(value.begin(), value.end());
    ScreenDesc desc{.lines = 3,
                    .columns = 40,
                    .position = ScreenPosition{5, 10},
                    .colour = 0x30,
                    .items = {Entry(2, 3, TextPicture(c.width), 0, ScreenColour(), Reverse())}};
    s.set_insert_mode(c.insert);
    Window w = s.Open(desc, {std::span(var)});
    for (key::Code k : c.keys) term.Type(k);
    EXPECT_THROW(s.FieldInput(), OutOfKeys);
    FieldState& f = s.field(1);
    EXPECT_EQ(Cp866ToUtf8(f.shown), Cp866ToUtf8(c.text_after));
    int shown_cursor = s.cursor().column - f.column + f.scroll;
    EXPECT_EQ(shown_cursor, std::min(c.cursor_after, f.scroll + c.width - 1));
    EXPECT_EQ(term.bells(), c.beeps);
    EXPECT_EQ(Str(var), c.initial);  // nothing stored before the field ends
  }
}

TEST_F(FieldsTest, EntryEndsStoreLeftJustifiedAndMoveOnPastEnd) {
  std::vector<std::uint8_t> code(2, ' '), text(4, 'q');
  ScreenDesc desc{.lines = 5,
                  .columns = 30,
                  .position = ScreenPosition{1, 1},
                  .colour = 0x70,
                  .items = {Entry(1, 1, TextPicture(2), 0, Attr(0x70), Selected(0x0f),
                                  kLeftJustified | kMovesOnPastEnd),
                            Entry(2, 1, TextPicture(4), 1)}};
  Window w = screen.Open(desc, {std::span(code), std::span(text)});
  Type(K(" 7") + Keys{key::kEnter});  // " 7" is stored as "7 "
  screen.FieldInput();
  EXPECT_EQ(screen.CurrentField(), 1);
  EXPECT_EQ(Str(code), "7 ");
  EXPECT_EQ(screen.grid().at(1, 1), (Cell{'7', 0x70}));  // normal colour again

  screen.Select(1);
  Type({key::kRight, key::kRight, key::kRight});  // past the end moves on
  screen.FieldInput();
  EXPECT_EQ(screen.CurrentField(), 1);
  screen.Select(1);
  Type({key::kTab});  // and so does Tab past the end
  screen.FieldInput();
  EXPECT_EQ(screen.CurrentField(), 1);

  Type(K("ab") + Keys{key::kUp});  // Up restores and walks back to field 1
  Type({key::kDown});              // field 1 ends forward again
  screen.FieldInput();
  EXPECT_EQ(screen.CurrentField(), 1);
  EXPECT_EQ(Str(text), "qqqq");
  EXPECT_EQ(screen.grid().at(2, 1), (Cell{'q', 0x70}));  // shown restored, in normal colour
}

// --- The two halves of a wording read as one line ------------------------------------

// The four wording fields of the phrase form: two lines of two halves of 35, each half
// moving on past its end, followed by a field on the next line.
struct WordingCase {
  const char* name;
  bool insert;
  std::string english2_before;   // the English second half as the record holds it
  Keys keys;                     // typed in one go, from the English first half on
  std::string english, russian;  // each line's two halves as stored afterwards (70)
  int beeps;
  bool english1_required = false;
};

std::string Line70(std::string text) {
  text.resize(70, ' ');
  return text;
}

// The four halves in a window of their own, the English second half holding `english2`.
struct WordingFields {
  FakeClock clock;
  FakeTerminal term{clock};
  Screen s{term, clock};
  std::vector<std::vector<std::uint8_t>> halves =
      std::vector<std::vector<std::uint8_t>>(4, std::vector<std::uint8_t>(35, ' '));
  std::optional<Window> window;

  WordingFields(std::string_view english2, bool english1_required,
                std::string_view english1_before = "") {
    std::copy(english1_before.begin(), english1_before.end(), halves[0].begin());
    std::copy(english2.begin(), english2.end(), halves[1].begin());
    const unsigned half = kLeftJustified | kMovesOnPastEnd;
    const unsigned english1 = half | (english1_required ? kRequired : 0u);
    ScreenDesc desc{
        .lines = 3,
        .columns = 80,
        .position = ScreenPosition{1, 1},
        .colour = 0x30,
        .items = {Entry(2, 10, TextPicture(35), 0, ScreenColour(), Reverse(), english1),
                  Entry(2, 45, TextPicture(35), 1, ScreenColour(), Reverse(), kMovesOnPastEnd),
                  Entry(3, 10, TextPicture(35), 2, ScreenColour(), Reverse(), half),
                  Entry(3, 45, TextPicture(35), 3, ScreenColour(), Reverse(), kMovesOnPastEnd)}};
    window.emplace(s.Open(desc, {std::span(halves[0]), std::span(halves[1]), std::span(halves[2]),
                                 std::span(halves[3])}));
  }
  // Types `keys` and runs field input, as a form does: again after every completed field.
  void TypeInOneGo(bool insert, const Keys& keys) {
    s.set_insert_mode(insert);
    for (key::Code k : keys) term.Type(k);
    EXPECT_THROW(for (;;) s.FieldInput(), OutOfKeys);
  }
};

TEST_F(FieldsTest, TypingGoesOnFromTheFirstHalfOfAWordingIntoTheSecond) {
  const std::string question = "Could you please tell me whether the train leaves at nine tonight";
  const std::string russian = Cp("Не могли бы вы сказать, уходит ли поезд сегодня в девять вечера");
  const std::string a70(70, 'a');
  const WordingCase cases[] = {
      {"overwrite", false, "", K(question) + Keys{key::kEnter}, question, "", 0},
      {"insert", true, "", K(question) + Keys{key::kEnter}, question, "", 0},
      {"keys typed ahead reach the Russian line", false, "",
       K(question) + Keys{key::kEnter} + K(russian) + Keys{key::kEnter}, question, russian, 0},
      {"over a second half that holds text", false, "xyz",
       K(std::string(36, 'q')) + Keys{key::kEnter}, std::string(36, 'q') + "yz", "", 0},
      // The first half's last blank keeps the line's words apart from the second half's:
      // the line is full once only that one is left, and the 35th and 36th q beep.
      {"insert before a full second half beeps", true, std::string(35, 'z'),
       K(std::string(36, 'q')) + Keys{key::kEnter},
       std::string(34, 'q') + " " + std::string(35, 'z'), "", 2},
      {"a 71st character beeps, it does not reach the next line", false, "",
       K(a70 + "b") + Keys{key::kEnter, key::kEnter}, a70, "", 1},
      {"Right past the end, then typing", false, "",
       Keys(35, key::kRight) + Keys{key::kRight} + K("x") + Keys{key::kEnter},
       std::string(35, ' ') + "x", "", 0},
      {"a character typed past a required blank half is dropped with the refusal", false, "",
       K(std::string(35, ' ') + "x") + Keys{key::kHome} + K("a") + Keys{key::kEnter, key::kEnter},
       "a", "", 0, true},
  };
  for (const WordingCase& c : cases) {
    SCOPED_TRACE(c.name);
    WordingFields form(c.english2_before, c.english1_required);
    form.TypeInOneGo(c.insert, c.keys);
    EXPECT_EQ(Cp866ToUtf8(Str(form.halves[0]) + Str(form.halves[1])),
              Cp866ToUtf8(Line70(c.english)));
    EXPECT_EQ(Cp866ToUtf8(Str(form.halves[2]) + Str(form.halves[3])),
              Cp866ToUtf8(Line70(c.russian)));
    EXPECT_EQ(form.term.bells(), c.beeps);
  }
}

// Insert mode in a first half: what a character pushes off its end goes on to the start
// of the second half, as typing past the end does, so the line reads as before with the
// character inserted. A full first half joins its second directly, so a space pushed out
// of the 35th place, which kept two words apart, goes on too; padding spaces do not. Only
// when the second half is full as well does it beep, and nothing changes.
TEST_F(FieldsTest, InsertingIntoAFirstHalfPushesItsEndIntoTheSecond) {
  using namespace key;
  const std::string a34(34, 'a'), z35(35, 'z');
  // 34 characters and a space as the 35th: the halves join with that one space.
  const std::string slowly = Cp("Говорите, пожалуйста, помедленнее, ");
  ASSERT_EQ(slowly.size(), 35u);
  const struct {
    const char* name;
    std::string first_before, second_before;
    Keys keys;  // from the start of the first half, in insert mode
    std::string first, second;
    int beeps;
  } cases[] = {
      {"the last character of a full first half", a34 + "b", "ook", K("X") + Keys{kEnter},
       "X" + a34, "book", 0},
      {"the space at the 35th keeps the words apart", slowly, Cp("я не понимаю"),
       K(Cp("Г")) + Keys{kEnter}, Cp("ГГоворите, пожалуйста, помедленнее,"), Cp(" я не понимаю"),
       0},
      {"padding spaces are dropped", "Hello", "world", K("X") + Keys{kEnter}, "XHello", "world", 0},
      {"a space pushed onto a blank second half is padding too", a34 + " ", "",
       K("X") + Keys{kEnter}, "X" + a34, "", 0},
      {"one push after another", a34 + "b", "cd", K("XY") + Keys{kEnter},
       "XY" + std::string(33, 'a'), "abcd", 0},
      {"a character typed on the space at the 35th", a34 + " ", "end",
       Keys{kEnd} + K("X") + Keys{kEnter}, a34 + "X", " end", 0},
      {"a character in the middle", "one two three" + std::string(22, 'x'), "y",
       Keys{kCtrlRight} + K("X") + Keys{kEnter}, "one Xtwo three" + std::string(21, 'x'), "xy", 0},
      {"the keypad asterisk inserts its space so too", "abc" + std::string(31, 'd') + " ", "end",
       Keys{kRight, kRight, kRight, kPadAsterisk, kEnter}, "abc " + std::string(31, 'd'), " end",
       0},
      {"a full second half beeps", std::string(35, 'a'), z35, K("X") + Keys{kEnter},
       std::string(35, 'a'), z35, 1},
      {"a separating space before a full second half beeps", a34 + " ", z35, K("X") + Keys{kEnter},
       a34, z35, 1},
      {"Esc puts both halves back", a34 + "b", "cd", K("XY") + Keys{kEsc, kEnter}, a34 + "b", "cd",
       0},
      {"Up puts both halves back", a34 + "b", "cd", K("X") + Keys{kUp, kEnter}, a34 + "b", "cd",
       1},  // Up from field 1 beeps
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WordingFields form(c.second_before, false, c.first_before);
    form.TypeInOneGo(true, c.keys);
    std::string first = c.first, second = c.second;
    first.resize(35, ' ');
    second.resize(35, ' ');
    EXPECT_EQ(Cp866ToUtf8(Str(form.halves[0])), Cp866ToUtf8(first));
    EXPECT_EQ(Cp866ToUtf8(Str(form.halves[1])), Cp866ToUtf8(second));
    EXPECT_EQ(form.term.bells(), c.beeps);
  }
}

// The pushed character shows in the second half at once, and Ctrl-Enter, which takes the
// fields as they stand on the screen, keeps it.
TEST_F(FieldsTest, APushedCharacterShowsInTheSecondHalfAndCtrlEnterKeepsIt) {
  const std::string slowly = Cp("Говорите, пожалуйста, помедленнее, ");
  WordingFields form(Cp("я не понимаю"), false, slowly);
  form.s.Alert(key::kCtrlEnter);
  form.s.set_insert_mode(true);
  for (key::Code k : K(Cp("Г")) + Keys{key::kCtrlEnter}) form.term.Type(k);
  form.s.FieldInput();
  ASSERT_EQ(form.s.LastKey(), key::kCtrlEnter);
  EXPECT_EQ(form.s.grid().at(2, 45).ch, ' ');
  EXPECT_EQ(form.s.grid().at(2, 46).ch, static_cast<std::uint8_t>(Cp("я")[0]));
  EXPECT_EQ(Str(form.halves[1]).substr(0, 3), Cp("я н"));  // nothing stored yet
  form.s.CopyToVariables();
  EXPECT_EQ(Cp866ToUtf8(Str(form.halves[0])), "ГГоворите, пожалуйста, помедленнее,");
  EXPECT_EQ(Cp866ToUtf8(Str(form.halves[1]).substr(0, 13)), " я не понимаю");
}

// The cursor shows where the next character goes: after a full first half that is the
// first cell of the second half, after a full line its last cell (a 71st character beeps).
TEST_F(FieldsTest, CursorAfterAFullHalfStandsWhereTypingGoesOn) {
  const struct {
    const char* name;
    Keys keys;
    int column;
  } cases[] = {
      {"a full first half typed", K(std::string(35, 'a')), 45},
      {"End on a full first half", K(std::string(35, 'a')) + Keys{key::kHome, key::kEnd}, 45},
      {"a full line typed", K(std::string(70, 'a')), 79},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool insert : {false, true}) {
      WordingFields form("", false);
      form.TypeInOneGo(insert, c.keys);
      EXPECT_EQ(form.s.cursor().line, 2);
      EXPECT_EQ(form.s.cursor().column, c.column) << (insert ? "insert" : "overwrite");
    }
  }
}

TEST_F(FieldsTest, RequiredFieldShowsBlinkingBlocksUntilAKeyIsPressed) {
  std::vector<std::uint8_t> var(3, ' ');
  ScreenDesc desc{.lines = 3,
                  .columns = 10,
                  .position = ScreenPosition{1, 1},
                  .colour = 0x30,
                  .items = {Entry(1, 1, TextPicture(3), 0, Attr(0x30), Selected(0x1e), kRequired)}};
  Window w = screen.Open(desc, {std::span(var)});
  Type({key::kEnter});
  EXPECT_THROW(screen.FieldInput(), OutOfKeys);
  for (int c = 1; c <= 3; ++c) EXPECT_EQ(screen.grid().at(1, c), (Cell{0xDB, 0x9e}));

  screen.Select(1);
  Type(K("x") + Keys{key::kEnter});  // the key that ends the blocks is typed
  screen.FieldInput();
  EXPECT_EQ(Str(var), "x  ");
}

TEST_F(FieldsTest, RefusingARequiredFieldEndsCompleteAll) {
  std::vector<std::uint8_t> required(3, ' '), other(3, ' ');
  ScreenDesc desc{.lines = 3,
                  .columns = 10,
                  .position = ScreenPosition{1, 1},
                  .colour = 0x30,
                  .items = {Entry(1, 1, TextPicture(3), 0, Attr(0x30), Reverse(), kRequired),
                            Entry(2, 1, TextPicture(3), 1)}};
  Window w = screen.Open(desc, {std::span(required), std::span(other)});
  screen.SelectCompleteAll();
  Type(K("x") + Keys{key::kEnter});
  screen.FieldInput();
  EXPECT_EQ(Str(required), "x  ");
  EXPECT_FALSE(screen.complete_all());
}

// --- Number editor -----------------------------------------------------------------

struct NumberCase {
  const char* name;
  std::string initial;
  bool insert;
  Keys keys;
  std::string stored;  // variable after the field ended ("" if it does not end)
  int beeps;
};

TEST_F(FieldsTest, NumberEditorKeys) {
  using namespace key;
  const NumberCase cases[] = {
      {"overwrite from the left", "00042", false, K("12") + Keys{kEnter}, "12042", 0},
      {"space counts as zero", "99999", false, K(" 1") + Keys{kEnter}, "01999", 0},
      {"insert enters at the right", "00042", true, K("123") + Keys{kEnter}, "00123", 0},
      {"insert with a full leftmost place beeps", "00000", true, K("123456") + Keys{kEnter},
       "12345", 1},
      {"plus ends forward", "00007", false, {kPadPlus}, "00007", 0},
      {"minus stores the negative", "00007", false, {'-'}, "-0007", 0},
      {"ctrl-home clears", "00042", false, {kCtrlHome, kEnter}, "00000", 0},
      {"ctrl-end clears from the cursor",
       "12345",
       false,
       {kRight, kRight, kCtrlEnd, kEnter},
       "12000",
       0},
      {"left at the start beeps, letters beep", "00042", false, Keys{kLeft} + K("a") + Keys{kEnter},
       "00042", 2},
      {"esc restores a change and stays", "00042", false, K("9") + Keys{kEsc, kEnter}, "00042", 0},
      {"esc without a change ends back (field 1 beeps)",
       "00042",
       false,
       {kEsc, kEnter},
       "00042",
       1},
      {"up restores and ends back", "00042", false, K("9") + Keys{kUp, kEnter}, "00042", 1},
      {"down ends forward", "00007", false, {kDown}, "00007", 0},
      {"plus character ends forward", "00007", false, {'+'}, "00007", 0},
      {"keypad minus stores the negative", "00007", false, {kPadMinus}, "-0007", 0},
      {"overwrite stays on the last place", "00000", false, K("123456") + Keys{kEnter}, "12346", 0},
      {"right past the last place beeps", "00042", false, Keys(5, kRight) + K("9") + Keys{kEnter},
       "00049", 1},
      {"left switches to overwrite", "00042", true, Keys{kLeft} + K("7") + Keys{kEnter}, "00072",
       0},
      {"home goes to the starting place",
       "00042",
       false,
       {kRight, kRight, kHome, '9', kEnter},
       "90042",
       0},
      {"ins switches to insert at the rightmost place",
       "00042",
       false,
       {kIns, '5', kEnter},
       "00005",
       0},
      {"esc in insert mode clears again on the next digit", "00042", true,
       K("1") + Keys{kEsc} + K("2") + Keys{kEnter}, "00002", 0},
      {"a digit typed in overwrite mode counts for insert mode", "00042", false,
       K("1") + Keys{kIns} + K("2") + Keys{kEnter}, "10042", 1},
  };
  for (const NumberCase& c : cases) {
    SCOPED_TRACE(c.name);
    FakeClock case_clock;
    FakeTerminal term(case_clock);
    Screen s(term, case_clock);
    std::vector<std::uint8_t> var(c.initial.begin(), c.initial.end());
    ScreenDesc desc{.lines = 3,
                    .columns = 20,
                    .position = ScreenPosition{1, 1},
                    .colour = 0x30,
                    .items = {Entry(1, 2, NumberPicture(), 0)}};
    s.set_insert_mode(c.insert);
    Window w = s.Open(desc, {std::span(var)});
    for (key::Code k : c.keys) term.Type(k);
    s.FieldInput();
    EXPECT_EQ(Str(var), c.stored);
    EXPECT_EQ(term.bells(), c.beeps);
  }
}

TEST_F(FieldsTest, RequiredNumberFieldCannotBeLeftAtZero) {
  std::vector<std::uint8_t> var = {'0', '0', '0', '0', '0'};
  ScreenDesc desc{.lines = 3,
                  .columns = 20,
                  .position = ScreenPosition{1, 1},
                  .colour = 0x30,
                  .items = {Entry(1, 1, NumberPicture(), 0, Attr(0x30), Reverse(), kRequired)}};
  Window w = screen.Open(desc, {std::span(var)});
  Type({key::kEnter, key::kDown});
  EXPECT_THROW(screen.FieldInput(), OutOfKeys);
  EXPECT_EQ(screen.grid().at(1, 1).ch, 0xDB);
  EXPECT_EQ(Str(var), "00000");
}

// --- Menu neighbours and the menu editor, on the main menu ------------------------

TEST(MenuNeighbours, MainMenuLayout) {
  std::vector<MenuItemPlace> items;
  for (int line : {8, 10, 12, 14, 17}) items.push_back({line, 33, 2});
  std::vector<Neighbours> n = ComputeNeighbours(items, true);
  // Left and right: the nearest other item, the earlier one on a tie.
  const int left_right[] = {1, 0, 1, 2, 3};
  const int up[] = {4, 0, 1, 2, 3}, down[] = {1, 2, 3, 4, 0};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(n[i].left, left_right[i]) << i;
    EXPECT_EQ(n[i].right, left_right[i]) << i;
    EXPECT_EQ(n[i].up, up[i]) << i;
    EXPECT_EQ(n[i].down, down[i]) << i;
  }
  std::vector<Neighbours> plain = ComputeNeighbours(items, false);
  EXPECT_EQ(plain[0].up, -1);
  EXPECT_EQ(plain[4].down, -1);
}

TEST(MenuNeighbours, RowsOverlapAndDistance) {
  // Two rows: a b c on line 2, d e on line 5; f far away.
  std::vector<MenuItemPlace> items = {{2, 1, 4},  {2, 10, 4}, {2, 20, 4},
                                      {5, 3, 10}, {5, 30, 4}, {25, 79, 1}};
  std::vector<Neighbours> n = ComputeNeighbours(items, false);
  EXPECT_EQ(n[0].right, 1);
  EXPECT_EQ(n[2].right, 0);  // none to the right: leftmost of the row
  EXPECT_EQ(n[0].left, 2);   // none to the left: rightmost of the row
  EXPECT_EQ(n[3].up, 0);     // a and b overlap d's span on one line: the nearer column
  EXPECT_EQ(n[0].down, 3);
  EXPECT_EQ(n[2].down, 4);  // no overlap below: nearest by distance on a line below
  EXPECT_EQ(n[5].left, 4);  // far away (distance >= 9999 is ignored for the others)
}

struct MenuTest : FieldsTest {
  std::vector<std::uint8_t> choice = std::vector<std::uint8_t>(32, ' ');
  std::optional<Window> window;
  void OpenMainMenu() {
    window.emplace(screen.Open(testing::MainMenuScreen(), {std::span(choice)}));
    screen.Select(3);
  }
  // The item the bar stands on (1-5) while the menu waits, or 0.
  int Bar() {
    int k = 0;
    for (int line : {8, 10, 12, 14, 17}) {
      ++k;
      if (screen.grid().at(line, 33).attr == 0x0e) return k;
    }
    return 0;
  }
};

TEST_F(MenuTest, MovementKeysOnTheMainMenu) {
  using namespace key;
  struct Case {
    const char* name;
    Keys keys;
    int bar;
    int beeps;
  };
  const Case cases[] = {
      {"starts on the first item", {}, 1, 0},
      {"down", {kDown}, 2, 0},
      {"up wraps to the last", {kUp}, 5, 0},
      {"right from the first", {kRight}, 2, 0},
      {"left from the second: the earlier on a tie", {kDown, kLeft}, 1, 0},
      {"right from Veska_Game", {kDown, kDown, kRight}, 2, 0},
      {"left from Печать", {kEnd, kUp, kLeft}, 3, 0},
      {"right from Выход", {kEnd, kRight}, 4, 0},
      {"end and home", {kEnd, kHome}, 1, 0},
      {"tab wraps", {kShiftTab}, 5, 0},
      {"hot key five times comes back", K("-----"), 1, 0},
      {"hot key once", K("-"), 2, 0},
      {"letters and F1 beep", Keys{'a', kF1}, 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    window.reset();
    terminal.reset_bells();
    OpenMainMenu();
    Type(c.keys);
    EXPECT_THROW(screen.FieldInput(), OutOfKeys);
    EXPECT_EQ(Bar(), c.bar);
    EXPECT_EQ(terminal.bells(), c.beeps);
  }
}

// A menu that does not wrap, alone in its window, on one line: "Aa", "Bb", " c" and an item
// of spaces that cannot be selected; its picture area shows the variable, "Bb" at first.
TEST_F(FieldsTest, MenuThatDoesNotWrapEndsAtItsEdges) {
  using namespace key;
  struct Case {
    const char* name;
    Keys keys;
    bool forward;  // else it ended back (field 1 again, with a beep) and waits for keys
    int choice;
    std::string stored;
    int beeps;
  };
  const Case cases[] = {
      {"enter chooses the starting item", {kEnter}, true, 2, "Bb", 0},
      {"tab past the last selectable item ends forward unchosen", {kTab, kTab}, true, 0, "Bb", 0},
      {"shift-tab past the first ends back", {kShiftTab, kShiftTab}, false, 0, "Bb", 1},
      {"down with nothing below ends forward unchosen", {kDown}, true, 0, "Bb", 0},
      {"up with nothing above ends back", {kUp}, false, 0, "Bb", 1},
      {"hot keys: no value starts with c or, skipped, a space", K("c a") + Keys{kEnter}, true, 1,
       "Aa", 2},
      {"end skips the item of spaces", {kEnd, kEnter}, true, 3, " c", 0},
      {"right wraps within the row past the item of spaces",
       {kRight, kRight, kEnter},
       true,
       1,
       "Aa",
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeClock case_clock;
    FakeTerminal term(case_clock);
    Screen s(term, case_clock);
    std::vector<std::uint8_t> var = {'B', 'b'};
    ScreenDesc desc{.lines = 3,
                    .columns = 30,
                    .position = ScreenPosition{1, 1},
                    .colour = 0x30,
                    .items = {Menu(TextPicture(2), 0, ScreenColour(), Reverse(), 0, 1, 20),
                              MenuItem(2, 2, "Aa"), MenuItem(2, 6, "Bb"), MenuItem(2, 10, " c"),
                              MenuItem(2, 14, "  ")}};
    Window w = s.Open(desc, {std::span(var)});
    s.SetChoice(9);
    for (key::Code k : c.keys) term.Type(k);
    if (c.forward) {
      s.FieldInput();
    } else {
      EXPECT_THROW(s.FieldInput(), OutOfKeys);
    }
    EXPECT_EQ(s.Choice(), c.choice);
    EXPECT_EQ(Str(var), c.stored);
    EXPECT_EQ(Str(std::vector<std::uint8_t>{s.grid().at(1, 20).ch, s.grid().at(1, 21).ch}),
              c.stored);
    EXPECT_EQ(term.bells(), c.beeps);
  }
}

TEST_F(MenuTest, EnterChoosesAndDownOnTheLastWraps) {
  OpenMainMenu();
  Type({key::kEnd, key::kEnter});
  screen.FieldInput();
  EXPECT_EQ(screen.CurrentField(), 3);
  EXPECT_EQ(screen.Choice(), 5);
  EXPECT_EQ(Str(choice).substr(0, 2), Cp("-►"));
  EXPECT_EQ(screen.grid().at(17, 33).attr, 0x00);  // bar removed

  // Field input resumes on the menu, starting on the first item (all values equal).
  Type({key::kDown});
  EXPECT_THROW(screen.FieldInput(), OutOfKeys);
  EXPECT_EQ(Bar(), 2);
}

TEST_F(MenuTest, EscWalksBackThroughPassThroughFieldsToField1) {
  OpenMainMenu();
  Type({key::kDown, key::kEsc});
  screen.FieldInput();
  EXPECT_EQ(screen.CurrentField(), 1);
  EXPECT_EQ(screen.LastKey(), key::kEsc);
  EXPECT_EQ(screen.Choice(), 0);
  EXPECT_EQ(terminal.bells(), 0);
}

TEST_F(MenuTest, AlertedKeyEndsTheEditorWithChoiceZero) {
  OpenMainMenu();
  screen.SetChoice(4);
  screen.Alert(key::kCtrlEsc);
  Type({key::kDown, key::kCtrlEsc});
  screen.FieldInput();
  EXPECT_EQ(screen.LastKey(), key::kCtrlEsc);
  EXPECT_EQ(screen.CurrentField(), 3);
  EXPECT_EQ(screen.Choice(), 0);
  EXPECT_EQ(Str(choice), std::string(32, ' '));
}

TEST_F(FieldsTest, AlertedKeyLeavesAnEntryVariableUnchanged) {
  std::vector<std::uint8_t> var = {'a', 'b', 'c'};
  ScreenDesc desc{.lines = 3,
                  .columns = 10,
                  .position = ScreenPosition{1, 1},
                  .colour = 0x30,
                  .items = {Entry(1, 1, TextPicture(3), 0)}};
  Window w = screen.Open(desc, {std::span(var)});
  screen.Alert(key::kCtrlEnter);
  Type(K("xy") + Keys{key::kCtrlEnter});
  screen.FieldInput();
  EXPECT_EQ(screen.LastKey(), key::kCtrlEnter);
  EXPECT_EQ(Str(var), "abc");
  EXPECT_EQ(screen.grid().at(1, 1), (Cell{'x', 0x30}));  // in normal colour
  screen.CopyToVariables();                              // what was typed is on the screen
  EXPECT_EQ(Str(var), "xyc");
}

TEST_F(MenuTest, CtrlEnterCompleteAllChoosesTheStartingItem) {
  OpenMainMenu();
  screen.Alert(key::kCtrlEnter);
  Type({key::kDown, key::kDown, key::kCtrlEnter});
  screen.FieldInput();
  ASSERT_EQ(screen.LastKey(), key::kCtrlEnter);
  screen.CopyToVariables();
  screen.SelectRelative(0);
  screen.SelectCompleteAll();
  EXPECT_EQ(screen.LastKey(), 0);
  screen.FieldInput();  // completes at once, no key read
  EXPECT_EQ(screen.CurrentField(), 3);
  EXPECT_EQ(screen.Choice(), 1);
  EXPECT_FALSE(screen.complete_all());  // ended with the last field
}

TEST_F(FieldsTest, BackFromField1BeepsAndStaysThere) {
  std::vector<std::uint8_t> a(2, ' '), b(2, ' ');
  ScreenDesc desc{
      .lines = 3,
      .columns = 10,
      .position = ScreenPosition{1, 1},
      .colour = 0x30,
      .items = {Entry(1, 1, TextPicture(2), 0), PassThrough(1, 5), Entry(2, 1, TextPicture(2), 1)}};
  Window w = screen.Open(desc, {std::span(a), std::span(b)});
  Type({key::kUp, key::kEnter});  // Up on field 1: beep, field 1 again
  screen.FieldInput();
  EXPECT_EQ(screen.CurrentField(), 1);
  EXPECT_EQ(terminal.bells(), 1);
  screen.FieldInput();  // the pass-through
  EXPECT_EQ(screen.CurrentField(), 2);
  Type({key::kEsc, key::kEnter});  // Esc on field 3 walks back to the visited field 1
  screen.FieldInput();
  EXPECT_EQ(screen.CurrentField(), 1);
}

TEST_F(FieldsTest, PauseFieldShowsItsPromptAndEndsOnOneKey) {
  ScreenDesc desc{.lines = 3,
                  .columns = 20,
                  .position = ScreenPosition{1, 1},
                  .colour = 0x30,
                  .items = {PassThrough(1, 1), Pause(2, 2, "press")}};
  Window w = screen.Open(desc);
  screen.Select(2);
  Type({'x'});
  screen.FieldInput();
  EXPECT_EQ(screen.CurrentField(), 2);
  EXPECT_EQ(screen.grid().at(2, 2).ch, 'p');
  screen.Select(2);
  Type({key::kEsc});
  screen.FieldInput();
  EXPECT_EQ(screen.CurrentField(), 1);  // back, nothing earlier visited
}

class CountingBar : public ListBarEditor {
 public:
  EditEnd EditListBar(Screen& screen, int field) override {
    ++calls;
    last_field = field;
    key::Code code = screen.ReadFieldKey();
    screen.SetChoice(7);
    return screen.IsAlerted(code) ? EditEnd::kAlerted : EditEnd::kForward;
  }
  int calls = 0;
  int last_field = 0;
};

TEST_F(FieldsTest, ListBarIsEditedByItsHook) {
  CountingBar bar;
  ScreenDesc desc{.lines = 10,
                  .columns = 30,
                  .position = ScreenPosition{1, 1},
                  .colour = 0x30,
                  .items = {PassThrough(1, 1), PassThrough(1, 1), ListBar(3, 2, 3, 26)}};
  Window w = screen.Open(desc, {}, &bar);
  EXPECT_EQ(screen.FieldHeight(3), 3);
  EXPECT_EQ(screen.FieldWidth(3), 26);
  EXPECT_EQ(screen.field(3).selected, ReverseAttr(0x30));
  screen.Select(3);
  screen.Alert(key::kCtrlEsc);
  Type({key::kCtrlEsc});
  screen.FieldInput();
  EXPECT_EQ(bar.calls, 1);
  EXPECT_EQ(bar.last_field, 3);
  EXPECT_EQ(screen.Choice(), 7);  // the bar keeps its own choice on an alerted key
}

}  // namespace
}  // namespace veska
