/*
 * Declares DIAPAZ_NUMB, which gets the Program by reference and returns no result.
 */
#pragma once

#include "patterns/program.h"

namespace veska {

void DIAPAZ_NUMB(Program& program);

}  // namespace veska
