// AFFEKTY_UPD (module TALMO15): the affect form. Adds, changes or deletes one affect of AFFEKT, its
// code and name, in a small window beside the list's bar row; a code another affect holds is
// refused before anything is written.
#include "procedures/affect_form.h"

#include <string>

#include "patterns/form.h"
#include "procedures/text_runs.h"

namespace veska {

namespace {

constexpr VarId kCode = 0;
constexpr VarId kName = 1;
constexpr int kMessageName = 1;

const ScreenDesc& AffektyUpdScreen() {
  static const ScreenDesc desc = [] {
    const Colour frame = Attr(0x4f);  // white on red
    // Transparent bytes keep the cells under the frame lines.
    const std::string inside(34, '\0');
    const std::string message_gap(30, '\0');
    ScreenDesc d;
    d.lines = 4;
    d.columns = 36;
    d.colour = 0x4b;  // light cyan on red; no position: placed beside the bar row
    d.items = {
        Text(1, 1, Cp("┌") + Times("─", 34) + Cp("┐"), frame),
        Repeat(2, 1, 1, 0, 1),
        Text(2, 1, Cp("│") + inside + Cp("│"), frame),
        Text(4, 1, Cp("└┤ ") + message_gap + Cp(" ├┘"), frame),
        Paint(4, 4, 1, 1, Attr(0x0b)),  // the message line takes its colour from here
        Text(2, 4, Cp("Номер эмоции")),
        Text(2, 16, Cp(":")),
        Text(3, 4, Cp("название")),
        Text(3, 14, Cp(":")),
        DisplayText(4, 4, 30, kMessageName, ScreenColour().Bright()),
        PassThrough(4, 34),  // field 1: opening
        Entry(2, 17, TextPicture(2), kCode, ScreenColour(), Reverse(), kLeftJustified),
        Entry(3, 15, TextPicture(20), kName, ScreenColour(), Reverse(), kLeftJustified),
        PassThrough(3, 35),  // field 4: closing, writes the affect
        Pause(3, 35),        // field 5: confirms a delete
    };
    return d;
  }();
  return desc;
}

}  // namespace

void AFFEKTY_UPD(Program& program) {
  FormParams params;
  params.screen = &AffektyUpdScreen();
  params.file = ListFile::kAffekt;
  params.file_label = "AFFEKT";
  params.closing_field = 4;
  params.confirmation_field = 5;
  params.check_field = 2;
  params.check_key = kKeyAFF;
  params.message_display = kMessageName;
  Variables vars(2);
  vars[kCode] = program.AFF.NUMB_AFF();
  vars[kName] = program.AFF.NAME_AFF();
  RunForm(program, params, std::move(vars));
}

}  // namespace veska
