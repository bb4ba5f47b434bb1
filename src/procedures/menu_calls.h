// The procedures that the menus call, as tables that a caller can replace: the menu
// procedures run with the real ones, tests pass their own to see which one is called.
#pragma once

#include "patterns/menu.h"
#include "procedures/TALMO02.h"
#include "procedures/TALMO05.h"
#include "procedures/TALMO06.h"
#include "procedures/TALMO07.h"
#include "procedures/TALMO08.h"
#include "procedures/TALMO11.h"
#include "procedures/TALMO12.h"
#include "procedures/TALMO13.h"
#include "procedures/TALMO14.h"
#include "procedures/TALMO16.h"
#include "procedures/TALMO17.h"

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
