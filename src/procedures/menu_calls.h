// The procedures that the menus call, as tables that a caller can replace: the menu
// procedures run with the real ones, tests pass their own to see which one is called.
#pragma once

#include "patterns/menu.h"
#include "procedures/affect_choice.h"
#include "procedures/affect_list.h"
#include "procedures/dialog.h"
#include "procedures/english_russian_list.h"
#include "procedures/number_range.h"
#include "procedures/phrase_list.h"
#include "procedures/print_by_affect.h"
#include "procedures/print_by_number.h"
#include "procedures/print_menu.h"
#include "procedures/review.h"
#include "procedures/russian_english_list.h"
#include "procedures/training_menu.h"

namespace veska {

struct MainMenuCalls {
  MenuCall prosmotr = PROSMOTR;
  MenuCall affekty = AFFEKTY;
  MenuCall game = [](Program& program) { GAME(program); };
  MenuCall prn = [](Program& program) { PRN(program); };
};
void TALMO_(Program& program, const MainMenuCalls& calls);

struct GameCalls {
  MenuCall rus_eng_podg = RUS_ENG_PODG;
  MenuCall dialog = DIALOG;
  MenuCall eng_rus_podg = ENG_RUS_PODG;
  MenuCall review = REVIEW;  // F2
};
void GAME(Program& program, const GameCalls& calls);

struct PrnCalls {
  MenuCall diapaz_numb = [](Program& program) { DIAPAZ_NUMB(program); };
  MenuCall emot = [](Program& program) { EMOT(program); };
};
void PRN(Program& program, const PrnCalls& calls);

void DIAPAZ_NUMB(Program& program, const MenuCall& prn_numb);
void EMOT(Program& program, const MenuCall& prn_emot);

}  // namespace veska
