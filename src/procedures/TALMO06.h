/*
 * Declares RUS_ENG_PODG, the procedure whose answer window is R_E_P_UPD.
 */
#pragma once

#include "patterns/program.h"

namespace veska {

void RUS_ENG_PODG(Program& program);

}  // namespace veska
