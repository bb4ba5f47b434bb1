// ALPH (module TALMO03): the phrase dictionary in the alphabetical order of the first English line,
// eleven phrases of two lines a page, with a text locator on that line and F7 to find a phrase.
#include "procedures/alphabetical_list.h"

#include <string>

#include "patterns/browse.h"
#include "platform/cp866.h"
#include "procedures/phrase_form.h"
#include "procedures/phrase_search.h"
#include "procedures/text_runs.h"

namespace veska {

namespace {

constexpr int kLocator = 1;
constexpr int kMessage = 2;  // the message line of F7

ScreenDesc MakeScreen() {
  ScreenDesc d = WholeScreen(0x70);
  d.items = {
      Text(1, 1, Cp("╔" + Rep("═", 28) + "╣ English Dictionary ╠" + Rep("═", 28) + "╗")),
      Repeat(23, 1, 1, 0, 1),
      Text(2, 1, Cp("║") + std::string(78, '\0') + Cp("║")),
      Text(25, 1, Cp("╚" + Rep("═", 20) + "╣ ")),
      DisplayText(25, 24, 35, kLocator, Attr(0x1e)),
      DisplayText(24, 3, 76, kMessage),
      Text(25, 59, Cp(" ╠" + Rep("═", 19) + "╝")),
      PassThrough(2, 2),
      PassThrough(2, 2),
      ListBar(2, 2, 2, 78),
  };
  return d;
}

const ScreenDesc& AlphScreen() {
  static const ScreenDesc screen = MakeScreen();
  return screen;
}

}  // namespace

void ALPH(Program& program) {
  BrowseParams params;
  params.screen = &AlphScreen();
  params.file = ListFile::kPhrase;
  params.order_key = kKeyALPH;
  params.number_key = kKeyKL;
  params.number = {phr::NUMBER, true};
  params.rows_per_page = 11;
  params.locator = {LocatorKind::kText, 35, kLocator, phr::PHR_RUSS1};
  params.form = PRO_UPD;
  params.row_fields = {
      ShowField(0, 3, phr::PHR_RUSS1),
      ShowField(0, 44, phr::PHR_ENGL1),
      ShowField(1, 3, phr::PHR_RUSS2),
      ShowField(1, 44, phr::PHR_ENGL2),
  };
  params.entry_fields = {phr::PHR_RUSS1, phr::PHR_ENGL1, phr::PHR_RUSS2, phr::PHR_ENGL2};
  params.key_fields = {phr::PHR_RUSS1};
  AddPhraseSearch(params, kMessage);
  RunBrowse(program, params);
}

}  // namespace veska
