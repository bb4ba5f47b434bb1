// PRN (module TALMO11): the printing menu. The user picks where the listing goes (the printer or
// one of three text files) and then the kind of listing: by a range of numbers or by affect.
#include "procedures/print_menu.h"

#include "patterns/menu.h"
#include "platform/cp866.h"
#include "procedures/menu_calls.h"

namespace veska {

namespace {

constexpr VarId kDevice = 0;
constexpr VarId kChoice = 1;

constexpr int kPreMenuField = 3;
constexpr int kFinalMenuField = 4;

const ScreenDesc& PrnScreen() {
  static const ScreenDesc desc = [] {
    const Colour kYellowOnRed = Attr(0x4e), kGreyOnRed = Attr(0x47), kCyanOnRed = Attr(0x4b);
    ScreenDesc d;
    d.lines = 15;
    d.columns = 80;
    d.colour = 0x4e;  // no position: opens beside the main menu's item "Печать"
    d.items = {
        // clang-format off
        Text(1, 1, Cp("╔═══════════════════════════════════════╤══════════════════════════════════════╗"), kYellowOnRed),
        Text(2, 4, Cp("Сначала выберите имя файла,"), kGreyOnRed),
        Text(2, 37, Cp("│"), kGreyOnRed),
        Text(2, 41, Cp("│"), kYellowOnRed),
        Text(2, 42, Cp("│"), kGreyOnRed),
        Text(2, 44, Cp("Затем выберите тип REPORTа, если"), kGreyOnRed),
        Text(3, 4, Cp("в который будет помещен REPORT"), kGreyOnRed),
        Text(3, 37, Cp("│"), kGreyOnRed),
        Text(3, 41, Cp("│"), kYellowOnRed),
        Text(3, 42, Cp("│"), kGreyOnRed),
        Text(3, 44, Cp("данные идут на принткр (LPT1), то"), kGreyOnRed),
        Text(4, 4, Cp("────┬────────────────────────────┘"), kGreyOnRed),
        Text(4, 41, Cp("│"), kYellowOnRed),
        Text(4, 42, Cp("│"), kGreyOnRed),
        Text(4, 44, Cp("убедитесь что он "), kGreyOnRed),
        Text(4, 61, Cp("готов"), kYellowOnRed),
        Text(4, 66, Cp(", и нажмите"), kGreyOnRed),
        Text(5, 8, Cp("│"), kGreyOnRed),
        Text(5, 19, Cp("┌"), kYellowOnRed),
        Text(5, 30, Cp("(принтер)"), kYellowOnRed),
        Text(5, 41, Cp("│"), kYellowOnRed),
        Text(5, 42, Cp("└──┬──────────┤ "), kGreyOnRed),
        Text(5, 58, Cp("Enter"), kCyanOnRed),
        Text(5, 63, Cp(" ├──────────────"), kGreyOnRed),
        Text(6, 8, Cp("│"), kGreyOnRed),
        Text(6, 19, Cp("│"), kYellowOnRed),
        Text(6, 41, Cp("│"), kYellowOnRed),
        Text(6, 45, Cp("↓"), kGreyOnRed),
        Text(6, 55, Cp("   "), kCyanOnRed),
        Text(7, 8, Cp("│"), kGreyOnRed),
        Text(7, 19, Cp("├"), kYellowOnRed),
        Text(7, 30, Cp("(диск) ......"), kYellowOnRed),
        Text(7, 46, Cp("__по возрастанию номеров"), kYellowOnRed),
        Text(8, 8, Cp("↓"), kGreyOnRed),
        Text(8, 19, Cp("│"), kYellowOnRed),
        Text(9, 12, Cp("◄──────┼─"), kYellowOnRed),
        Text(9, 30, Cp("(диск) ......"), kYellowOnRed),
        Text(10, 19, Cp("│"), kYellowOnRed),
        Text(11, 19, Cp("└─"), kYellowOnRed),
        Text(11, 30, Cp("(диск) ......"), kYellowOnRed),
        Text(11, 46, Cp("__по эмоциям"), kYellowOnRed),
        Text(13, 41, Cp("│"), kYellowOnRed),
        Text(14, 41, Cp("│"), kYellowOnRed),
        Text(15, 1, Cp("╚═══════════════════════════════════════╧══════════════════════════════════════╝"), kYellowOnRed),
        Repeat(13, 1, 1, 0, 2),
        Text(2, 1, Cp("║"), kYellowOnRed),
        Text(2, 80, Cp("║"), kYellowOnRed),

        PassThrough(11, 48),
        // The destination menu; its value shows at 9, 4. It does not wrap: Up on the
        // first item leaves it backwards, Down on the last moves on unchanged.
        Menu(TextPicture(8), kDevice, Attr(0x0f), Selected(0x0f), 0, 9, 4),
        MenuItem(5, 21, "LPT1"),
        MenuItem(7, 21, "numb.txt"),
        MenuItem(9, 21, "alph.txt"),
        MenuItem(11, 21, "emot.txt", ScreenColour(), Selected(0x0f)),
        PassThrough(11, 29),
        Menu(NoPicture(), kChoice, Attr(0x00), Selected(0x0f), kWrapping),
        MenuItem(7, 44, Cp("-►"), Attr(0x00), Selected(0x0f)),  // по возрастанию номеров
        MenuItem(11, 44, Cp("-►"), Attr(0x00), Selected(0x0f)),  // по эмоциям
        // clang-format on
    };
    return d;
  }();
  return desc;
}

}  // namespace

void PRN(Program& program, const PrnCalls& calls) {
  Variables vars(2);
  vars[kDevice] = program.DEVICE.span();
  RunMenu(program, PrnScreen(), std::move(vars),
          MenuFields{.pre_menu = kPreMenuField, .final_menu = kFinalMenuField, .choice = kChoice},
          {{calls.diapaz_numb}, {calls.emot}});
}

void PRN(Program& program) { PRN(program, PrnCalls{}); }

}  // namespace veska
