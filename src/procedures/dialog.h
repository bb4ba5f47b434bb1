// DIALOG (module TALMO07): the dialog exercise, phrases chosen by affect.
#pragma once

#include "patterns/key_help.h"
#include "patterns/program.h"

namespace veska {

void DIALOG(Program& program);

// The keys of the dialog list, as its F1 help lists them.
KeyTable DialogKeys();

}  // namespace veska
