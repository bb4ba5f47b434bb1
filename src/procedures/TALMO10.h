/*
 * Declares E_R_P_UPD, which runs the answer window on PHR_ENGL1 and PHR_ENGL2.
 */
#pragma once

#include "patterns/program.h"

namespace veska {

void E_R_P_UPD(Program& program);

}  // namespace veska
