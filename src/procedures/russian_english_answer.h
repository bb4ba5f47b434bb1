// R_E_P_UPD (module TALMO09): the answer window of RUS_ENG_PODG, with the English wording.
#pragma once

#include "patterns/program.h"

namespace veska {

void R_E_P_UPD(Program& program);

}  // namespace veska
