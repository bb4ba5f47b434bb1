/*
 * Declares PRO_UPD, the form that the ALPH and DIALOG lists call.
 */
#pragma once

#include "patterns/program.h"

namespace veska {

void PRO_UPD(Program& program);

}  // namespace veska
