// GAME (module TALMO05): the training menu.
#pragma once

#include "patterns/program.h"

namespace veska {

void GAME(Program& program);

}  // namespace veska
