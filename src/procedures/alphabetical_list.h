// ALPH (module TALMO03): the phrase dictionary in the alphabetical order of the first
// English line.
#pragma once

#include "patterns/program.h"

namespace veska {

void ALPH(Program& program);

}  // namespace veska
