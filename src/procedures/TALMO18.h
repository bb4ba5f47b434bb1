/*
 * Declares PRN_DIAL, the procedure that the DIALOG list runs on F5.
 */
#pragma once

#include "patterns/program.h"

namespace veska {

void PRN_DIAL(Program& program);

}  // namespace veska
