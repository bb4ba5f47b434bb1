/*
 * Declares the one-argument EMOT, the same function that affect_choice.h declares.
 */
#pragma once

#include "patterns/program.h"

namespace veska {

void EMOT(Program& program);

}  // namespace veska
