// DIAPAZ_NUMB (module TALMO16): the range of phrase numbers for the listing by numbers. The two
// numbers are stored as typed, five digits with leading zeros; their order is not checked.
#include "procedures/number_range.h"

#include "patterns/menu.h"
#include "platform/cp866.h"
#include "procedures/menu_calls.h"
#include "procedures/print_by_number.h"

namespace veska {

namespace {

constexpr VarId kNumbFrom = 0;
constexpr VarId kNumbTo = 1;
constexpr VarId kChoice = 2;

constexpr int kPreMenuField = 4;
constexpr int kFinalMenuField = 5;

const ScreenDesc& RangeScreen() {
  static const ScreenDesc desc = [] {
    const Colour kBlack = Attr(0x70), kBlue = Attr(0x79);
    ScreenDesc d;
    d.lines = 7;
    d.columns = 39;
    d.colour = 0x70;  // no position: opens beside the printing menu's first item
    d.items = {
        Text(1, 1, Cp("┌─────────────────────────────────────┐"), kBlue),
        Text(2, 4, Cp("Начать печать с номера"), kBlack),
        Text(4, 4, Cp("Закончить печать на номере"), kBlack),
        Text(5, 26, Cp("нажмите"), kBlue),
        Text(6, 22, Cp("◄──"), kBlue),
        Text(6, 26, Cp("Enter"), kBlue),
        Text(7, 1, Cp("└─────────────────────────────────────┘"), kBlue),
        Repeat(5, 1, 1, 0, 2),
        Text(2, 1, Cp("│"), kBlue),
        Text(2, 39, Cp("│"), kBlue),

        PassThrough(6, 31),
        Entry(2, 32, NumberPicture(), kNumbFrom, kBlack, Selected(0x0f)),
        Entry(4, 32, NumberPicture(), kNumbTo, kBlack, Selected(0x0f)),
        PassThrough(4, 37),
        Menu(NoPicture(), kChoice, Attr(0x74), Selected(0x8e), kWrapping),
        MenuItem(6, 4, Cp("Запуск на печать"), Attr(0x74), Selected(0x8e)),
    };
    return d;
  }();
  return desc;
}

}  // namespace

void DIAPAZ_NUMB(Program& program, const MenuCall& prn_numb) {
  Variables vars(3);
  vars[kNumbFrom] = program.NUMB_FROM.span();
  vars[kNumbTo] = program.NUMB_TO.span();
  RunMenu(program, RangeScreen(), std::move(vars),
          MenuFields{.pre_menu = kPreMenuField, .final_menu = kFinalMenuField, .choice = kChoice},
          {{prn_numb}});
}

void DIAPAZ_NUMB(Program& program) { DIAPAZ_NUMB(program, PRN_NUMB); }

}  // namespace veska
