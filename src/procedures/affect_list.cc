// AFFEKTY (module TALMO14): the affect catalogue, thirteen affects at a time in code order, in a
// small frame placed beside the main-menu item it was called from. Ins, Enter and Del go to the
// affect form AFFEKTY_UPD; a new affect is proposed the last code plus one.
#include "procedures/affect_list.h"

#include "patterns/browse.h"
#include "procedures/affect_form.h"
#include "procedures/text_runs.h"

namespace veska {

namespace {

const ScreenDesc& AffektyScreen() {
  static const ScreenDesc desc = [] {
    const Colour frame = Attr(0x0b);  // light cyan on black
    ScreenDesc d;
    d.lines = 16;
    d.columns = 28;
    d.colour = 0x0a;  // light green on black; no position: placed beside the caller
    d.items = {
        Text(1, 1, Cp("┌") + Times("─", 26) + Cp("┐"), frame),
        Repeat(14, 1, 1, 0, 2),
        Text(2, 1, Cp("│"), frame),
        Text(2, 28, Cp("│"), frame),
        Text(16, 1, Cp("└") + Times("─", 26) + Cp("┘"), frame),
        Text(2, 8, Cp("Перечень эмоций")),
        PassThrough(3, 2),
        PassThrough(3, 2),
        ListBar(3, 2, 1, 26),
    };
    return d;
  }();
  return desc;
}

}  // namespace

void AFFEKTY(Program& program) {
  BrowseParams params;
  params.screen = &AffektyScreen();
  params.file = ListFile::kAffekt;
  params.order_key = kKeyAFF;
  params.number_key = kKeyAFF;
  // The code is read as its digits; the next one is written left-aligned and cut to two
  // characters: "1 " on an empty catalogue, "81" after "80", "10" after "99".
  params.number = {aff::NUMB_AFF, false};
  params.rows_per_page = 13;
  params.form = AFFEKTY_UPD;
  params.row_fields = {ShowField(0, 3, aff::NUMB_AFF), ShowField(0, 7, aff::NAME_AFF)};
  params.entry_fields = {aff::NUMB_AFF, aff::NAME_AFF};
  params.key_fields = {aff::NUMB_AFF};
  RunBrowse(program, params);
}

}  // namespace veska
