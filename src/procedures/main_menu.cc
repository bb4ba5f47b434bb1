// TALMO_ (module TALMO01): the main menu. Five item slots in a framed box; every item carries the
// value
// "-►", so the bar always starts on "Пополнение" and "-" is the hot key of every item.
#include "procedures/main_menu.h"

#include <string>

#include "patterns/menu.h"
#include "platform/cp866.h"
#include "procedures/menu_calls.h"
#include "procedures/text_runs.h"

namespace veska {

namespace {

// Index into the Variables given to RunMenu; Variables(1) has room for this one alone.
constexpr VarId kChoice = 0;

// Fields count from 1 in the order they stand in the item list, texts and repeats left out: the
// two pass-through fields are 1 and 2, the menu is 3. A field put in before the menu shifts both
// constants.
constexpr int kPreMenuField = 2;
constexpr int kMenuField = 3;

// The menu items are drawn in 0x00, black on black, so an item's pointer shows only under the bar,
// in 0x0e, yellow on black. The words beside them are separate texts and have to move together
// with their item.
const ScreenDesc& MainMenuScreen() {
  static const ScreenDesc desc = [] {
    // The names are loose: 0x30 is black on cyan, 0x3e yellow on cyan and 0x34 red on cyan.
    const Colour cyan = Attr(0x30), yellow = Attr(0x3e), red = Attr(0x34);
    ScreenDesc d = WholeScreen(0x30);
    d.items = {
        Text(1, 1, Cp("╔") + Times("═", 78) + Cp("╗"), cyan),
        Repeat(23, 1, 1, 0, 2),
        Text(2, 1, Cp("║"), cyan),
        Text(2, 80, Cp("║"), cyan),
        Text(25, 1, Cp("╚") + Times("═", 78) + Cp("╝"), cyan),

        Text(6, 27, Cp("┌─◄"), cyan),
        Text(6, 31, Cp("АФФЕКТИВННЫЙ"), cyan),
        Text(6, 44, Cp("VESKA"), cyan),
        Text(6, 50, Cp("►─┐"), cyan),
        Repeat(8, 1, 1, 0, 2),
        Text(7, 27, Cp("│"), cyan),
        Text(7, 52, Cp("│"), cyan),
        Repeat(2, 1, 1, 0, 1),
        Text(15, 27, Cp("├") + Times("─", 24) + Cp("┤"), cyan),
        Text(17, 27, Cp("│"), cyan),
        Text(17, 52, Cp("│"), cyan),
        Text(18, 27, Cp("└") + Times("─", 24) + Cp("┘"), cyan),

        Text(8, 35, Cp("_"), cyan),
        Text(8, 36, Cp("Пополнение"), cyan),
        Text(10, 35, Cp("_"), cyan),
        Text(10, 36, Cp("Аффекты"), cyan),
        Text(12, 35, Cp("_Veska_Game"), cyan),
        Text(14, 35, Cp("_"), cyan),
        Text(14, 36, Cp("Печать"), cyan),
        Text(17, 35, Cp("_"), cyan),
        Text(17, 36, Cp("Выход"), cyan),

        Text(21, 5, Times("☼", 71), cyan),
        Text(23, 8, Cp("Esc"), yellow),
        Text(23, 12, Cp("- выход"), cyan),
        Text(23, 24, Cp("↓↑"), yellow),
        Text(23, 27, Cp("- переход"), cyan),
        Text(23, 41, Cp("Enter"), yellow),
        Text(23, 47, Cp("- вход"), cyan),
        Text(23, 58, Cp("F1"), yellow),
        Text(23, 62, Cp("-"), cyan),
        Text(23, 65, Cp("совет"), red),

        PassThrough(23, 65),  // field 1: Esc from the menu lands here and leaves
        PassThrough(23, 65),  // field 2: in front of the menu
        Menu(NoPicture(), kChoice, Attr(0x00), Selected(0x0e), kWrapping),
        MenuItem(8, 33, Cp("-►"), Attr(0x00), Selected(0x0e)),   // Пополнение
        MenuItem(10, 33, Cp("-►"), Attr(0x00), Selected(0x0e)),  // Аффекты
        MenuItem(12, 33, Cp("-►"), Attr(0x00), Selected(0x0e)),  // _Veska_Game
        MenuItem(14, 33, Cp("-►"), Attr(0x00), Selected(0x0e)),  // Печать
        MenuItem(17, 33, Cp("-►"), Attr(0x00), Selected(0x0e)),  // Выход
    };
    return d;
  }();
  return desc;
}

}  // namespace

void TALMO_(Program& program, const MainMenuCalls& calls) {
  RunMenu(program, MainMenuScreen(), Variables(1),
          MenuFields{.pre_menu = kPreMenuField, .final_menu = kMenuField, .choice = kChoice},
          {{calls.prosmotr}, {calls.affekty}, {calls.game}, {calls.prn}, MenuItemCall::Leave()}, {},
          Cp("Главное меню"));
}

void TALMO_(Program& program) { TALMO_(program, MainMenuCalls{}); }

KeyTable MainMenuKeys() { return MenuKeys(); }

}  // namespace veska
