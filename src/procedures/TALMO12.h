/*
 * Declares PRN_NUMB, which gets the Program by reference and returns no result.
 */
#pragma once

#include "patterns/program.h"

namespace veska {

void PRN_NUMB(Program& program);

}  // namespace veska
