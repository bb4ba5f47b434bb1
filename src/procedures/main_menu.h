// TALMO_ (module TALMO01): the main menu.
#pragma once

#include "patterns/key_help.h"
#include "patterns/program.h"

namespace veska {

void TALMO_(Program& program);

// The keys of the main menu, as its F1 help lists them.
KeyTable MainMenuKeys();

}  // namespace veska
