// The menu pattern shared by the main menu and the menus of training and printing. A menu
// screen has, in field order: field 1, a pass-through field; then any value fields; then
// a pass-through field in front of the final menu (the pre-menu field); then the final
// menu field, whose chosen item names the procedure to call. The pattern owns the loop:
// Ctrl-Esc leaves at once, Ctrl-Enter accepts every field as it stands (the final menu
// then chooses its first item), Esc walks back through the fields and leaves from field 1,
// and after a called procedure returns the user is back in the final menu.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "patterns/key_help.h"
#include "patterns/program.h"
#include "screen/screen.h"

namespace veska {

// A procedure called from a final menu item.
using MenuCall = std::function<void(Program&)>;

// The item of a final menu: the procedure it calls, or none for an item that leaves the
// menu (such as "Выход").
struct MenuItemCall {
  MenuCall call;
  static MenuItemCall Leave() { return {}; }
};

// A key of a menu screen with a procedure of its own (F2 of GAME): alerted beside
// Ctrl-Esc and Ctrl-Enter, it ends field input wherever it is pressed; `call` gets the
// field it was pressed in, and the user is then back in that field.
struct MenuKeyCall {
  key::Code key = key::kNone;
  std::function<void(Program&, int field)> call;
  std::string label, action;  // its row in the help (code page 866)
};

struct MenuFields {
  int pre_menu = 0;    // the pass-through field in front of the final menu
  int final_menu = 0;  // the final menu field
  // The slot of the screen's variables that holds the final menu's value: the pattern
  // binds it to the menu's private 32-character choice, all spaces at the start.
  VarId choice = kNoVar;
};

// The keys of a menu screen: those of the menu fields, the pattern's own and the extra
// keys, in the order the help lists them.
KeyTable MenuKeys(const std::vector<MenuKeyCall>& key_calls = {});

// Runs a menu procedure: opens `screen` with `vars` (the choice slot filled in here),
// hides the cursor and loops until the user leaves. `items[k]` belongs to choice k + 1 of
// the final menu; a choice outside the table (or none) does nothing. With a `help_title`, F1
// shows the help of MenuKeys(key_calls) under that title; without one F1 is a key like any
// other.
void RunMenu(Program& program, const ScreenDesc& screen, Variables vars, const MenuFields& fields,
             const std::vector<MenuItemCall>& items, const std::vector<MenuKeyCall>& key_calls = {},
             const std::string& help_title = {});

}  // namespace veska
