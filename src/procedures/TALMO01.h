/*
 * Declares TALMO_, which gets the Program by reference and returns no result.
 */
#pragma once

#include "patterns/program.h"

namespace veska {

void TALMO_(Program& program);

}  // namespace veska
