// The keys of a screen, written once as a table beside the key handling it describes
// (read by it where the handling is a list of keys) and listed by the screen's F1 help
// window, so that the help says what the keys do:
//
//   const KeyTable& StatsKeys() {
//     static const KeyTable keys = {
//         {{key::kEsc, key::kEnter}, "Esc Enter", Cp("закрыть")},
//         HelpKey(),
//     };
//     return keys;
//   }
//   ...
//   SetKeyHelp(screen, Cp("Статистика"), StatsKeys());   // after opening the window
//   if (Lists(StatsKeys()[kClose], code)) return;
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/keycodes.h"
#include "screen/screen.h"

namespace veska {

// One row of a key table: the key codes that do one thing, the name the help shows for
// them and what they do (both code page 866).
struct KeyHelp {
  std::vector<key::Code> keys;
  std::string label;
  std::string action;
  bool characters = false;  // also every character key (32-255): typing, hot keys
};
using KeyTable = std::vector<KeyHelp>;

// Whether the row (or some row of the table) is the one of `code`.
bool Lists(const KeyHelp& row, key::Code code);
bool Lists(const KeyTable& table, key::Code code);

// The row of F1 itself, which every table with a help ends with.
KeyHelp HelpKey();

// The help window of a table: a framed window in the middle of the screen, "Клавиши:" and
// the title in its top line, one line per row (the key's name, then what it does) and
// "Esc - закрыть" at the bottom. Esc or F1 closes it and the screen beneath comes back;
// any other key beeps. Rows beyond the screen's height are left out.
void ShowKeyHelp(Screen& screen, std::string_view title, const KeyTable& table);

// Makes F1 on the top window show the help of `table` (kept by value).
void SetKeyHelp(Screen& screen, std::string title, KeyTable table);

}  // namespace veska
