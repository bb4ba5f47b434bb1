// EMOT (module TALMO17): the affect code for the listing by affects. The code is stored as typed,
// without leading spaces; it is not checked against the catalogue.
#include "procedures/affect_choice.h"

#include "patterns/menu.h"
#include "platform/cp866.h"
#include "procedures/menu_calls.h"
#include "procedures/print_by_affect.h"

namespace veska {

namespace {

constexpr VarId kEmotCode = 0;
constexpr VarId kChoice = 1;

constexpr int kPreMenuField = 3;
constexpr int kFinalMenuField = 4;

const ScreenDesc& AffectCodeScreen() {
  static const ScreenDesc desc = [] {
    const Colour kBlack = Attr(0x70), kBlue = Attr(0x79), kBlinking = Attr(0xf0),
                 kGreen = Attr(0x7a);
    ScreenDesc d;
    d.lines = 7;
    d.columns = 26;
    d.colour = 0x70;  // no position: opens beside the printing menu's second item
    d.items = {
        Text(1, 1, Cp("┌────────────────────────┐"), kBlue),
        Text(2, 3, Cp("напечатайте спарава"), kBlinking),
        Text(3, 3, Cp("номер эмоции"), kBlinking),
        Text(3, 16, Cp("─────►"), kBlue),
        Text(4, 6, Cp("(от 01 до 80)"), kBlack),
        Text(6, 12, Cp("Enter"), kGreen),
        Text(7, 1, Cp("└────────────────────────┘"), kBlue),
        Repeat(5, 1, 1, 0, 2),
        Text(2, 1, Cp("│"), kBlue),
        Text(2, 26, Cp("│"), kBlue),

        PassThrough(6, 17),
        Entry(3, 23, TextPicture(2), kEmotCode, kBlack, Selected(0x0f), kLeftJustified),
        PassThrough(3, 25),
        Menu(NoPicture(), kChoice, Attr(0x74), Selected(0x8e), kWrapping),
        MenuItem(5, 3, Cp("Запуск на печать"), Attr(0x74), Selected(0x8e)),
    };
    return d;
  }();
  return desc;
}

}  // namespace

void EMOT(Program& program, const MenuCall& prn_emot) {
  Variables vars(2);
  vars[kEmotCode] = program.EMOT_CODE.span();
  RunMenu(program, AffectCodeScreen(), std::move(vars),
          MenuFields{.pre_menu = kPreMenuField, .final_menu = kFinalMenuField, .choice = kChoice},
          {{prn_emot}});
}

void EMOT(Program& program) { EMOT(program, PRN_EMOT); }

}  // namespace veska
