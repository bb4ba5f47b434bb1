// PROSMOTR (module TALMO02): the phrase dictionary in number order, seven phrases of three lines a
// page, with a number locator, F4 for the alphabetical list and F7 to find a phrase.
#include "procedures/phrase_list.h"

#include <string>

#include "patterns/browse.h"
#include "platform/cp866.h"
#include "procedures/alphabetical_list.h"
#include "procedures/phrase_form.h"
#include "procedures/phrase_search.h"
#include "procedures/text_runs.h"

namespace veska {

namespace {

// Numbers of the display fields, used both in the screen items and in the browse parameters.
constexpr int kLocator = 1;
constexpr int kMessage = 2;  // the message line of F7

ScreenDesc MakeScreen() {
  ScreenDesc d = WholeScreen(0x74);
  d.items = {
      Text(1, 1, Cp("╔" + Rep("═", 78) + "╗")),
      Repeat(23, 1, 1, 0, 1),
      Text(2, 1, Cp("║") + std::string(78, '\0') + Cp("║")),
      Text(25, 1, Cp("╚" + Rep("═", 78) + "╝")),
      DisplayNumber(2, 2, kLocator, Attr(0x7b)),
      DisplayText(24, 3, 76, kMessage),
      Text(2, 8, Cp("Подкрутка по")),
      Text(2, 21, "No"),
      Text(2, 24, "F4", Attr(0x0c)),
      Text(2, 26, " - Engl.Dict.", Attr(0x0b)),
      Paint(3, 10, 1, 1, Attr(0x71)),
      Paint(3, 12, 1, 2, Attr(0x71)),
      Paint(3, 15, 1, 1, Attr(0x71)),
      PassThrough(3, 2),
      PassThrough(3, 2),
      ListBar(3, 2, 3, 76),
  };
  return d;
}

const ScreenDesc& ProsmotrScreen() {
  static const ScreenDesc screen = MakeScreen();
  return screen;
}

}  // namespace

void PROSMOTR(Program& program) {
  BrowseParams params;
  params.screen = &ProsmotrScreen();
  params.file = ListFile::kPhrase;
  params.order_key = kKeyKL;
  params.number_key = kKeyKL;
  params.number = {phr::NUMBER, true};
  params.rows_per_page = 7;
  params.locator = {LocatorKind::kNumber, 5, kLocator, phr::NUMBER};
  params.hot_key = key::kF4;
  params.hot_procedure = ALPH;
  params.form = PRO_UPD;
  // The first argument is the line within the row, the second the screen column. Each wording has
  // its halves one under the other, English on the left in the PHR_RUSS fields; a 35-character
  // half from column 43 ends at 77, the last column of the bar.
  params.row_fields = {
      ShowNumber(0, 2, phr::NUMBER),   ShowFixed(0, 10, "("),
      ShowField(0, 12, phr::R_PROKL),  ShowFixed(0, 15, ")"),
      ShowField(1, 3, phr::PHR_RUSS1), ShowField(1, 43, phr::PHR_ENGL1),
      ShowField(2, 3, phr::PHR_RUSS2), ShowField(2, 43, phr::PHR_ENGL2),
  };
  params.entry_fields = {phr::NUMBER,    phr::R_PROKL,   phr::PHR_RUSS1,
                         phr::PHR_ENGL1, phr::PHR_RUSS2, phr::PHR_ENGL2};
  params.key_fields = {phr::NUMBER};
  // Has to come before RunBrowse, since it fills in the search key, the search procedure and the
  // message display.
  AddPhraseSearch(params, kMessage);
  RunBrowse(program, params);
}

}  // namespace veska
