// DIALOG (module TALMO07): the dialog exercise, phrases chosen by affect.
#pragma once

#include "patterns/program.h"

namespace veska {

void DIALOG(Program& program);

}  // namespace veska
