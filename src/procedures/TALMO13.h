/*
 * Declares PRN_EMOT, the procedure that EMOT hands to its menu.
 */
#pragma once

#include "patterns/program.h"

namespace veska {

void PRN_EMOT(Program& program);

}  // namespace veska
