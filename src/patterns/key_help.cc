/*
 * Turns a key table into a help window and answers whether a key belongs to a row, so key handling
 * and help can share one table. Showing the help first measures the rows that fit, then builds a
 * screen description from those sizes, opens it and waits for a closing key. SetKeyHelp stores a
 * callback on the screen that does this when help is asked for.
 */
#include "patterns/key_help.h"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "platform/cp866.h"

namespace veska {

namespace {

constexpr std::uint8_t kWindow = 0x70;     // black on light grey
constexpr std::uint8_t kKeyColour = 0x74;  // red on light grey
constexpr std::uint8_t kTitle = 0x7f;      // white on light grey

// Repeats the UTF-8 text before converting it, since a frame character takes several bytes there
// and cannot be repeated as a single char.
std::string Repeated(std::string_view utf8, int count) {
  std::string out;
  for (int k = 0; k < count; ++k) out += utf8;
  return Cp(out);
}

}  // namespace

bool Lists(const KeyHelp& row, key::Code code) {
  return (row.characters && key::IsCharacter(code)) ||
         std::find(row.keys.begin(), row.keys.end(), code) != row.keys.end();
}

bool Lists(const KeyTable& table, key::Code code) {
  return std::any_of(table.begin(), table.end(),
                     [code](const KeyHelp& row) { return Lists(row, code); });
}

KeyHelp HelpKey() { return {{key::kF1}, "F1", Cp("эта помощь")}; }

void ShowKeyHelp(Screen& screen, std::string_view title, const KeyTable& table) {
  // A frame line, the rows, a rule, the closing line and the frame line; the rows that
  // do not fit on the screen are left out.
  const std::size_t rows = std::min<std::size_t>(table.size(), kScreenLines - 4);
  const std::string close_key = "Esc", close_text = Cp(" - закрыть");
  std::size_t label_width = close_key.size(), action_width = 0;
  // Only rows that will be shown are measured, so a long row that is left out does not widen the
  // window.
  for (std::size_t k = 0; k < rows; ++k) {
    label_width = std::max(label_width, table[k].label.size());
    action_width = std::max(action_width, table[k].action.size());
  }
  const std::string heading = Cp(" Клавиши: ") + std::string(title) + " ";
  // With labels up to 9 and actions up to 10 characters, the rows need 9 + 2 + 10 = 21; a
  // 21-character heading needs 23, so inner is 23 and the window 27 columns wide.
  std::size_t inner = std::max(
      {label_width + 2 + action_width, close_key.size() + close_text.size(), heading.size() + 2});
  inner = std::min<std::size_t>(inner, kScreenColumns - 4);
  // The 4 extra columns are the two frame sides and a space inside each.
  const int columns = static_cast<int>(inner) + 4;
  const int lines = static_cast<int>(rows) + 4;

  ScreenDesc desc;
  desc.lines = lines;
  desc.columns = columns;
  desc.position =
      ScreenPosition{(kScreenLines - lines) / 2 + 1, (kScreenColumns - columns) / 2 + 1};
  desc.colour = kWindow;
  const Colour window = Attr(kWindow);
  auto& items = desc.items;
  items.push_back(Text(1, 1, Cp("╔") + Repeated("═", columns - 2) + Cp("╗"), window));
  items.push_back(Text(1, (columns - static_cast<int>(heading.size())) / 2 + 1,
                       heading.substr(0, inner), Attr(kTitle)));
  items.push_back(Repeat(lines - 2, 2, 1, columns - 1, 1));
  items.push_back(Text(2, 1, Cp("║"), window));
  for (std::size_t k = 0; k < rows; ++k) {
    const int line = 2 + static_cast<int>(k);
    items.push_back(Text(line, 3, table[k].label, Attr(kKeyColour)));
    std::string action = table[k].action;
    // Cuts the action at the right margin: with inner 23 and labels of 9, it starts in column 14
    // and has 12 characters at most, ending in column 25 of 27.
    action.resize(std::min(action.size(), inner - label_width - 2));
    items.push_back(Text(line, 3 + static_cast<int>(label_width) + 2, action, window));
  }
  // Comes after the side frame so that its end pieces replace the plain sides on this line.
  items.push_back(Text(lines - 2, 1, Cp("╟") + Repeated("─", columns - 2) + Cp("╢"), window));
  items.push_back(Text(lines - 1, 3, close_key, Attr(kKeyColour)));
  items.push_back(Text(lines - 1, 3 + static_cast<int>(close_key.size()), close_text, window));
  items.push_back(Text(lines, 1, Cp("╚") + Repeated("═", columns - 2) + Cp("╝"), window));

  // The window stays open as long as this variable lives, so returning from the loop is what
  // closes it.
  Window help = screen.Open(desc);
  screen.HideCursor();
  for (;;) {
    const key::Code code = screen.ReadKey();
    if (code == key::kEsc || code == key::kF1) return;
    screen.Beep();
  }
}

void SetKeyHelp(Screen& screen, std::string title, KeyTable table) {
  screen.SetHelp([title = std::move(title), table = std::move(table)](Screen& s) {
    ShowKeyHelp(s, title, table);
  });
}

}  // namespace veska
