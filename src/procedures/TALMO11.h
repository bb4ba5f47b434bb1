/*
 * Declares PRN, which gets the Program by reference and returns no result.
 */
#pragma once

#include "patterns/program.h"

namespace veska {

void PRN(Program& program);

}  // namespace veska
