// DIAPAZ_NUMB (module TALMO16): the range of phrase numbers for the listing by numbers.
#pragma once

#include "patterns/program.h"

namespace veska {

void DIAPAZ_NUMB(Program& program);

}  // namespace veska
