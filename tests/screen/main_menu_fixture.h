// The main menu's screen description, used as a fixture for drawing and menu movement.
#pragma once

#include <string>

#include "platform/cp866.h"
#include "screen/screen_desc.h"

namespace veska::testing {

// Index into the variable list passed to Screen::Open, so a caller has to supply the choice buffer
// as the first entry.
inline constexpr VarId kMainMenuChoice = 0;

// Converts the character on each pass, so the count is in code page characters and not UTF-8
// bytes: 78 bars plus two corners fill 80 columns. A count of zero or less gives an empty string.
inline std::string Repeated(std::string_view utf8, int count) {
  std::string out;
  for (int k = 0; k < count; ++k) out += Cp(utf8);
  return out;
}

// Built on the first call and shared by reference afterwards, so callers all see the same constant
// object.
inline const ScreenDesc& MainMenuScreen() {
  static const ScreenDesc desc = [] {
    const Colour cyan = Attr(0x30), yellow = Attr(0x3e);
    ScreenDesc d;
    d.lines = 25;
    d.columns = 80;
    d.position = ScreenPosition{1, 1};
    d.colour = 0x30;
    d.items = {
        Text(1, 1, Cp("╔") + Repeated("═", 78) + Cp("╗"), cyan),
        Repeat(23, 1, 1, 0, 2),
        Text(2, 1, Cp("║"), cyan),
        Text(2, 80, Cp("║"), cyan),
        Text(25, 1, Cp("╚") + Repeated("═", 78) + Cp("╝"), cyan),
        Text(6, 27, Cp("┌─◄"), cyan),
        Text(6, 31, Cp("АФФЕКТИВННЫЙ"), cyan),
        Text(6, 44, Cp("VESKA"), cyan),
        Text(6, 50, Cp("►─┐"), cyan),
        Repeat(8, 1, 1, 0, 2),
        Text(7, 27, Cp("│"), cyan),
        Text(7, 52, Cp("│"), cyan),
        Text(17, 27, Cp("│"), cyan),
        Text(17, 52, Cp("│"), cyan),
        Repeat(2, 1, 1, 0, 1),
        Text(15, 27, Cp("├") + Repeated("─", 24) + Cp("┤"), cyan),
        Text(18, 27, Cp("└") + Repeated("─", 24) + Cp("┘"), cyan),
        Text(8, 35, Cp("_"), cyan),
        Text(8, 36, Cp("Пополнение"), cyan),
        Text(10, 35, Cp("_"), cyan),
        Text(10, 36, Cp("Аффекты"), cyan),
        Text(12, 35, Cp("_Veska_Game"), cyan),
        Text(14, 35, Cp("_"), cyan),
        Text(14, 36, Cp("Печать"), cyan),
        Text(17, 35, Cp("_"), cyan),
        Text(17, 36, Cp("Выход"), cyan),
        Text(21, 5, Repeated("☼", 71), cyan),
        Text(23, 8, Cp("Esc"), yellow),
        Text(23, 12, Cp("- выход"), cyan),
        Text(23, 24, Cp("↓↑"), yellow),
        Text(23, 27, Cp("- переход"), cyan),
        Text(23, 41, Cp("Enter"), yellow),
        Text(23, 47, Cp("- вход"), cyan),
        Text(23, 58, Cp("F1"), yellow),
        Text(23, 62, Cp("-"), cyan),
        Text(23, 65, Cp("совет"), Attr(0x34)),
        PassThrough(23, 65),
        PassThrough(23, 65),
        Menu(NoPicture(), kMainMenuChoice, Attr(0x00), Reverse(), kWrapping),
    };
    // The lines match the captions above, and the two-character marker fills columns 33 and 34,
    // just left of them. Black on black hides it until its item is selected.
    for (int line : {8, 10, 12, 14, 17}) {
      d.items.push_back(MenuItem(line, 33, Cp("-►"), Attr(0x00), Selected(0x0e)));
    }
    return d;
  }();
  return desc;
}

}  // namespace veska::testing
