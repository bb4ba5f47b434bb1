/*
 * Declares R_E_P_UPD, which runs the answer window on PHR_RUSS1 and PHR_RUSS2.
 */
#pragma once

#include "patterns/program.h"

namespace veska {

void R_E_P_UPD(Program& program);

}  // namespace veska
