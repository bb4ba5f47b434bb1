// GAME (module TALMO05): the training menu.
#pragma once

#include "patterns/key_help.h"
#include "patterns/program.h"

namespace veska {

void GAME(Program& program);

// The keys of the training menu, as its F1 help lists them.
KeyTable GameKeys();

}  // namespace veska
