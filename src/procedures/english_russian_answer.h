// E_R_P_UPD (module TALMO10): the answer window of ENG_RUS_PODG, with the Russian wording.
#pragma once

#include "patterns/program.h"

namespace veska {

void E_R_P_UPD(Program& program);

}  // namespace veska
